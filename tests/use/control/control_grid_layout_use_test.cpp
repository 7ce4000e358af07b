// A tree grid's layout as a container meets it: the registered control made
// by its ProgID in a recording container, in a real X window, driven through
// IDispatch and by real presses, its cells read back from the screen. A grid
// loaded from a data file, a column moved, the cell rectangles of rows with
// children shown between them, values written into shown cells, and a press
// on the row that was current before the current row was cleared.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>

#include "platform/com/dispatch_client.h"
#include "platform/com/loader.h"
#include "platform/com/persist.h"
#include "platform/ui/window_table.h"
#include "support/gui/x_input.h"
#include "support/recording_container.h"
#include "support/temp_dir.h"

#include "control_use.h"

using plat::Variant;
namespace x = kltest::x;

namespace {

using namespace kltest::control;

constexpr int16_t kText = 4;

// A colour as the control takes it (blue, green, red from the high byte
// down) from the colour the screen shows.
Variant Colour(QRgb c) {
    return I4(int32_t(qBlue(c) << 16 | qGreen(c) << 8 | qRed(c)));
}

class GridLayoutUse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        ASSERT_EQ(plat::call_library_registration(KL_VINCA5_PATH, false), plat::S_OK);
        ASSERT_EQ(plat::clsid_from_prog_id("Vinca.Vinca.5", clsid), plat::S_OK);
        host = std::make_unique<kltest::RecordingContainer>();
        host->resize(520, 300);
        ctl = host->create(clsid);
        ASSERT_TRUE(ctl);
        ASSERT_TRUE(x::activate(host.get()));
        view = plat::ui::WindowFromHandle(static_cast<uint32_t>(c().num("hWnd")));
        ASSERT_NE(view, nullptr);
        c().put("ToolTipsMode", I2(0));
    }
    void TearDown() override {
        ctl.reset();
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    On c() const { return On{ctl.get()}; }
    // The tree grid with `cols` columns (the row titles among them).
    Obj tree_grid(int32_t cols) {
        EXPECT_EQ(c().put("HasGrid", Variant::boolean(true)), 0);
        Obj g(c().get("Grid"));
        EXPECT_EQ(g.put("Cols", I4(cols)), 0);
        return g;
    }
    static Obj cell(const On& g, int32_t row, int32_t col) { return Obj(g.get("Cells", {I4(row), I4(col)})); }
    // Where a cell of the grid lies in the window's pixels, from its twips.
    static QRect cell_rect(const On& g, int32_t row, int32_t col) {
        Obj k = cell(g, row, col);
        auto px = [&](const char* name) { return int32_t(k.get(name).to_r8() / 15); };
        return QRect(px("Left"), px("Top"), px("Width"), px("Height"));
    }
    QImage shot(const char* name = nullptr) {
        x::settle(50);
        QImage img = x::grab(view).convertToFormat(QImage::Format_RGB32);
        if (name) x::save_shot(img, name);
        return img;
    }
    static int count(const QImage& img, QRgb colour, QRect in = {}) {
        if (in.isNull()) in = img.rect();
        int n = 0;
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int xx = in.left(); xx <= in.right(); ++xx)
                if (img.rect().contains(xx, y) && img.pixel(xx, y) == colour) ++n;
        return n;
    }

    plat::CLSID clsid{};
    std::unique_ptr<kltest::RecordingContainer> host;
    plat::ComPtr<plat::IDispatch> ctl;
    QWidget* view{nullptr};
};

// A data file with a tree grid, saved by a control without a window: its
// third column's cells are red. Loaded into a control that shows a plain
// tree (new, or with its grid dropped), the grid shows at once, as saved:
// the members read what the screen shows.
TEST_F(GridLayoutUse, ALoadedGridShowsAsSaved) {
    kltest::TempDir dir;
    const std::string file = (dir.path() / "grid.dat").string();
    {
        plat::ComPtr<plat::IDispatch> saver;
        ASSERT_EQ(plat::create_instance(clsid, plat::IID_IDispatch, saver.put_void()), plat::S_OK);
        plat::ComPtr<plat::IPersistStreamInit> init;
        ASSERT_EQ(saver.query(plat::IPersistStreamInit::kIID, init), plat::S_OK);
        init->InitNew();
        On s{saver.get()};
        build(s, {"Item 0", "Item 1", "Item 2"});
        EXPECT_EQ(s.put("HasGrid", Variant::boolean(true)), 0);
        Obj g(s.get("Grid"));
        EXPECT_EQ(g.put("Cols", I4(3)), 0);
        Obj column(Obj(g.get("ColDefs")).get("Item", {I4(2)}));
        EXPECT_EQ(Obj(column.get("CellDef")).put("BackColor", Colour(qRgb(255, 0, 0))), 0);
        ASSERT_EQ(s.call("SaveData", {Text(file)}).to_i4(), 0);
    }
    const struct Case {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        {"a new control", [] {}},
        {"a control whose grid was dropped",
         [&] {
             tree_grid(4);
             EXPECT_EQ(c().put("HasGrid", Variant::boolean(false)), 0);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.before();
        shot();
        ASSERT_EQ(c().call("LoadData", {Text(file)}).to_i4(), 0);
        EXPECT_TRUE(c().get("HasGrid").to_bool());
        Obj g(c().get("Grid"));
        EXPECT_TRUE(g.get("Visible").to_bool());
        EXPECT_EQ(g.num("Cols"), 3);
        const QImage img = shot(&k == &cases[1] ? "grid_loaded" : nullptr);
        // Every row's cell of the third column is on the screen, red.
        for (int32_t row = 1; row <= 3; ++row) {
            const QRect r = cell_rect(g, row, 2);
            ASSERT_FALSE(r.isEmpty()) << "row " << row;
            EXPECT_EQ(img.pixel(r.center()), qRgb(255, 0, 0)) << "row " << row;
        }
    }
}

// Column 1 (the tree column) moved to the end: every column draws the cells
// of its own definition where it now stands, so each cell looks as it did
// before the move, only elsewhere; and the tree column is the one the item
// texts are edited in.
TEST_F(GridLayoutUse, AMovedColumnDrawsItsOwnCells) {
    build(c(), {"Item 0", " Child", "Item 1", "Item 2"});
    Obj g = tree_grid(4);
    for (int32_t row = 1; row <= 3; ++row) {
        Obj(Obj(cell(g, row, 2)).get("Value")).put("Value", Text("two " + std::to_string(row)));
        Obj(Obj(cell(g, row, 3)).get("Value")).put("Value", Text("three " + std::to_string(row)));
    }
    EXPECT_EQ(c().put("ListIndex", I4(-1)), 0);
    const QImage before = shot("column_before_move");
    std::vector<std::vector<QImage>> cells(4);
    for (int32_t row = 1; row <= 3; ++row)
        for (int32_t col = 1; col <= 3; ++col)
            cells[size_t(row)].push_back(before.copy(cell_rect(g, row, col)));

    Obj first(Obj(g.get("ColDefs")).get("Item", {I4(1)}));
    EXPECT_EQ(first.call_error("MoveTo", {I4(3)}), 0);
    const QImage after = shot("column_moved");
    // Old column 1 is now 3, 2 is 1, 3 is 2.
    const int32_t now[] = {3, 1, 2};
    for (int32_t row = 1; row <= 3; ++row)
        for (int32_t col = 1; col <= 3; ++col) {
            const QRect r = cell_rect(g, row, now[col - 1]);
            EXPECT_EQ(r.size(), cells[size_t(row)][size_t(col - 1)].size()) << row << "," << col;
            EXPECT_TRUE(after.copy(r) == cells[size_t(row)][size_t(col - 1)])
                << "row " << row << ": the cells of column " << col << " moved to " << now[col - 1];
        }
    // The tree column's cell is where the item's text lies and where its
    // edit opens; what is typed there becomes the item's text.
    const QRect tree = cell_rect(g, 2, 3); // Item 1, index 2
    const auto [status, v] = c().item_rect(2, kText);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(tree.contains(QPoint((v[0] + v[2]) / 2, (v[1] + v[3]) / 2))) << "the item's text";
    EXPECT_EQ(c().put("ItemEditText", I2(2), {I4(2)}), 0);
    x::settle(50);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, view);
    EXPECT_TRUE(tree.contains(QRect(editor->mapTo(view, QPoint(0, 0)), editor->size()).center()))
        << "the editor";
    x::key(Qt::Key_End);
    x::type("X");
    x::key(Qt::Key_Return);
    x::settle(50);
    EXPECT_EQ(c().text("List", {I4(2)}), "Item 1X");
}

// With an item's children shown between the rows of the tree grid, row r's
// cell is the cell of the row's item (the one RowToItemIndex names): each
// row's cell of column 2 is given a colour of its own, and the rectangle
// that Cells names shows that colour.
TEST_F(GridLayoutUse, CellRectanglesAreTheirRowItemsCells) {
    build(c(), {"Item 0", " Child A", " Child B", "Item 1", "Item 2"});
    Obj g = tree_grid(3);
    EXPECT_EQ(c().put("Expand", Variant::boolean(true), {I4(0)}), 0);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255)};
    for (int32_t row = 1; row <= 3; ++row)
        EXPECT_EQ(Obj(cell(g, row, 2).get("CellDef")).put("BackColor", Colour(colours[row - 1])), 0);
    EXPECT_EQ(g.num("RowToItemIndex", {I4(2)}), 3);
    EXPECT_EQ(c().put("ListIndex", I4(-1)), 0);
    c().call("Refresh");
    const QImage img = shot("cell_rects_expanded");
    for (int32_t row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        const QRect r = cell_rect(g, row, 2);
        ASSERT_FALSE(r.isEmpty());
        EXPECT_EQ(img.pixel(r.center()), colours[row - 1]);
        // The whole rectangle is that cell: its colour fills it but for
        // the lines at its edges.
        EXPECT_GE(count(img, colours[row - 1], r), (r.width() - 2) * (r.height() - 2));
        // The tree column's cell lies on the same row.
        EXPECT_EQ(cell_rect(g, row, 1).top(), r.top());
    }
}

// A value written into a cell on the screen, or a child's text that its
// parent's own grid shows, is painted without a Refresh: the screen then
// shows what it shows after one.
TEST_F(GridLayoutUse, AWrittenValueIsPaintedWithoutRefresh) {
    build(c(), {"Item 0", "Item 1", "Parent", " first child", " second child", "Item 3"});
    Obj g = tree_grid(3);
    Obj inner(c().get("ItemGrid", {I4(2)}));
    EXPECT_EQ(inner.put("Cols", I4(3)), 0);
    EXPECT_EQ(inner.put("Visible", Variant::boolean(true)), 0);
    EXPECT_EQ(c().put("Expand", Variant::boolean(false), {I4(2)}), 0);
    EXPECT_EQ(c().put("ListIndex", I4(-1)), 0);
    const struct Case {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"ItemValues",
         [&] {
             Obj(c().get("ItemValues", {I4(1), Text("T2")})).put("Value", Text("WWWW written"));
         }},
        {"Cells", [&] { Obj(cell(g, 1, 2).get("Value")).put("Value", Text("MMMM written")); }},
        {"child's text", [&] { c().put("List", Text("WWWW renamed"), {I4(3)}); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c().call("Refresh");
        const QImage before = shot();
        k.write();
        const QImage written = shot(k.what[0] == 'c' ? "child_text_written" : nullptr);
        c().call("Refresh");
        const QImage refreshed = shot();
        EXPECT_FALSE(before == refreshed) << "the write shows at all";
        EXPECT_TRUE(written == refreshed) << "the write shows before a Refresh";
    }
}

// The current row cleared, a press on the row that was current makes it
// current again, as a press on any other row does; in the plain tree, in a
// tree grid, and with both writes made while drawing is off.
TEST_F(GridLayoutUse, APressOnTheRowThatWasCurrentMakesItCurrent) {
    build(c(), {"Item 0", "Item 1", "Item 2", "Item 3", "Item 4", "Item 5", "Item 6"});
    const struct Case {
        const char* what;
        bool grid, drawingOff;
    } cases[] = {{"plain tree", false, false}, {"tree grid", true, false}, {"drawing off", true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.grid) tree_grid(3);
        if (k.drawingOff) EXPECT_EQ(c().put("Redraw", Variant::boolean(false)), 0);
        EXPECT_EQ(c().put("ListIndex", I4(5)), 0);
        EXPECT_EQ(c().put("ListIndex", I4(-1)), 0);
        if (k.drawingOff) EXPECT_EQ(c().put("Redraw", Variant::boolean(true)), 0);
        x::settle(50);
        EXPECT_EQ(c().num("ListIndex"), -1);
        const auto [status, v] = c().item_rect(5, kText);
        ASSERT_EQ(status, 0);
        x::click(view, QPoint((v[0] + v[2]) / 2, (v[1] + v[3]) / 2));
        x::settle(50);
        EXPECT_EQ(c().num("ListIndex"), 5);
        EXPECT_TRUE(c().get("Selected", {I4(5)}).to_bool());
        shot(k.grid ? "pressed_current_again" : nullptr);
    }
}

} // namespace
