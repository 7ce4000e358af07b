// The tree column of a grid as a container meets it: the registered control
// made by its ProgID in a recording container, in a real X window, driven
// through IDispatch and by real double clicks. The links it follows go to
// the process's prompt, which stands for the container's link opener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QtWidgets/QApplication>
#include <QtGui/QStyleHints>

#include "platform/com/dispatch_client.h"
#include "platform/com/loader.h"
#include "platform/com/safearray.h"
#include "platform/ui/process_prompt.h"
#include "platform/ui/window_table.h"
#include "support/gui/x_input.h"
#include "support/recording_container.h"
#include "support/scripted_prompt.h"

#include "control_use.h"

using plat::Variant;
namespace x = kltest::x;

namespace {

using namespace kltest::control;

constexpr plat::DISPID kGridCellDblClick = 23;
constexpr int16_t kText = 4;

class TreeColumnUse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        ASSERT_EQ(plat::call_library_registration(KL_VINCA5_PATH, false), plat::S_OK);
        plat::CLSID clsid{};
        ASSERT_EQ(plat::clsid_from_prog_id("Vinca.Vinca.5", clsid), plat::S_OK);
        host = std::make_unique<kltest::RecordingContainer>();
        host->resize(360, 240);
        ctl = host->create(clsid);
        ASSERT_TRUE(ctl);
        ASSERT_TRUE(x::activate(host.get()));
        view = plat::ui::WindowFromHandle(static_cast<uint32_t>(get("hWnd").to_i4()));
        ASSERT_NE(view, nullptr);
        before = plat::ui::SetProcessPrompt(&opener);
    }
    void TearDown() override {
        if (before) plat::ui::SetProcessPrompt(before);
        ctl.reset();
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Variant get(std::string_view name, std::vector<Variant> index = {}, plat::IDispatch* on = nullptr) {
        Variant v;
        plat::CallError e;
        EXPECT_EQ(plat::dispatch_get(on ? on : ctl.get(), name, v, index, &e), plat::S_OK)
            << name << ": " << e.number;
        return v;
    }
    void put(std::string_view name, const Variant& value, std::vector<Variant> index = {},
             plat::IDispatch* on = nullptr) {
        plat::CallError e;
        EXPECT_EQ(plat::dispatch_put(on ? on : ctl.get(), name, value, index, &e), plat::S_OK)
            << name << ": " << e.number;
        x::settle();
    }
    Variant call(std::string_view name, std::vector<Variant> args, plat::IDispatch* on = nullptr) {
        Variant v;
        plat::CallError e;
        EXPECT_EQ(plat::dispatch_call(on ? on : ctl.get(), name, args, &v, &e), plat::S_OK)
            << name << ": " << e.number;
        return v;
    }
    // The middle of an item's text in the window's pixels.
    QPoint text_of(int32_t index) {
        const auto [status, v] = On{ctl.get()}.item_rect(index, kText);
        EXPECT_EQ(status, 0) << "item " << index;
        return QPoint((v[0] + v[2]) / 2, (v[1] + v[3]) / 2);
    }
    // A grid cell's middle in pixels, from its twips.
    QPoint cell_middle(const Variant& g, int32_t row, int32_t col) {
        Variant c = get("Cells", {I4(row), I4(col)}, g.pdispVal);
        auto px = [&](const char* name) { return int32_t(get(name, {}, c.pdispVal).to_r8() / 15); };
        return QRect(px("Left"), px("Top"), px("Width"), px("Height")).center();
    }
    Variant tree_grid(int32_t cols) {
        put("HasGrid", Variant::boolean(true));
        Variant g = get("Grid");
        EXPECT_EQ(g.vt, plat::VT_DISPATCH);
        put("Cols", I4(cols), {}, g.pdispVal);
        return g;
    }
    void set_link(const Variant& g, int32_t row, int32_t col, std::string_view url) {
        Variant def = get("CellDef", {}, get("Cells", {I4(row), I4(col)}, g.pdispVal).pdispVal);
        put("Url", Text(url), {}, def.pdispVal);
    }
    void expect_url(std::string url, bool taken = true) {
        kltest::ExpectedPrompt e;
        e.kind = kltest::PromptKind::Url;
        e.match = std::move(url);
        e.url_taken = taken;
        opener.expect(std::move(e));
    }
    void double_click(QPoint p) {
        x::double_click(view, p);
        x::settle(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }

    void follow_item_grid_tree_column_link(bool inTreeGrid);

    std::unique_ptr<kltest::RecordingContainer> host;
    plat::ComPtr<plat::IDispatch> ctl;
    QWidget* view{nullptr};
    kltest::ScriptedPrompt opener;
    plat::ui::IPrompt* before{nullptr};
};

// A row filled from a delimited text: the tree column's cell is the entry
// that holds the item's text, in the tree grid and in an item grid alike;
// an empty piece leaves its cell without a value.
TEST_F(TreeColumnUse, TheTreeColumnHasACellHoldingTheItemText) {
    call("AddItem", {Text("owner")});
    struct Case {
        const char* what;
        Variant grid;
    } cases[] = {
        {"tree grid", tree_grid(4)},
        {"item grid", get("ItemGrid", {I4(0)})},
    };
    put("Cols", I4(4), {}, cases[1].grid.pdispVal);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        plat::IDispatch* g = k.grid.pdispVal;
        call("AddRow", {Text("a\t\tc")}, g);
        const int32_t r = get("Rows", {}, g).to_i4() - 1;
        EXPECT_EQ(get("Value", {}, get("Cells", {I4(r), I4(1)}, g).pdispVal).to_utf8(), "a");
        std::vector<bool> has;
        for (int32_t col = 0; col < 4; ++col)
            has.push_back(get("HasCell", {I4(r), I4(col)}, g).to_bool());
        EXPECT_EQ(has, (std::vector<bool>{false, true, false, true}));
        // The title row and the data rows beyond the grid keep their answers.
        EXPECT_FALSE(get("HasCell", {I4(0), I4(1)}, g).to_bool());
        plat::CallError e;
        Variant v;
        const std::vector<Variant> beyond{I4(r + 1), I4(1)};
        plat::dispatch_get(g, "HasCell", v, beyond, &e);
        EXPECT_EQ(e.number, 381);
    }
}

// In the tree grid the tree column's cell is a cell like the others: a
// link on its own definition or on its column's is followed on a real
// double click, as a link of another column's cell is, and its own comes
// first. A tree-column cell without a link opens nothing.
TEST_F(TreeColumnUse, DoubleClickingTheTreeColumnFollowsItsCellLink) {
    for (const char* text : {"first", "second", "third"})
        call("AddItem", {Text(text)});
    put("WebAutoNavigate", I2(1));
    Variant g = tree_grid(3);
    set_link(g, 1, 1, "http://127.0.0.1/own");
    set_link(g, 2, 2, "http://127.0.0.1/cell");
    expect_url("http://127.0.0.1/own");
    expect_url("http://127.0.0.1/cell");
    double_click(cell_middle(g, 1, 1));
    double_click(cell_middle(g, 2, 2));
    double_click(cell_middle(g, 3, 1));
    EXPECT_EQ(opener.pending(), 0u);

    Variant column = get("Item", {I4(1)}, get("ColDefs", {}, g.pdispVal).pdispVal);
    put("Url", Text("http://127.0.0.1/column"), {}, get("CellDef", {}, column.pdispVal).pdispVal);
    expect_url("http://127.0.0.1/column");
    expect_url("http://127.0.0.1/own");
    double_click(cell_middle(g, 3, 1));
    double_click(text_of(0));
    opener.verify_done();
    x::save_shot(x::grab(view), "tree_column_link");
}

// A grid shown in an item's own row: a double click on its item-tree
// column or on another column follows that cell's link, and the container
// hears of the cell of that grid, on the row under the pointer.
TEST_F(TreeColumnUse, DoubleClickingAnItemGridFollowsTheCellUnderThePointer) {
    call("AddItem", {Text("owner")});
    Variant g = get("ItemGrid", {I4(0)});
    put("Cols", I4(3), {}, g.pdispVal);
    call("AddRow", {Text("x\ty")}, g.pdispVal);
    call("AddRow", {Text("z\tw")}, g.pdispVal);
    put("Visible", Variant::boolean(true), {}, g.pdispVal);
    put("Expand", Variant::boolean(true), {I4(0)});
    put("WebAutoNavigate", I2(1));
    // The cells are found on the screen by colours of their own.
    struct Case {
        int32_t row, col;
        QRgb colour;
        const char* url;
    } cases[] = {
        {1, 1, qRgb(255, 0, 0), "http://127.0.0.1/itemtree"},
        {2, 2, qRgb(0, 0, 255), "http://127.0.0.1/itemcell"},
    };
    for (const Case& k : cases) {
        Variant def = get("CellDef", {}, get("Cells", {I4(k.row), I4(k.col)}, g.pdispVal).pdispVal);
        put("BackColor", I4(int32_t(qBlue(k.colour) << 16 | qGreen(k.colour) << 8 | qRed(k.colour))), {},
            def.pdispVal);
        put("Url", Text(k.url), {}, def.pdispVal);
    }
    call("Refresh", {});
    x::settle(100);
    const QImage shot = x::grab(view);
    x::save_shot(shot, "item_grid_links");
    std::vector<std::pair<int32_t, int32_t>> heard;
    host->on(kGridCellDblClick, [&](plat::EventArgs& a) {
        const Variant cell = a.value(0);
        heard.emplace_back(get("Row", {}, cell.pdispVal).to_i4(), get("Col", {}, cell.pdispVal).to_i4());
    });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.url);
        QRect where;
        for (int32_t yy = 0; yy < shot.height(); ++yy)
            for (int32_t xx = 0; xx < shot.width(); ++xx)
                if (shot.pixel(xx, yy) == k.colour) where |= QRect(xx, yy, 1, 1);
        ASSERT_FALSE(where.isEmpty());
        expect_url(k.url);
        double_click(where.center());
        EXPECT_EQ(opener.pending(), 0u);
    }
    opener.verify_done();
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 2}}));
}

// An item grid whose rows are the item's children, shown in the item's
// own row, in the plain tree and in a tree grid's tree column: a double
// click on the cell of the column that shows the children's texts, or on
// the cell beside it, follows the link of that cell's definition, and the
// container hears of that cell of the item grid; HitTest at those points
// names the same cells.
void TreeColumnUse::follow_item_grid_tree_column_link(bool inTreeGrid) {
    if (inTreeGrid) tree_grid(3);
    call("AddItem", {Text("G")});
    call("AddItem", {Text("first child"), I4(0)});
    call("AddItem", {Text("second child"), I4(0)});
    put("ItemHasGrid", Variant::boolean(true), {I4(0)});
    Variant g = get("ItemGrid", {I4(0)});
    put("Cols", I4(3), {}, g.pdispVal);
    put("Visible", Variant::boolean(true), {}, g.pdispVal);
    put("Expand", Variant::boolean(true), {I4(0)});
    put("WebAutoNavigate", I2(1));
    for (int32_t col : {1, 2}) {
        Variant def = get("CellDef", {}, get("Cells", {I4(1), I4(col)}, g.pdispVal).pdispVal);
        const std::string url = "http://127.0.0.1/child" + std::to_string(col);
        put("Url", Text(url), {}, def.pdispVal);
        ASSERT_EQ(get("Url", {}, def.pdispVal).to_utf8(), url);
    }
    // The cell below it, the second child's, is found on the screen by a
    // colour of its own; the first child's lies one row above it.
    Variant below = get("CellDef", {}, get("Cells", {I4(2), I4(1)}, g.pdispVal).pdispVal);
    put("BackColor", I4(0x00FF00), {}, below.pdispVal);
    call("Refresh", {});
    x::settle(100);
    const QImage shot = x::grab(view);
    QRect where;
    for (int32_t yy = 0; yy < shot.height(); ++yy)
        for (int32_t xx = 0; xx < shot.width(); ++xx)
            if (shot.pixel(xx, yy) == qRgb(0, 255, 0)) where |= QRect(xx, yy, 1, 1);
    ASSERT_FALSE(where.isEmpty());
    std::vector<std::pair<int32_t, int32_t>> heard;
    host->on(kGridCellDblClick, [&](plat::EventArgs& a) {
        const Variant cell = a.value(0);
        heard.emplace_back(get("Row", {}, cell.pdispVal).to_i4(), get("Col", {}, cell.pdispVal).to_i4());
    });
    // HitTest names the same cells of the item grid (their links tell that
    // grid from the one the item's own row lies in), and the double clicks
    // follow those links.
    const struct Case {
        QPoint at;
        int32_t col;
    } cases[] = {
        {where.center() - QPoint(0, where.height()), 1},
        {where.center() + QPoint(where.width(), -where.height()), 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.col);
        Variant target;
        const Variant kind = call(
            "HitTest", {Variant(float(k.at.x() * 15)), Variant(float(k.at.y() * 15)), Variant::ref(&target)});
        EXPECT_GE(kind.to_i4(), 7) << "a grid cell's hit";
        ASSERT_EQ(target.vt, plat::VT_DISPATCH);
        EXPECT_EQ(get("Row", {}, target.pdispVal).to_i4(), 1);
        EXPECT_EQ(get("Col", {}, target.pdispVal).to_i4(), k.col);
        EXPECT_EQ(get("Url", {}, get("CellDef", {}, target.pdispVal).pdispVal).to_utf8(),
                  "http://127.0.0.1/child" + std::to_string(k.col));
    }
    expect_url("http://127.0.0.1/child1");
    expect_url("http://127.0.0.1/child2");
    for (const Case& k : cases)
        double_click(k.at);
    opener.verify_done();
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}}));
}

TEST_F(TreeColumnUse, DoubleClickingAnItemGridsTreeColumnFollowsItsCellLink) {
    follow_item_grid_tree_column_link(false);
}

TEST_F(TreeColumnUse, DoubleClickingAnItemGridsTreeColumnInATreeGridFollowsItsCellLink) {
    follow_item_grid_tree_column_link(true);
}

// The opener refuses a link: the call failed (2); with no opener at all the
// browser is unavailable (1) and nothing is asked. Going back or forward
// before any navigation, or with no opener, does nothing and answers 0;
// otherwise it opens the address handed over before or after.
TEST_F(TreeColumnUse, WebNavigateTellsARefusedLinkFromNoOpener) {
    EXPECT_EQ(call("WebGoBack", {}).to_i4(), 0);
    EXPECT_EQ(call("WebGoForward", {}).to_i4(), 0);
    expect_url("http://127.0.0.1/refused", false);
    EXPECT_EQ(call("WebNavigate", {Text("http://127.0.0.1/refused")}).to_i4(), 2);
    expect_url("http://127.0.0.1/taken");
    EXPECT_EQ(call("WebNavigate", {Text("http://127.0.0.1/taken")}).to_i4(), 0);
    expect_url("http://127.0.0.1/next");
    EXPECT_EQ(call("WebNavigate", {Text("http://127.0.0.1/next")}).to_i4(), 0);
    expect_url("http://127.0.0.1/taken");
    EXPECT_EQ(call("WebGoBack", {}).to_i4(), 0);
    EXPECT_EQ(opener.pending(), 0u);
    opener.set_url_opener(false);
    EXPECT_EQ(call("WebNavigate", {Text("http://127.0.0.1/none")}).to_i4(), 1);
    EXPECT_EQ(call("WebGoForward", {}).to_i4(), 0);
    EXPECT_EQ(call("WebGoBack", {}).to_i4(), 0);
    opener.verify_done();
}

} // namespace
