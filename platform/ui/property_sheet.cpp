/*
 * Runs a dialog of pages on a stacked widget, with a tab bar in normal mode, above a button row
 * made in the constructor. Pages build their controls only when activate first reaches them, and
 * the buttons are then moved behind those controls in the tab order. The tab bar, the Ctrl page
 * keys, Next and Back all go through activate; Escape, the close button and Cancel all go through
 * cancel.
 */
#include "platform/ui/property_sheet.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/option_tab_stops.h"

namespace plat::ui {

PropertyPage::PropertyPage(QString caption, QWidget* parent)
    : QWidget(parent), m_caption(std::move(caption)) {}

void PropertyPage::ensure_created() {
    // Set before on_create runs, so a call made from inside on_create returns here at once.
    if (m_created) return;
    m_created = true;
    // Controls made inside a parent already shown would stay hidden: the
    // page is shown again once they exist.
    bool shown = isVisible();
    if (shown) hide();
    on_create();
    // Exclusive option groups the page just made keep their tab stop on the option that is on.
    keep_option_tab_stops(this);
    if (shown) show();
}

PropertySheet::PropertySheet(QString caption, Mode mode, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_caption(std::move(caption)) {
    setWindowTitle(m_caption);
    auto* layout = new QVBoxLayout(this);
    if (m_mode == Mode::Normal) {
        m_tabs = new QTabBar(this);
        m_tabs->setDrawBase(true);
        layout->addWidget(m_tabs);
        // activate sets m_active before it moves the tab bar, so its own index change arrives here
        // with i equal to m_active and is not taken twice.
        connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
            if (i != m_active) set_active_page(i);
        });
    }
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The object name carries the id, e.g. button12324 for Next; with autoDefault off, a focused
    // button does not take Enter from the one set as default.
    auto make = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("button%1").arg(id));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    if (m_mode == Mode::Wizard) {
        m_back = make(tr("< &Back"), Back);
        m_next = make(tr("&Next >"), Next);
        m_next->setDefault(true);
        connect(m_back, &QPushButton::clicked, this, [this] { back(); });
        connect(m_next, &QPushButton::clicked, this, [this] { next(); });
    } else {
        m_ok = make(tr("OK"), Ok);
        m_ok->setDefault(true);
        connect(m_ok, &QPushButton::clicked, this, [this] { ok(); });
    }
    m_cancel = make(tr("Cancel"), Cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    layout->addLayout(row);
}

int PropertySheet::add_page(PropertyPage* page) {
    page->m_sheet = this;
    page->setParent(m_stack);
    m_pages.push_back(page);
    m_stack->addWidget(page);
    if (m_tabs) m_tabs->addTab(page->caption());
    place_buttons_last();
    return page_count() - 1;
}

void PropertySheet::place_buttons_last() {
    QPushButton* const row[] = {m_back, m_next, m_ok, m_cancel};
    auto in_row = [&](const QWidget* w) {
        return std::find(std::begin(row), std::end(row), w) != std::end(row);
    };
    // The last control before the buttons that can hold the focus.
    QWidget* last = nullptr;
    // Keeps the last focusable widget in the focus chain that is not a row button, then chains the
    // buttons after it in row order, skipping those this mode lacks.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus && !in_row(w)) last = w;
    if (!last) return;
    for (QPushButton* b : row) {
        if (!b) continue;
        QWidget::setTabOrder(last, b);
        last = b;
    }
}

PropertyPage* PropertySheet::page(int index) const {
    if (index < 0 || index >= page_count()) return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

int PropertySheet::index_of(const PropertyPage* p) const {
    for (int i = 0; i < page_count(); ++i)
        if (m_pages[static_cast<size_t>(i)] == p) return i;
    return -1;
}

QPushButton* PropertySheet::button(Button id) const {
    switch (id) {
    case Ok:
        return m_ok;
    case Cancel:
    // Finish has no button of its own and answers with the Cancel button.
    case Finish:
        return m_cancel;
    case Back:
        return m_back;
    case Next:
        return m_next;
    }
    return nullptr;
}

bool PropertySheet::set_active_page(int index) {
    // From page 3, asking for page 1 travels backward, so if page 1 skips itself page 0 is tried
    // next.
    int direction = (m_active < 0 || index >= m_active) ? 1 : -1;
    return activate(index, direction);
}

bool PropertySheet::activate(int index, int direction) {
    for (int i = index; i >= 0 && i < page_count(); i += direction) {
        PropertyPage* p = page(i);
        // On a later pass the page that just skipped itself is the active one, so it gets
        // on_kill_active too.
        if (PropertyPage* old = active_page(); old && old != p) old->on_kill_active();
        if (!p->created()) {
            p->ensure_created();
            // The new controls join the focus chain after the buttons, so the buttons are moved
            // back behind them.
            place_buttons_last();
        }
        // The page is current while it decides, so that it may move the
        // sheet itself (a page that finishes the sheet from here).
        m_active = i;
        m_stack->setCurrentWidget(p);
        if (m_tabs) m_tabs->setCurrentIndex(i);
        if (m_mode == Mode::Wizard) setWindowTitle(p->caption());
        if (p->on_set_active()) {
            if (m_active == i) emit page_activated(i);
            return true;
        }
        if (m_active != i) return true; // the page moved the sheet elsewhere
    }
    // Running off either end returns false, with the last page tried left as the active one.
    return false;
}

void PropertySheet::next() {
    PropertyPage* p = active_page();
    if (!p) return;
    WizardMove m = p->on_wizard_next();
    if (m.kind == WizardMove::Stay) return;
    // Next on the last page gives an index past the end, so activate tries nothing and the sheet
    // stays where it is.
    activate(m.kind == WizardMove::GoTo ? m.page : m_active + 1, 1);
}

void PropertySheet::back() {
    PropertyPage* p = active_page();
    if (!p) return;
    WizardMove m = p->on_wizard_back();
    if (m.kind == WizardMove::Stay) return;
    activate(m.kind == WizardMove::GoTo ? m.page : m_active - 1, -1);
}

void PropertySheet::ok() {
    // A refused validation stops OK before any page applies; a refused apply leaves the pages
    // before it already applied.
    for (PropertyPage* p : m_pages)
        if (p->created() && !p->on_validate()) return;
    for (PropertyPage* p : m_pages)
        if (p->created() && !p->on_apply()) return;
    QDialog::done(QDialog::Accepted);
}

bool PropertySheet::cancel() {
    // A second call made while on_query_cancel is still deciding returns false at once.
    if (m_in_cancel) return false;
    m_in_cancel = true;
    PropertyPage* p = active_page();
    bool go = !p || p->on_query_cancel();
    m_in_cancel = false;
    if (!go) return false;
    for (PropertyPage* page : m_pages)
        if (page->created()) page->on_cancel();
    QDialog::done(QDialog::Rejected);
    return true;
}

void PropertySheet::press_button(Button id) {
    switch (id) {
    case Ok:
        ok();
        break;
    case Cancel:
        cancel();
        break;
    case Finish:
        // Finish closes with result 3 without asking any page.
        QDialog::done(Finish);
        break;
    case Back:
        back();
        break;
    case Next:
        next();
        break;
    }
}

void PropertySheet::reject() {
    cancel();
}

void PropertySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    keep_on_screen();
}

void PropertySheet::keep_on_screen() {
    QScreen* s = screen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    // The window manager's frame, once there is one, counts too.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    // room is the available area less the frame: a 1920 pixel wide area with 8 pixel side frames
    // leaves 1904 for the inner window.
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QSize room = area.size().shrunkBy(frame);
    if (inner.width() > room.width() || inner.height() > room.height()) resize(inner.size().boundedTo(room));
    QRect now = frameGeometry();
    QPoint at = now.topLeft();
    // With the area's x running from 0 to 1919 and a 600 wide frame at x 1500, x becomes 1320; a
    // frame wider than the area stays at the area's left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - now.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - now.height())));
    if (at != now.topLeft()) move(at);
}

void PropertySheet::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    if (m_mode == Mode::Normal && page_count() > 1 && (event->modifiers() & Qt::ControlModifier)) {
        switch (event->key()) {
        case Qt::Key_Tab:
            step = (event->modifiers() & Qt::ShiftModifier) ? -1 : 1;
            break;
        case Qt::Key_Backtab:
        case Qt::Key_PageUp:
            step = -1;
            break;
        case Qt::Key_PageDown:
            step = 1;
            break;
        default:
            break;
        }
    }
    if (step == 0) {
        QDialog::keyPressEvent(event);
        return;
    }
    // From the last page on to the first, and from the first back to the last.
    activate((m_active + step + page_count()) % page_count(), step);
    event->accept();
}

void PropertySheet::closeEvent(QCloseEvent* event) {
    // The close button is Cancel; the sheet closes only when Cancel did.
    if (isVisible() && !cancel()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace plat::ui
