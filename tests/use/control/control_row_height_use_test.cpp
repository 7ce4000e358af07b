// Rows that change height while the list is scrolled, as a container and a
// person meet them: the registered control made by its ProgID in a host
// window on a private X display, every call through IDispatch. After each
// change the window, its scroll bar included, must show exactly what a
// fresh control given the same final state shows, and TopIndex agree.
#include <gtest/gtest.h>

#include <QtWidgets/QScrollBar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/gui/x_input.h"
#include "vinca/control/hosted_control.h"

using plat::Variant;

namespace {

namespace x = kltest::x;

constexpr int32_t kItems = 200;
constexpr float kTwipsPerPixel = 15.0f;

// The rows' own heights in pixels, in turn; 0 leaves a row as high as its
// text (so that a font size moves rows too).
constexpr int32_t kPattern[] = {13, 40, 0, 20, 15};

// What decides the rows' heights: heights in pixels that differ from the
// pattern, the font size (0 the default) and FixedSize.
struct Final {
    std::map<int32_t, int32_t> heights;
    float fontSize{0};
    bool fixed{false};
};

// The vertical bar as a person reads it.
struct Bar {
    int min, max, page, value;
    bool shown;
    bool operator==(const Bar&) const = default;
};

struct Seen {
    int32_t top;
    Bar bar;
    QImage pixels;
};

class RowHeights : public kltest::HostedControl {
  protected:
    plat::ComPtr<plat::IDispatch> create_control() override { return host.create("Vinca.Vinca.5"); }
    void SetUp() override {
        HostedControl::SetUp();
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        host.resize(300, 300);
        ASSERT_TRUE(x::activate(&host));
    }

    void item_height(int32_t index, int32_t pixels) {
        put("ItemHeight", Variant(pixels > 0 ? float(pixels) * kTwipsPerPixel : -1.0f), {Variant(index)});
    }
    // A fresh control of 200 top-level items in the given state.
    void fresh(const Final& f) {
        ctl = create_control();
        ASSERT_TRUE(ctl);
        put("ToolTipsMode", Variant(int16_t(0)));
        put("Redraw", Variant::boolean(false));
        if (grid) tree_grid(3); // the tree column and one more
        for (int32_t i = 0; i < kItems; ++i) {
            call("AddItem", {Variant(std::string_view("Item " + std::to_string(i)))});
            const auto own = f.heights.find(i);
            const int32_t px = own != f.heights.end() ? own->second : kPattern[i % std::size(kPattern)];
            if (px > 0) item_height(i, px);
        }
        if (f.fontSize > 0) put("FontSize", Variant(f.fontSize));
        if (f.fixed) put("FixedSize", Variant::boolean(true));
        put("Redraw", Variant::boolean(true));
        x::settle();
    }
    QScrollBar* vbar() {
        for (QScrollBar* b : view()->findChildren<QScrollBar*>())
            if (b->orientation() == Qt::Vertical) return b;
        return nullptr;
    }
    Seen seen() {
        x::settle(50);
        QScrollBar* b = vbar();
        EXPECT_TRUE(b);
        const Bar bar = b ? Bar{b->minimum(), b->maximum(), b->pageStep(), b->value(), b->isVisible()} : Bar{};
        return {get("TopIndex").to_i4(), bar, x::grab(view()).convertToFormat(QImage::Format_RGB32)};
    }

    bool grid{false};
};

// The same, with the rows in a tree grid.
class RowHeightsIn : public RowHeights, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        grid = GetParam();
        RowHeights::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(TreeAndGrid, RowHeightsIn, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Grid" : "Tree"; });

std::string Describe(const Bar& b) {
    return "range " + std::to_string(b.min) + ".." + std::to_string(b.max) + " page " + std::to_string(b.page) +
           " at " + std::to_string(b.value) + (b.shown ? "" : " (hidden)");
}

// Each change is made on a list scrolled to `top`, then compared with a
// fresh control given the final heights and font, scrolled to the same top
// item: the top stays where it was unless the rows from it no longer fill
// the window.
TEST_P(RowHeightsIn, AChangeWhileScrolledShowsWhatAFreshControlShows) {
    struct Case {
        const char* what;
        int32_t top;
        Final before;
        std::function<void()> change;
        Final after;
    };
    const Case cases[] = {
        {"a row on the page grows", 60, {}, [&] { item_height(65, 100); }, {{{65, 100}}}},
        {"a row on the page shrinks", 60, {}, [&] { item_height(61, 2); }, {{{61, 2}}}},
        {"a row on the page takes its text's height", 60, {}, [&] { item_height(61, 0); }, {{{61, 0}}}},
        {"a row above the top grows", 60, {}, [&] { item_height(30, 100); }, {{{30, 100}}}},
        {"a row below the page grows", 60, {}, [&] { item_height(150, 100); }, {{{150, 100}}}},
        {"the last row grows", 195, {}, [&] { item_height(199, 80); }, {{{199, 80}}}},
        {"the last rows shrink", 195, {}, [&] {
             item_height(198, 4);
             item_height(199, 4);
         },
         {{{198, 4}, {199, 4}}}},
        {"the font grows", 60, {}, [&] { put("FontSize", Variant(16.0f)); }, {{}, 16.0f}},
        {"FixedSize on", 60, {}, [&] { put("FixedSize", Variant::boolean(true)); }, {{}, 0, true}},
        {"FixedSize off", 60, {{}, 0, true}, [&] { put("FixedSize", Variant::boolean(false)); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(c.before);
        put("TopIndex", Variant(c.top));
        x::settle();
        // Asked past the last page's top, the list stops there: the fresh
        // control is given the top item the list had when the row changed.
        const int32_t top = get("TopIndex").to_i4();
        c.change();
        const Seen changed = seen();

        fresh(c.after);
        put("TopIndex", Variant(top));
        const Seen made = seen();

        EXPECT_EQ(changed.top, made.top);
        EXPECT_EQ(changed.bar, made.bar) << "changed: " << Describe(changed.bar) << "; fresh: " << Describe(made.bar);
        if (changed.pixels != made.pixels) {
            ADD_FAILURE() << "the window draws otherwise than a fresh control";
            x::save_shot(changed.pixels, "row_height_changed");
            x::save_shot(made.pixels, "row_height_fresh");
        }
    }
}

} // namespace
