#pragma once
// Where a scroll bar's thumb is drawn, as its style places it, so that tests
// and benchmarks can take hold of it with the pointer.
#include <QtCore/QRect>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>

namespace kltest {

inline QRect scroll_thumb(const QScrollBar* b) {
    QStyleOptionSlider opt;
    opt.initFrom(b);
    opt.orientation = b->orientation();
    opt.minimum = b->minimum();
    opt.maximum = b->maximum();
    opt.sliderPosition = b->sliderPosition();
    opt.sliderValue = b->value();
    opt.singleStep = b->singleStep();
    opt.pageStep = b->pageStep();
    opt.subControls = QStyle::SC_All;
    return b->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, b);
}

} // namespace kltest
