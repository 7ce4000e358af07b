#pragma once
// Tab into a group of options lands on the option that is on, so that Space
// there changes nothing; with none on (or the one on disabled or hidden), on
// the group's first option that can take the focus. The arrow keys still
// move inside the group. Qt on its own moves a group's tab stop only when
// one of its options gets the focus, so a group entered for the first time
// is entered at its first option, whichever is on.
#include <functional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace plat::ui {

// The options of one group, in the group's order.
using OptionGroup = std::vector<QAbstractButton*>;

// Gives the group's tab stop to the option that is on. The one rule every
// kind of option group follows.
void place_option_tab_stop(const OptionGroup& group);

// Keeps the tab stop of the group `option` belongs to in place from now on:
// as the option is turned on or off, enabled, disabled, shown or hidden, and
// as the focus leaves it. `group_of` gives the group as it is at that moment
// (the option among them).
void keep_option_tab_stop(QAbstractButton* option, std::function<OptionGroup()> group_of);

// Does that for every exclusive group of checkable buttons below `root`, as
// Qt groups them: a button group, or the exclusive buttons of one parent.
// Buttons already kept are left as they are, so calling it again after more
// controls were made is safe.
void keep_option_tab_stops(QWidget* root);

} // namespace plat::ui
