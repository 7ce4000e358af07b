#include "platform/ui/option_tab_stops.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace plat::ui {
namespace {

bool can_take_focus(const QAbstractButton* b) {
    return b->isEnabled() && b->isVisibleTo(b->parentWidget());
}

// Watches one option, and places its group's tab stop whenever what decides
// it may have changed. It lives as long as the option.
class OptionKeeper : public QObject {
  public:
    OptionKeeper(QAbstractButton* option, std::function<OptionGroup()> group_of)
        : QObject(option), m_group_of(std::move(group_of)) {
        setObjectName(QStringLiteral("plat_option_keeper"));
        option->installEventFilter(this);
        connect(option, &QAbstractButton::toggled, this, [this] { place_option_tab_stop(m_group_of()); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::EnabledChange:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        // While an option has the focus, Qt keeps the tab stop on it (the
        // arrow keys may have moved it off the one that is on); once the
        // focus leaves it, the stop goes back to the one that is on.
        case QEvent::FocusOut:
            place_option_tab_stop(m_group_of());
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<OptionGroup()> m_group_of;
};

bool kept(const QAbstractButton* option) {
    return option->findChild<QObject*>(QStringLiteral("plat_option_keeper"), Qt::FindDirectChildrenOnly);
}

// The group Qt gives the button: its button group, or its parent's other
// exclusive buttons that are in none.
OptionGroup qt_group_of(QAbstractButton* b) {
    if (QButtonGroup* g = b->group()) {
        const QList<QAbstractButton*> buttons = g->buttons();
        return g->exclusive() ? OptionGroup(buttons.begin(), buttons.end()) : OptionGroup{b};
    }
    if (!b->autoExclusive() || !b->parentWidget()) return {b};
    OptionGroup group;
    for (QObject* child : b->parentWidget()->children())
        if (auto* s = qobject_cast<QAbstractButton*>(child);
            s && s->isCheckable() && s->autoExclusive() && !s->group())
            group.push_back(s);
    return group;
}

} // namespace

void place_option_tab_stop(const OptionGroup& group) {
    if (group.empty()) return;
    auto on = std::find_if(group.begin(), group.end(), [](QAbstractButton* b) { return b->isChecked(); });
    QAbstractButton* stop = nullptr;
    if (on != group.end() && can_take_focus(*on))
        stop = *on;
    else if (auto first = std::find_if(group.begin(), group.end(), can_take_focus); first != group.end())
        stop = *first;
    else
        // None can take the focus now: the stop waits on the one that is on.
        stop = on != group.end() ? *on : group.front();
    for (QAbstractButton* b : group) {
        const int policy = b->focusPolicy();
        if (policy == Qt::NoFocus) continue;
        b->setFocusPolicy(
            static_cast<Qt::FocusPolicy>(b == stop ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
    }
}

void keep_option_tab_stop(QAbstractButton* option, std::function<OptionGroup()> group_of) {
    if (!option || kept(option)) return;
    new OptionKeeper(option, group_of);
    place_option_tab_stop(group_of());
}

void keep_option_tab_stops(QWidget* root) {
    if (!root) return;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isCheckable() || kept(b)) continue;
        const bool exclusive = b->group() ? b->group()->exclusive() : b->autoExclusive();
        if (exclusive) keep_option_tab_stop(b, [b] { return qt_group_of(b); });
    }
}

} // namespace plat::ui
