// Item rectangles as a container lays out and paginates by them: the
// registered control made by its ProgID in a host window on a real X
// display, every call through IDispatch. An open tree of rows of mixed
// heights, far longer than the window: every row answers the rectangle a
// walk from the top row gives, on the page and off it, before and after
// rows come, go, close and change height, as the tree and as the tree grid;
// the page's rows are where the screen shows them, and a printout breaks
// its pages where the rectangles' heights say.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "support/gui/printer_object.h"
#include "support/gui/scroll_thumb.h"
#include "support/gui/x_input.h"
#include "support/servers.h"
#include "support/temp_dir.h"
#include "vinca/control/hosted_control.h"

using plat::Variant;

namespace {

namespace x = kltest::x;

constexpr int kParents = 30;
constexpr int kChildren = 9;

// One visible row: its item and its height in pixels.
struct Row {
    int32_t index;
    int32_t height;
};

class ItemRects : public kltest::HostedControl {
  protected:
    plat::ComPtr<plat::IDispatch> create_control() override { return host.create("Vinca.Vinca.5"); }

    void SetUp() override {
        HostedControl::SetUp();
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        put("ToolTipsMode", Variant(int16_t(0)));
    }

    // GetItemRect's answer and the four values it left in the array.
    int16_t item_rect(int32_t index, int16_t part, kltest::Rect4& r) {
        plat::SAFEARRAY* psa = plat::SafeArrayCreateVector(plat::VT_I4, 0, 4);
        static_cast<int32_t*>(psa->pvData)[1] = 77; // must be cleared when refused
        Variant arg;
        arg.vt = plat::VT_BYREF | plat::VT_ARRAY | plat::VT_I4;
        arg.pparray = &psa;
        const Variant status = call("GetItemRect", {Variant(index), Variant(part), arg});
        const int32_t* v = static_cast<int32_t*>(psa->pvData);
        r = {v[0], v[1], v[2], v[3]};
        plat::SafeArrayDestroy(psa);
        return int16_t(status.to_i4());
    }
    void item_height(int32_t index, float twips) { put("ItemHeight", Variant(twips), {Variant(index)}); }

    // 30 parents of 9 children each, all open. `height(parent, child)`
    // gives an item's own height in twips (child -1: the parent), or -1
    // for the height its text gives it.
    void fill(const std::function<float(int, int)>& height) {
        put("Redraw", Variant(false));
        for (int p = 0; p < kParents; ++p) {
            call("AddItem", {Variant(std::string_view("Parent " + std::to_string(p)))});
            const int32_t parent = get("NewIndex").to_i4();
            if (const float h = height(p, -1); h >= 0) item_height(parent, h);
            for (int c = 0; c < kChildren; ++c) {
                call("AddItem", {Variant(std::string_view("Child " + std::to_string(p) + "." + std::to_string(c))),
                                 Variant(parent)});
                const int32_t child = get("NewIndex").to_i4();
                if (const float h = height(p, c); h >= 0) item_height(child, h);
            }
        }
        put("ExpandToLevel", Variant(int32_t(5)));
        put("Redraw", Variant(true));
    }

    // Every visible row's rectangle is the one a walk from the top row
    // gives: its top the rows' top plus the heights of the rows between.
    void expect_rows(const std::vector<Row>& rows, int32_t rowsTop, const std::string& step) {
        const int32_t topIndex = get("TopIndex").to_i4();
        int64_t topAt = -1;
        std::vector<int64_t> start(rows.size() + 1, 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            start[i + 1] = start[i] + rows[i].height;
            if (rows[i].index == topIndex) topAt = start[i];
        }
        ASSERT_GE(topAt, 0) << step << ": the top item " << topIndex << " is no visible row";
        int wrong = 0;
        for (size_t i = 0; i < rows.size() && wrong < 5; ++i) {
            kltest::Rect4 r;
            const int16_t status = item_rect(rows[i].index, 1, r);
            const bool right =
                status == 0 && r.top == rowsTop + start[i] - topAt && r.height() == rows[i].height;
            EXPECT_TRUE(right) << step << ": row " << i << " (item " << rows[i].index << ") answered " << status
                               << " top " << r.top << " height " << r.height() << ", not top "
                               << rowsTop + start[i] - topAt << " height " << rows[i].height;
            wrong += !right;
        }
    }
};

class ItemRectsShown : public ItemRects, public ::testing::WithParamInterface<bool> {
  protected:
    bool grid() const { return GetParam(); }
};

TEST_P(ItemRectsShown, EveryOpenRowIsPlacedOnAndOffThePageThroughChanges) {
    if (grid()) {
        put("HasGrid", Variant::boolean(true));
        Variant g = get("Grid");
        ASSERT_EQ(g.vt, plat::VT_DISPATCH);
        plat::CallError e;
        ASSERT_EQ(plat::dispatch_put(g.pdispVal, "Cols", Variant(int32_t(3)), {}, &e), plat::S_OK);
    }
    // Parents of odd number 40 pixels high, the others as their text;
    // children in threes: as their text, 30 and 60 pixels.
    fill([](int p, int c) -> float {
        if (c < 0) return p % 2 ? 600.0f : -1.0f;
        return c % 3 == 1 ? 450.0f : c % 3 == 2 ? 900.0f : -1.0f;
    });
    // A selected row is filled from its text to its right end, top to bottom.
    put("SelBackColor", Variant(int32_t(0x00C000)));
    put("InvStyle", Variant(int16_t(5)));
    host.resize(320, 420); // about twenty rows
    ASSERT_TRUE(x::activate(&host));
    ASSERT_EQ(get("ListCount").to_i4(), kParents * (kChildren + 1));

    // The heights of rows sized by their text, from the first parent and
    // its first child on the page.
    kltest::Rect4 first, child;
    ASSERT_EQ(item_rect(0, 1, first), 0);
    ASSERT_EQ(item_rect(1, 1, child), 0);
    ASSERT_GT(first.height(), 0);
    ASSERT_GT(child.height(), 0);
    std::vector<Row> rows;
    for (int p = 0; p < kParents; ++p) {
        rows.push_back({int32_t(rows.size()), p % 2 ? 40 : first.height()});
        for (int c = 0; c < kChildren; ++c)
            rows.push_back({int32_t(rows.size()), c % 3 == 1 ? 30 : c % 3 == 2 ? 60 : child.height()});
    }
    const int32_t rowsTop = first.top;
    expect_rows(rows, rowsTop, "first page");

    // The rows on the page are where the view finds them and where the
    // screen shows them.
    const int32_t bottom = get("BottomIndex").to_i4();
    ASSERT_GT(bottom, 5);
    ASSERT_LT(bottom, 40);
    for (int32_t i = 0; i <= bottom; ++i) {
        kltest::Rect4 r;
        ASSERT_EQ(item_rect(i, 1, r), 0);
        const Variant at[] = {Variant(int16_t(r.left + 40)), Variant(int16_t((r.top + r.bottom) / 2)),
                              Variant(int16_t(1))};
        EXPECT_EQ(call("GetItemByXY", {at[0], at[1], at[2]}).to_i4(), i) << "row " << i;
    }
    if (!grid()) {
        // The selected row's band of colour spans its rectangle.
        for (int32_t i : {2, 7}) {
            put("ListIndex", Variant(i));
            kltest::Rect4 r, text;
            ASSERT_EQ(item_rect(i, 1, r), 0);
            ASSERT_EQ(item_rect(i, 4, text), 0);
            x::settle(50);
            const QImage img = x::grab(view()).convertToFormat(QImage::Format_RGB32);
            const int xx = text.left + 1;
            int bandTop = -1, bandBottom = -1;
            for (int y = std::max(0, r.top - 5); y < std::min(img.height(), r.bottom + 5); ++y)
                if (QColor(img.pixel(xx, y)) == QColor(0, 0xC0, 0)) {
                    if (bandTop < 0) bandTop = y;
                    bandBottom = y + 1;
                }
            EXPECT_GE(bandTop, r.top) << "row " << i;
            EXPECT_LE(bandBottom, r.bottom) << "row " << i;
            EXPECT_GE(bandBottom - bandTop, r.height() - 2) << "row " << i;
            if (HasFailure()) x::save_shot(img, "item_rect_band");
        }
    }

    // Scrolled to the middle: rows above start above the rows' area.
    put("TopIndex", Variant(int32_t(150)));
    ASSERT_EQ(get("TopIndex").to_i4(), 150);
    expect_rows(rows, rowsTop, "scrolled");

    // Changes far from the page keep every other row's place.
    call("RemoveItem", {Variant(int32_t(251))});
    rows.erase(rows.begin() + 251);
    for (size_t i = 251; i < rows.size(); ++i)
        --rows[i].index;
    expect_rows(rows, rowsTop, "a far row removed");

    call("AddItem", {Variant(std::string_view("Child 27 new")), Variant(int32_t(269))});
    const int32_t added = get("NewIndex").to_i4();
    size_t at = 0;
    while (at < rows.size() && rows[at].index < added)
        ++at;
    for (size_t i = at; i < rows.size(); ++i)
        ++rows[i].index;
    rows.insert(rows.begin() + at, Row{added, child.height()});
    expect_rows(rows, rowsTop, "a far row added");

    // A parent above the page closes: its children have no row, and no
    // rectangle (nor anything in the array); the rows after it move up.
    put("Expand", Variant::boolean(false), {Variant(int32_t(50))});
    for (int32_t hidden : {51, 59}) {
        kltest::Rect4 r;
        EXPECT_EQ(item_rect(hidden, 1, r), 381);
        EXPECT_EQ(r.top, 0) << hidden;
        EXPECT_TRUE(r.empty()) << hidden;
    }
    rows.erase(rows.begin() + 51, rows.begin() + 60);
    expect_rows(rows, rowsTop, "a parent above the page closed");

    // A far row given another height.
    item_height(280, 900.0f);
    for (Row& r : rows)
        if (r.index == 280) r.height = 60;
    expect_rows(rows, rowsTop, "a far row's height changed");
}

INSTANTIATE_TEST_SUITE_P(TreeAndGrid, ItemRectsShown, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Grid" : "Tree"; });

TEST_F(ItemRects, AGridsThumbDraggedFarShowsTheRowsItStopsAt) {
    // A grid of 20,000 rows of mixed heights: the thumb, held and moved by
    // the pointer, passes pages it does not show.
    put("HasGrid", Variant::boolean(true));
    Variant g = get("Grid");
    ASSERT_EQ(g.vt, plat::VT_DISPATCH);
    plat::CallError e;
    ASSERT_EQ(plat::dispatch_put(g.pdispVal, "Cols", Variant(int32_t(3)), {}, &e), plat::S_OK);
    constexpr int32_t kRows = 20000;
    put("Redraw", Variant(false));
    for (int32_t i = 0; i < kRows; ++i) {
        call("AddItem", {Variant(std::string_view("Row " + std::to_string(i) + "\tb\tc"))});
        if (i % 7 == 3) item_height(i, 600.0f);
    }
    put("Redraw", Variant(true));
    host.resize(320, 420);
    ASSERT_TRUE(x::activate(&host));
    QScrollBar* v = nullptr;
    for (QScrollBar* b : view()->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical && b->isVisible()) v = b;
    ASSERT_TRUE(v);
    const int32_t page = get("BottomIndex").to_i4() - get("TopIndex").to_i4();
    ASSERT_GT(page, 3);
    kltest::Rect4 first;
    ASSERT_EQ(item_rect(0, 1, first), 0);

    // Held at the bottom, the last rows show, the last one whole, and the
    // page holds as many rows as they fill.
    const QPoint grip = kltest::scroll_thumb(v).center();
    x::press(v, grip);
    for (int y = grip.y(); y < v->height() + 40; y += 15)
        x::move(v, {grip.x(), y});
    x::move(v, {grip.x(), v->height() + 40});
    EXPECT_EQ(get("BottomIndex").to_i4(), kRows - 1) << "while the thumb is held";
    x::release(v, {grip.x(), v->height() + 40});
    EXPECT_EQ(get("BottomIndex").to_i4(), kRows - 1);
    kltest::Rect4 last, top, above;
    ASSERT_EQ(item_rect(kRows - 1, 1, last), 0);
    const int32_t topIndex = get("TopIndex").to_i4();
    ASSERT_EQ(item_rect(topIndex, 1, top), 0);
    ASSERT_EQ(item_rect(topIndex - 1, 1, above), 0);
    EXPECT_EQ(top.top, first.top);
    EXPECT_EQ(above.bottom, top.top);
    EXPECT_LE(last.bottom, view()->height());

    // Stopped halfway, the rows the thumb stands for show, from the top.
    const QPoint at = kltest::scroll_thumb(v).center();
    x::drag(v, at, {at.x(), -40});
    EXPECT_EQ(get("TopIndex").to_i4(), 0);
    const QPoint from = kltest::scroll_thumb(v).center();
    const int groove = v->height() - 2 * v->width() - kltest::scroll_thumb(v).height();
    x::drag(v, from, {from.x(), from.y() + groove / 2});
    const double share = double(v->value()) / double(v->maximum());
    EXPECT_NEAR(double(get("TopIndex").to_i4()) / double(kRows), share, 0.01);
    ASSERT_EQ(item_rect(get("TopIndex").to_i4(), 1, top), 0);
    EXPECT_EQ(top.top, first.top);
}

TEST_F(ItemRects, APrintoutBreaksItsPagesWhereTheRectanglesHeightsSay) {
    // Every row of a height of its own, the same on paper: parents 40
    // pixels, children 20, 30 and 60.
    fill([](int, int c) -> float { return c < 0 ? 600.0f : c % 3 == 0 ? 300.0f : c % 3 == 1 ? 450.0f : 900.0f; });
    host.resize(320, 420);
    ASSERT_TRUE(x::activate(&host));
    const int32_t count = get("ListCount").to_i4();
    std::vector<int32_t> heights;
    for (int32_t i = 0; i < count; ++i) {
        kltest::Rect4 r;
        ASSERT_EQ(item_rect(i, 1, r), 0) << i;
        ASSERT_GT(r.height(), 0) << i;
        heights.push_back(r.height());
    }

    kltest::TempDir tmp;
    const std::string pdf = (tmp.path() / "rows.pdf").string();
    auto printer = plat::make_object<kltest::PrinterObject>(pdf);
    Variant report = get("Report");
    ASSERT_EQ(report.vt, plat::VT_DISPATCH);
    plat::IDispatch* rep = report.pdispVal;
    plat::CallError e;
    ASSERT_EQ(plat::dispatch_put(rep, "PrinterObject", Variant(static_cast<plat::IDispatch*>(printer.get())), {},
                                 &e),
              plat::S_OK);
    Variant result;
    ASSERT_EQ(plat::dispatch_call(rep, "Start", {}, &result, &e), plat::S_OK) << e.number;
    printer->finish();

    // Pages as the container lays them out from the rectangles: rows join a
    // page while they end within its printable height (letter paper, no
    // margins, no header or footer).
    const int room = printer->row_room();
    std::vector<std::pair<int32_t, int32_t>> pages; // first and last row
    for (int32_t i = 0, used = 0; i < count; ++i) {
        if (pages.empty() || used + heights[size_t(i)] > room) {
            pages.push_back({i, i});
            used = 0;
        }
        used += heights[size_t(i)];
        pages.back().second = i;
    }
    ASSERT_GT(pages.size(), 5u);
    const int printed = kltest::pdf_pages(pdf);
    ASSERT_NE(printed, -1);
    EXPECT_EQ(printed, int(pages.size()));

    // Each page holds exactly its rows.
    auto text_of = [](int32_t row) {
        const int p = row / (kChildren + 1), c = row % (kChildren + 1) - 1;
        return c < 0 ? "Parent " + std::to_string(p) : "Child " + std::to_string(p) + "." + std::to_string(c);
    };
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string text = kltest::pdf_page_text(pdf, int(p) + 1);
        for (int32_t row = 0; row < count; ++row) {
            const std::regex word("(^|\\s)" + std::regex_replace(text_of(row), std::regex("\\."), "\\.") + "(\\s|$)");
            const bool on = row >= pages[p].first && row <= pages[p].second;
            EXPECT_EQ(std::regex_search(text, word), on) << text_of(row) << " on page " << p + 1;
        }
    }
}

} // namespace
