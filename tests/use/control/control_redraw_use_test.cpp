// Drawing switched off and on again by a container: the registered control
// made by its ProgID in a host window on a private X display, every step
// through IDispatch. Whatever a container writes while drawing is off must
// leave the control, and the X screen, as the same writes do with drawing on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/gui/x_input.h"
#include "vinca/control/hosted_control.h"

using plat::Variant;

namespace {

namespace x = kltest::x;

Variant I4(int32_t v) {
    return Variant(v);
}

// What a container and a person see of the list: the members that place
// it and the pixels of its window.
struct Seen {
    int32_t top, current, bottom, count, selected;
    QImage pixels;
};

class SuspendedDrawing : public kltest::HostedControl {
  protected:
    plat::ComPtr<plat::IDispatch> create_control() override { return host.create("Vinca.Vinca.5"); }
    void SetUp() override {
        HostedControl::SetUp();
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        host.resize(260, 300);
        ASSERT_TRUE(x::activate(&host));
    }

    // A fresh control: 300 top-level items "Item 0"..., the item at index 40
    // with five collapsed children (so the items after it have indexes five
    // higher than their numbers), the host's setting applied last; in a
    // tree grid when the fixture says so.
    void fresh(const std::function<void()>& placed) {
        ctl = create_control();
        ASSERT_TRUE(ctl);
        put("ToolTipsMode", Variant(int16_t(0)));
        put("Redraw", Variant::boolean(false));
        if (grid) {
            // The tree grid: the tree column and two more.
            put("HasGrid", Variant::boolean(true));
            const Variant g = get("Grid");
            EXPECT_EQ(plat::dispatch_put(g.pdispVal, "Cols", I4(3)), plat::S_OK);
        }
        for (int32_t i = 0; i < 300; ++i)
            call("AddItem", {Variant(std::string_view("Item " + std::to_string(i)))});
        for (int32_t i = 0; i < 5; ++i)
            call("AddItem", {Variant(std::string_view("Child " + std::to_string(i))), I4(40)});
        put("Expand", Variant::boolean(false), {I4(40)});
        put("Redraw", Variant::boolean(true));
        if (placed) placed();
        x::settle();
    }
    // Where the list stands, as members read it: top, bottom, current.
    std::vector<int32_t> placement() {
        return {get("TopIndex").to_i4(), get("BottomIndex").to_i4(), get("ListIndex").to_i4()};
    }
    Seen seen() {
        x::settle(50);
        return {get("TopIndex").to_i4(),     get("ListIndex").to_i4(),
                get("BottomIndex").to_i4(),  get("ListCount").to_i4(),
                get("SelItemCount").to_i4(), x::grab(view()).convertToFormat(QImage::Format_RGB32)};
    }

    bool grid{false};
};

// The same, with the rows in a tree grid.
class SuspendedDrawingIn : public SuspendedDrawing, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        grid = GetParam();
        SuspendedDrawing::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(TreeAndGrid, SuspendedDrawingIn, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Grid" : "Tree"; });

// Each case: how the host placed the list, then the writes it makes; they
// run once with drawing on and once inside Redraw = False, resumed by
// Redraw = True and by Refresh, each on a fresh control.
TEST_P(SuspendedDrawingIn, WritesMadeWhileDrawingIsOffTakeEffectAsWithDrawingOn) {
    auto top = [this](int32_t i) { put("TopIndex", I4(i)); };
    auto current = [this](int32_t i) { put("ListIndex", I4(i)); };
    auto remove = [this](int32_t i) { call("RemoveItem", {I4(i)}); };
    auto expand = [this](int32_t i, bool on) { put("Expand", Variant::boolean(on), {I4(i)}); };
    auto scrolled = [&] {
        current(200);
        top(50);
    };
    struct Case {
        const char* what;
        std::function<void()> placed;
        std::function<void()> writes;
    };
    const Case cases[] = {
        {"TopIndex", {}, [&] { top(150); }},
        {"TopIndex beyond the last page", {}, [&] { top(299); }},
        {"ListIndex below the page", [&] { top(50); }, [&] { current(200); }},
        {"ListIndex above the page", scrolled, [&] { current(10); }},
        {"ListIndex, then TopIndex",
         {},
         [&] {
             current(200);
             top(50);
         }},
        {"TopIndex, then ListIndex",
         {},
         [&] {
             top(50);
             current(200);
         }},
        {"ListIndex twice, the second on the page it scrolled to",
         {},
         [&] {
             current(200);
             current(195);
         }},
        {"RemoveItem above the top", scrolled, [&] { remove(60); }},
        {"RemoveItem below the page", scrolled, [&] { remove(250); }},
        {"RemoveItem of the top item", scrolled, [&] { remove(50); }},
        {"RemoveItem of the current item", scrolled, [&] { remove(200); }},
        {"RemoveItem of the parent above the top", scrolled, [&] { remove(40); }},
        {"AddItem at the end", scrolled, [&] { call("AddItem", {Variant("new")}); }},
        {"AddItem under an expanded item above the top",
         [&] {
             expand(40, true);
             scrolled();
         },
         [&] {
             call("AddItem", {Variant("new"), I4(40)});
         }},
        {"Expand above the top", scrolled, [&] { expand(40, true); }},
        {"Expand, then collapse above the top", scrolled,
         [&] {
             expand(40, true);
             expand(40, false);
         }},
        {"Expand on the page", [&] { top(30); }, [&] { expand(40, true); }},
        {"Clear", scrolled, [&] { call("Clear"); }},
        {"Clear and fill again", scrolled,
         [&] {
             call("Clear");
             for (int32_t i = 0; i < 100; ++i)
                 call("AddItem", {Variant(std::string_view("Again " + std::to_string(i)))});
         }},
    };
    const struct {
        const char* what;
        std::function<void()> resume;
    } resumes[] = {
        {"Redraw = True", [this] { put("Redraw", Variant::boolean(true)); }},
        {"Refresh", [this] { call("Refresh"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(c.placed);
        c.writes();
        const std::vector<int32_t> readOn = placement();
        const Seen on = seen();
        for (const auto& r : resumes) {
            SCOPED_TRACE(r.what);
            fresh(c.placed);
            put("Redraw", Variant::boolean(false));
            c.writes();
            EXPECT_EQ(placement(), readOn) << "read while drawing is off";
            r.resume();
            const Seen off = seen();
            EXPECT_EQ(off.top, on.top);
            EXPECT_EQ(off.current, on.current);
            EXPECT_EQ(off.bottom, on.bottom);
            EXPECT_EQ(off.count, on.count);
            EXPECT_EQ(off.selected, on.selected);
            if (off.pixels != on.pixels) {
                ADD_FAILURE() << "the window draws otherwise";
                x::save_shot(on.pixels, "redraw_drawing_on");
                x::save_shot(off.pixels, "redraw_resumed");
            }
        }
    }
}

// Rows that come or go above the top move the top row with them, drawing on
// or off: the item at the top stays there, and a removed top item leaves
// its place to the item after it.
TEST_P(SuspendedDrawingIn, RowsComingOrGoingAboveTheTopKeepTheTopItem) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* top;
    };
    const Case cases[] = {
        {"Expand", [&] { put("Expand", Variant::boolean(true), {I4(40)}); }, "Item 45"},
        {"Expand, then AddItem under the item opened",
         [&] {
             put("Expand", Variant::boolean(true), {I4(40)});
             call("AddItem", {Variant("new"), I4(40)});
         },
         "Item 45"},
        {"RemoveItem of a parent with its children", [&] { call("RemoveItem", {I4(40)}); }, "Item 45"},
        {"RemoveItem of the top item", [&] { call("RemoveItem", {I4(50)}); }, "Item 46"},
    };
    for (bool drawing : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (drawing ? ", drawing on" : ", drawing off"));
            fresh([&] { put("TopIndex", I4(50)); });
            ASSERT_EQ(get("List", {I4(get("TopIndex").to_i4())}).to_utf8(), "Item 45");
            if (!drawing) put("Redraw", Variant::boolean(false));
            c.change();
            if (!drawing) put("Redraw", Variant::boolean(true));
            EXPECT_EQ(get("List", {I4(get("TopIndex").to_i4())}).to_utf8(), c.top);
        }
    }
}

// Drawing stays off through nested suspensions and shows the picture taken
// when it went off: writes show only once the last suspension ends.
TEST_F(SuspendedDrawing, NestedSuspensionsShowTheOldPictureUntilTheLastEnds) {
    fresh({});
    const QImage before = seen().pixels;
    put("Redraw", Variant::boolean(false));
    put("Redraw", Variant::boolean(false));
    put("TopIndex", I4(150));
    put("Redraw", Variant::boolean(true));
    view()->update();
    x::settle(50);
    EXPECT_EQ(x::grab(view()).convertToFormat(QImage::Format_RGB32), before)
        << "one suspension is still open";
    EXPECT_FALSE(get("Redraw").to_bool());
    put("Redraw", Variant::boolean(true));
    EXPECT_TRUE(get("Redraw").to_bool());
    const Seen after = seen();
    EXPECT_NE(after.pixels, before);
    EXPECT_EQ(after.top, 150);
}

} // namespace
