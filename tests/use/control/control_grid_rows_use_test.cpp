// A tree grid's rows as a person sees them: the registered control made by
// its ProgID in a host window on a private X display, driven through
// IDispatch, a row made current by a real click.
#include <gtest/gtest.h>

#include <QtWidgets/QScrollBar>
#include <string>

#include "support/gui/x_input.h"
#include "vinca/control/hosted_control.h"

using plat::Variant;

namespace {

namespace x = kltest::x;

class GridRows : public kltest::HostedControl {
  protected:
    plat::ComPtr<plat::IDispatch> create_control() override { return host.create("Vinca.Vinca.5"); }
    void SetUp() override {
        HostedControl::SetUp();
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        host.resize(520, 200);
        ASSERT_TRUE(x::activate(&host));
        put("ToolTipsMode", Variant(int16_t(0)));
    }
    // A cell's rectangle in pixels, from its twips.
    QRect cell(plat::IDispatch* grid, int32_t row, int32_t col) {
        Variant c;
        const Variant at[] = {Variant(row), Variant(col)};
        EXPECT_EQ(plat::dispatch_get(grid, "Cells", c, at), plat::S_OK);
        auto px = [&](const char* name) {
            Variant v;
            EXPECT_EQ(plat::dispatch_get(c.pdispVal, name, v), plat::S_OK);
            return int32_t(v.to_r8() / 15);
        };
        return QRect(px("Left"), px("Top"), px("Width"), px("Height"));
    }
};

// The selected row's band stops at the grid's last column, and so does the
// focus mark round it: the window beyond the last column shows the list's
// background on that row as on any other.
TEST_F(GridRows, TheFocusMarkStopsAtTheLastColumnLikeTheSelection) {
    const Variant g = tree_grid(3);
    for (const char* text : {"first\ta", "second\tb", "third\tc"})
        call("AddItem", {Variant(std::string_view(text))});
    x::settle(50);
    const QRect last = cell(g.pdispVal, 2, 2);
    ASSERT_FALSE(last.isEmpty());
    QWidget* w = view();
    int32_t rowsRight = w->width();
    for (QScrollBar* b : w->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical && b->isVisible()) rowsRight = b->geometry().left();
    ASSERT_GT(rowsRight - last.right(), 8) << "the columns fill the window";

    x::click(w, cell(g.pdispVal, 2, 1).center());
    x::settle(50);
    ASSERT_EQ(get("ListIndex").to_i4(), 1);
    ASSERT_TRUE(w->hasFocus());
    const QImage shot = x::grab(w).convertToFormat(QImage::Format_RGB32);
    x::save_shot(shot, "grid_focus_mark");
    const QRgb back = shot.pixel(rowsRight - 3, cell(g.pdispVal, 3, 1).center().y());
    int32_t marked = 0;
    for (int32_t y = last.top(); y <= last.bottom(); ++y)
        for (int32_t xx = last.right() + 3; xx < rowsRight - 2; ++xx)
            marked += shot.pixel(xx, y) != back;
    EXPECT_EQ(marked, 0) << "pixels beyond the last column drawn on the current row";
}

// Rows of tabbed text with more pieces than the grid has columns add the
// columns they need: the window shows them, their titles included, as a
// grid made with that many columns shows the same rows.
TEST_F(GridRows, ColumnsAddedByARowShowAsColumnsMadeBeforehand) {
    auto fill = [&] {
        for (const char* text : {"first\ta\tb", "second\tc\td"})
            call("AddItem", {Variant(std::string_view(text))});
        x::settle(50);
    };
    const Variant g = tree_grid(3);
    fill();
    Variant cols;
    ASSERT_EQ(plat::dispatch_get(g.pdispVal, "Cols", cols), plat::S_OK);
    ASSERT_EQ(cols.to_i4(), 4);
    const QImage added = x::grab(view()).convertToFormat(QImage::Format_RGB32);

    ctl = create_control();
    ASSERT_TRUE(ctl);
    put("ToolTipsMode", Variant(int16_t(0)));
    tree_grid(4);
    fill();
    const QImage made = x::grab(view()).convertToFormat(QImage::Format_RGB32);
    if (added != made) {
        ADD_FAILURE() << "the grid shows the added columns otherwise";
        x::save_shot(added, "grid_columns_added");
        x::save_shot(made, "grid_columns_made");
    }
}

} // namespace
