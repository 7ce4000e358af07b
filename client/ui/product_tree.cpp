/*
 * Shows products, their updates and files as a one-column tree whose items keep a check state, an
 * image index and a product/update/file position in custom data roles of column 0. Each item's
 * icon is a 32×16 pixmap, redrawn whenever the state changes, with the state image on the left and
 * the item image on the right, both taken from the strips SetImages stored. Toggle flips checked
 * and unchecked: a child's change recounts its parent, while a top-level item pushes its new state
 * to each child that has one, and stateToggled is emitted afterwards. A left click inside the
 * state image or the space key toggles, printable keys are swallowed, and a tool tip with the
 * whole text appears only over items whose text is cut.
 */
#include "client/ui/product_tree.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "client/ui/fitted_label.h"

namespace klc {
namespace {

// Roles start above Qt::UserRole so they do not collide with Qt's own item roles.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kProductRole = Qt::UserRole + 3;
constexpr int kUpdateRole = Qt::UserRole + 4;
constexpr int kFileRole = Qt::UserRole + 5;

} // namespace

CProductTree::CProductTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    // The state image and the item image side by side.
    setIconSize(QSize(32, 16));
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void CProductTree::SetImages(plat::ui::ImageStrip states, plat::ui::ImageStrip items) {
    m_states = std::move(states);
    m_items = std::move(items);
}

QTreeWidgetItem* CProductTree::AddItem(QTreeWidgetItem* parent, const QString& text, int image, int state,
                                       TreePosition pos) {
    // A null parent makes a top-level item of the tree itself.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setData(0, kStateRole, state);
    item->setData(0, kImageRole, image);
    item->setData(0, kProductRole, pos.product);
    item->setData(0, kUpdateRole, pos.update);
    item->setData(0, kFileRole, pos.file);
    // The icon is composed at once, so the item never shows without its images.
    Redraw(item);
    return item;
}

int CProductTree::State(const QTreeWidgetItem* item) {
    // A null item reads as STATE_NONE; an item without stored state also reads as 0, which is
    // STATE_NONE.
    return item ? item->data(0, kStateRole).toInt() : STATE_NONE;
}

int CProductTree::Image(const QTreeWidgetItem* item) {
    return item ? item->data(0, kImageRole).toInt() : -1;
}

TreePosition CProductTree::Position(const QTreeWidgetItem* item) {
    // A null item gives the default position {-1, -1, -1}.
    if (!item) return {};
    return {item->data(0, kProductRole).toInt(), item->data(0, kUpdateRole).toInt(),
            item->data(0, kFileRole).toInt()};
}

void CProductTree::SetState(QTreeWidgetItem* item, int state) {
    item->setData(0, kStateRole, state);
    Redraw(item);
}

void CProductTree::Redraw(QTreeWidgetItem* item) {
    // Transparent background, so an item with STATE_NONE keeps an empty 16-pixel gap and its item
    // image stays aligned with the others at x 16.
    QPixmap both(32, 16);
    both.fill(Qt::transparent);
    QPainter p(&both);
    int state = State(item);
    if (state != STATE_NONE) p.drawPixmap(0, 0, m_states.frame(state));
    p.drawPixmap(16, 0, m_items.frame(Image(item)));
    p.end();
    item->setIcon(0, QIcon(both));
}

void CProductTree::UpdateParentState(QTreeWidgetItem* parent) {
    if (!parent) return;
    int checked = 0;
    int unchecked = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
        int s = State(parent->child(i));
        // A partial child counts as unchecked, and STATE_NONE children count in neither tally:
        // checked plus partial gives partial, all checked gives checked, and no counted child at
        // all gives unchecked.
        if (s == STATE_CHECKED) ++checked;
        if (s == STATE_UNCHECKED || s == STATE_PARTIAL) ++unchecked;
    }
    SetState(parent, checked && unchecked ? STATE_PARTIAL : checked ? STATE_CHECKED : STATE_UNCHECKED);
}

void CProductTree::Toggle(QTreeWidgetItem* item) {
    int state = State(item);
    if (!item || state == STATE_NONE) return;
    // Both checked and partial go to unchecked; only unchecked goes to checked.
    int next = state == STATE_UNCHECKED ? STATE_CHECKED : STATE_UNCHECKED;
    SetState(item, next);
    // Only the direct parent is recounted, and a top-level item reaches only its direct children.
    if (item->parent()) {
        UpdateParentState(item->parent());
    } else {
        for (int i = 0; i < item->childCount(); ++i)
            if (State(item->child(i)) != STATE_NONE) SetState(item->child(i), next);
    }
    // Emitted after all states and icons are set, so receivers see the final tree.
    emit stateToggled(item);
}

QStyleOptionViewItem CProductTree::ItemOption(QTreeWidgetItem* item) const {
    QStyleOptionViewItem opt;
    // The option carries the same icon, text and decoration size the view paints with, so
    // subElementRect returns the positions actually drawn.
    initViewItemOption(&opt);
    opt.rect = visualItemRect(item);
    opt.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    opt.decorationSize = iconSize();
    opt.icon = item->icon(0);
    opt.text = item->text(0);
    opt.textElideMode = textElideMode();
    return opt;
}

QRect CProductTree::StateImageRect(QTreeWidgetItem* item) const {
    // An item the view does not show has an invalid rect; the empty result contains no point, so
    // clicks pass on to the base class.
    if (!visualItemRect(item).isValid()) return {};
    QStyleOptionViewItem opt = ItemOption(item);
    QRect deco = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, this);
    // The state image is the left 16 pixels of the 32-wide decoration, centred vertically: a
    // decoration 20 pixels high puts it at top + 2.
    return QRect(deco.left(), deco.top() + (deco.height() - 16) / 2, 16, 16);
}

bool CProductTree::IsTextCut(QTreeWidgetItem* item) const {
    if (!item || !visualItemRect(item).isValid()) return false;
    QStyleOptionViewItem opt = ItemOption(item);
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    // The style draws the text inside a margin on either side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // E.g. a text of 210 pixels in a 212-pixel rect with a margin of 2 on either side has 208
    // pixels of room and counts as cut.
    return opt.fontMetrics.horizontalAdvance(opt.text) > text.width() - 2 * margin;
}

void CProductTree::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Only a left press inside the state image toggles; it makes the item current itself and
    // returns, so the base class does not also handle the press.
    if (item && event->button() == Qt::LeftButton &&
        StateImageRect(item).contains(event->position().toPoint())) {
        setCurrentItem(item);
        Toggle(item);
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

bool CProductTree::viewportEvent(QEvent* event) {
    // Every event other than a tool tip goes to the base class unchanged.
    if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = itemAt(help->pos());
    // A tip over an uncut item is hidden, so a tip from a cut item does not linger; the event is
    // consumed either way.
    if (IsTextCut(item))
        QToolTip::showText(help->globalPos(), WholeTextTip(item->text(0)), viewport(), visualItemRect(item));
    else
        QToolTip::hideText();
    return true;
}

void CProductTree::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        // Toggle returns at once when there is no current item.
        Toggle(currentItem());
        return;
    }
    // Typing letters selects nothing here: character input is swallowed.
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) return;
    // Navigation and other non-printing keys keep the usual behaviour.
    QTreeWidget::keyPressEvent(event);
}

} // namespace klc
