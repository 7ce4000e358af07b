// Extending the selection with Shift and the navigation keys, as a person
// does it: the registered control made by its ProgID in a host window on a
// private X display, real key and pointer events, the selection read back
// through IDispatch.
#include <gtest/gtest.h>

#include <QtGui/QStyleHints>
#include <functional>
#include <set>
#include <string>

#include "support/gui/x_input.h"
#include "vinca/control/hosted_control.h"

using plat::Variant;

namespace {

namespace x = kltest::x;

Variant I4(int32_t v) {
    return Variant(v);
}

constexpr int32_t kItems = 10;

class KeyRange : public kltest::HostedControl {
  protected:
    plat::ComPtr<plat::IDispatch> create_control() override { return host.create("Vinca.Vinca.5"); }
    void SetUp() override {
        HostedControl::SetUp();
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        host.resize(240, 300);
        put("ToolTipsMode", Variant(int16_t(0)));
        for (int32_t i = 0; i < kItems; ++i)
            call("AddItem", {Variant(std::string_view("Item " + std::to_string(i)))});
        put("MultiSelect", Variant(int16_t(2)));
        ASSERT_TRUE(x::activate(&host));
    }
    // Selected without moving the current row.
    void select(int32_t i) { put("SelectEx", Variant::boolean(true), {I4(i)}); }
    std::set<int32_t> selected() {
        std::set<int32_t> on;
        for (int32_t i = 0; i < kItems; ++i)
            if (get("Selected", {I4(i)}).to_bool()) on.insert(i);
        return on;
    }
    void click(int32_t i) {
        // The item's text, in the window's pixels.
        const kltest::Rect4 r = rect(i, 4);
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        x::click(view(), at);
        x::settle(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }
    static void keys(Qt::Key k, int times, Qt::KeyboardModifiers mods = Qt::ShiftModifier) {
        for (int n = 0; n < times; ++n)
            x::key(k, mods);
        x::settle();
    }
};

// The range runs from the anchor (the row made current last by a click, a
// plain arrow key or ListIndex) to the new current row; what was selected
// outside it is let go, unless Ctrl is held.
TEST_F(KeyRange, ShiftAndAnArrowSelectExactlyFromTheAnchor) {
    struct Case {
        const char* what;
        std::function<void()> steps;
        std::set<int32_t> selected;
        int32_t current;
    };
    const Case cases[] = {
        {"ListIndex, one row selected before, Shift+Down twice",
         [&] {
             select(0);
             put("ListIndex", I4(3));
             keys(Qt::Key_Down, 2);
         },
         {3, 4, 5},
         5},
        {"Shift+Up back past the anchor",
         [&] {
             select(8);
             put("ListIndex", I4(3));
             keys(Qt::Key_Down, 1);
             keys(Qt::Key_Up, 3);
         },
         {1, 2, 3},
         1},
        {"Ctrl keeps the rows outside the range",
         [&] {
             select(0);
             put("ListIndex", I4(3));
             keys(Qt::Key_Down, 2, Qt::ShiftModifier | Qt::ControlModifier);
         },
         {0, 3, 4, 5},
         5},
        {"a click sets the anchor",
         [&] {
             click(6);
             select(1);
             keys(Qt::Key_Up, 2);
         },
         {4, 5, 6},
         4},
        {"a plain arrow sets the anchor",
         [&] {
             put("ListIndex", I4(2));
             keys(Qt::Key_Down, 1, {});
             select(8);
             keys(Qt::Key_Down, 1);
         },
         {3, 4},
         4},
        {"Shift+End",
         [&] {
             select(0);
             put("ListIndex", I4(7));
             keys(Qt::Key_End, 1);
         },
         {7, 8, 9},
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("ListIndex", I4(-1));
        for (int32_t i = 0; i < kItems; ++i)
            put("Selected", Variant::boolean(false), {I4(i)});
        view()->setFocus(Qt::OtherFocusReason);
        x::settle();
        c.steps();
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(get("SelItemCount").to_i4(), int32_t(c.selected.size()));
        EXPECT_EQ(get("ListIndex").to_i4(), c.current);
    }
}

} // namespace
