/*
 * Builds the form's controls on Qt widgets and turns the widgets' signals and events into the
 * form's events (Click, Change, KeyDown, KeyPress, TabClick, MouseDown, MouseMove, MouseUp).
 * Control owns one widget, keeps its geometry in twips and converts it to pixels only when placing
 * the widget. Each kind's constructor wraps its widget and attaches event filters and signal
 * handlers, all parented to that widget so they are deleted with it. A property set on every
 * control's widget marks it as a control, so mouse routing and option grouping can tell controls
 * apart from inner Qt widgets. Changes made from code raise the same events as a person's, and
 * each kind takes care to raise them once: ListBox mutes Qt's signal with a depth counter, and
 * option and ribbon buttons find their group through the form's control list.
 */
#include "platform/forms/controls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/forms/form.h"
#include "platform/ui/option_tab_stops.h"
#include "platform/ui/virtual_keys.h"

namespace plat::forms {

namespace {

// Q and S convert between std::string and QString; fromStdString and toStdString both read and
// write the std::string as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// For example 0x0000FF gives pure red and 0xFF0000 pure blue; bits above the third byte are
// ignored.
QColor Rgb(uint32_t rgb) {
    // Colours are stored the platform's way: red in the low byte.
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

} // namespace

// Kinds whose widget has no click of its own: a left press and release
// inside the control is a Click.
class ClickFilter : public QObject {
  public:
    // Parenting the filter to the widget ties its lifetime to the widget's, so nothing deletes it
    // explicitly.
    ClickFilter(QWidget* w, std::function<void()> fire) : QObject(w), m_fire(std::move(fire)) {
        w->installEventFilter(this);
    }

  protected:
    // Only watches: it returns false for every event, so the widget still gets its presses and
    // releases. A release counts only after a left press this filter saw, and m_pressed is cleared
    // on any left release, so pressing inside, dragging out and releasing outside fires nothing,
    // and a later release alone fires nothing either.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_pressed = true;
        else if (event->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_pressed) {
            m_pressed = false;
            // The release position is in the widget's own coordinates, so it is tested against
            // rect(), which starts at 0,0.
            if (w->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) m_fire();
        }
        return false;
    }

  private:
    std::function<void()> m_fire;
    bool m_pressed{false};
};

// Hands the unmodified keys pressed in a widget to a handler, which answers
// whether it took them.
class PlainKeys : public QObject {
  public:
    PlainKeys(QWidget* w, std::function<bool(int)> handle) : QObject(w), m_handle(std::move(handle)) {
        w->installEventFilter(this);
    }

  protected:
    // A true from the handler consumes the key, so the widget never sees it; keys held with Ctrl,
    // Alt or Shift always go to the widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) return false;
        return m_handle(key->key());
    }

  private:
    std::function<bool(int)> m_handle;
};

namespace {

// Left 1, right 2, middle 4; left and right held together gives 3.
int32_t ButtonBits(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

// Shift 1, Ctrl 2, Alt 4; Ctrl+Shift gives 3.
int32_t ShiftBits(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
           (m & Qt::AltModifier ? 4 : 0);
}

// Dynamic property put on every control's widget and tested by MouseWatcher and
// OptionWidgetsBeside.
constexpr const char* kControlProperty = "kl_form_control";

class MouseWatcher : public QObject {
  public:
    MouseWatcher(QWidget* w, MouseSink sink) : QObject(w), m_widget(w), m_sink(std::move(sink)) {
        w->installEventFilter(this);
        // A scroll area receives its mouse events on the viewport rather than on itself, so the
        // viewport is watched too.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        int32_t kind;
        switch (event->type()) {
        // A double click is reported as another press, so a second MouseDown follows the first
        // one.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            kind = 0;
            break;
        case QEvent::MouseMove:
            kind = 1;
            break;
        case QEvent::MouseButtonRelease:
            kind = 2;
            break;
        default:
            return false;
        }
        auto* me = static_cast<QMouseEvent*>(event);
        // Positions are the control's, also when the viewport reported them.
        const QPoint at = static_cast<QWidget*>(watched)->mapTo(m_widget, me->position().toPoint());
        // A press a child control ignored travels up to its container; it
        // belongs to the child alone.
        for (QWidget* w = m_widget->childAt(at); w && w != m_widget; w = w->parentWidget())
            if (w->property(kControlProperty).toBool()) return false;
        // A move reports every button held, a press or release only the button that changed;
        // dragging with the left button held reports 1 on each move.
        const int32_t button = kind == 1 ? ButtonBits(me->buttons()) : ButtonBits(me->button());
        // A position x pixels from the control's left edge is reported as x times kTwipsPerPixel
        // twips.
        m_sink(kind, button, ShiftBits(me->modifiers()), PixelsToTwips(at.x()), PixelsToTwips(at.y()));
        // Returns false so the widget still handles the mouse itself.
        return false;
    }

  private:
    QWidget* m_widget;
    MouseSink m_sink;
};

} // namespace

// The watcher is parented to the widget and so lives exactly as long as it, together with the sink
// it holds.
void WatchMouse(QWidget* widget, MouseSink sink) {
    new MouseWatcher(widget, std::move(sink));
}

// Rounds to the nearest pixel, halves away from zero, so pixels to twips and back returns the same
// pixels, but twips to pixels and back returns a multiple of kTwipsPerPixel.
int32_t TwipsToPixels(int32_t twips) {
    return static_cast<int32_t>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

int32_t PixelsToTwips(int32_t pixels) {
    return pixels * kTwipsPerPixel;
}

// ---------------------------------------------------------------- Control

Control::Control(Form& form, ControlKind kind, std::string name, int32_t index, QWidget* widget)
    : m_form(form), m_kind(kind), m_name(std::move(name)), m_index(index), m_widget(widget) {
    widget->setObjectName(Q(m_name));
    widget->setProperty(kControlProperty, true);
    // A child widget created after its parent is shown stays hidden until shown explicitly.
    widget->show();
    // The handler is looked up when the event happens, so a handler set after construction still
    // gets events, and an unset one drops them. The index passed is the control's array index.
    WatchMouse(widget, [this](int32_t kind, int32_t button, int32_t shift, int32_t x, int32_t y) {
        const MouseEvent& e = kind == 0 ? MouseDown : kind == 1 ? MouseMove : MouseUp;
        if (e) e(m_index, button, shift, x, y);
    });
}

// Deleting the widget also deletes every filter and watcher parented to it; when m_widget reads
// null the delete does nothing.
Control::~Control() {
    delete m_widget.data();
}

// Left and top may be negative, placing the control past its parent's edge; negative sizes become
// 0. The twip values are kept as given, even when no widget is left.
void Control::Move(int32_t left, int32_t top, int32_t width, int32_t height) {
    m_left = left;
    m_top = top;
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    if (m_widget)
        m_widget->setGeometry(TwipsToPixels(m_left), TwipsToPixels(m_top), TwipsToPixels(m_width),
                              TwipsToPixels(m_height));
}

// m_visible holds what was asked for; the widget's isVisible would also read false while a parent
// is hidden.
void Control::SetVisible(bool on) {
    m_visible = on;
    if (m_widget) m_widget->setVisible(on);
}

void Control::SetEnabled(bool on) {
    m_enabled = on;
    if (m_widget) m_widget->setEnabled(on);
}

// The tool tip is kept only in the widget, so without one it reads empty and a new one is dropped.
std::string Control::ToolTipText() const {
    return m_widget ? S(m_widget->toolTip()) : std::string();
}

void Control::SetToolTipText(const std::string& text) {
    if (m_widget) m_widget->setToolTip(Q(text));
}

// 0 brings the control to the front of its siblings; any other value sends it to the back.
void Control::ZOrder(int32_t position) {
    if (!m_widget) return;
    if (position == 0)
        m_widget->raise();
    else
        m_widget->lower();
}

bool Control::IsAbove(const Control& other) const {
    // False when either widget is gone or the two have different parents, so of two unrelated
    // controls neither is above the other.
    if (!m_widget || !other.m_widget || m_widget->parent() != other.m_widget->parent()) return false;
    // Siblings are stacked in the order of their parent's child list.
    const auto& order = m_widget->parentWidget()->children();
    // raise and lower move a widget to the end or the start of its parent's children(), so the
    // higher index is drawn later, over the other.
    return order.indexOf(m_widget.data()) > order.indexOf(other.m_widget.data());
}

void Control::SetFocus() {
    if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
}

// The one way a Click reaches the form's handler; each kind routes its own clicks here, whether
// they come from a person or from code.
void Control::FireClick() {
    if (Click) Click(m_index);
}

// ---------------------------------------------------------------- Label

Label::Label(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::Label, std::move(name), index, new QLabel(parent)),
      m_label(static_cast<QLabel*>(widget())) {
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Word wrap lets a caption wider than the label flow onto further lines instead of being cut
    // off.
    m_label->setWordWrap(true);
    // QLabel has no click signal; the filter turns a left press and release inside it into Click.
    new ClickFilter(widget(), [this] { FireClick(); });
}

std::string Label::Caption() const {
    return S(m_label->text());
}
void Label::SetCaption(const std::string& text) {
    m_label->setText(Q(text));
}

// 1 right, 2 centre, anything else left; the text always stays at the top.
void Label::SetAlignment(int32_t alignment) {
    Qt::Alignment h = alignment == 1 ? Qt::AlignRight : alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    m_label->setAlignment(h | Qt::AlignTop);
}

// ---------------------------------------------------------------- TextBox

namespace {

// Gives a TextBox's KeyDown, then its KeyPress handler, each key pressed in its line edit before
// the edit itself sees it.
class KeyFilter : public QObject {
  public:
    KeyFilter(TextBox& box) : QObject(box.line_edit()), m_box(box) {
        box.line_edit()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        // A key with no virtual-key code (0) skips KeyDown and goes straight to KeyPress.
        const int32_t vk = plat::ui::VirtualKeyFromQt(ke->key());
        if (vk && m_box.KeyDown) {
            int16_t code = static_cast<int16_t>(vk);
            m_box.KeyDown(m_box.Index(), code, plat::ui::ShiftMask(ke->modifiers()));
            // The code was non-zero before the call, so 0 here means the handler cleared it: the
            // key is eaten, and neither KeyPress nor the edit sees it.
            if (code == 0) return true;
        }
        if (!m_box.KeyPress) return false;
        int16_t ascii = 0;
        // Enter, Backspace and Escape are given 13, 8 and 27; other keys count only when they type
        // a printable character, passed as its UTF-16 code unit. Arrows, function keys and the
        // like stay 0 and go to the edit untouched.
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            ascii = 13;
        else if (ke->key() == Qt::Key_Backspace)
            ascii = 8;
        else if (ke->key() == Qt::Key_Escape)
            ascii = 27;
        else if (!ke->text().isEmpty() && ke->text().at(0).isPrint())
            ascii = static_cast<int16_t>(ke->text().at(0).unicode());
        if (ascii == 0) return false;
        const int16_t typed = ascii;
        m_box.KeyPress(m_box.Index(), ascii);
        // An unchanged character goes to the edit as usual. A changed one replaces the keystroke:
        // a printable value (32 or more) is inserted instead, a lower one, 0 included, only eats
        // the key. Turning 'a' (97) into 'A' (65) inserts A; setting it to 0 cancels the
        // keystroke.
        if (ascii == typed) return false;
        if (ascii >= 32) m_box.line_edit()->insert(QString(QChar(static_cast<char16_t>(ascii))));
        return true;
    }

  private:
    TextBox& m_box;
};

} // namespace

TextBox::TextBox(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::TextBox, std::move(name), index, new QLineEdit(parent)),
      m_edit(static_cast<QLineEdit*>(widget())) {
    // textEdited comes only from a person's typing, never from setText, so SetText raises Change
    // itself.
    QObject::connect(m_edit, &QLineEdit::textEdited, m_edit, [this] {
        if (Change) Change(Index());
    });
    new KeyFilter(*this);
}

std::string TextBox::Text() const {
    return S(m_edit->text());
}

void TextBox::SetText(const std::string& text) {
    const QString q = Q(text);
    // Rewriting the same text would move the caret to the end.
    if (m_edit->text() != q) m_edit->setText(q);
    // Change fires on every SetText, also when the text was the same and the edit was left alone.
    if (Change) Change(Index());
}

bool TextBox::Locked() const {
    return m_edit->isReadOnly();
}
void TextBox::SetLocked(bool on) {
    m_edit->setReadOnly(on);
}
int32_t TextBox::MaxLength() const {
    // 32767 stands for no limit: SetMaxLength stores 0 or a negative length as 32767 and MaxLength
    // reads it back as 0.
    return m_edit->maxLength() >= 32767 ? 0 : m_edit->maxLength();
}
void TextBox::SetMaxLength(int32_t length) {
    m_edit->setMaxLength(length <= 0 ? 32767 : length);
}

// ---------------------------------------------------------------- ComboBox

ComboBox::ComboBox(Form& form, std::string name, int32_t index, QWidget* parent, int32_t style)
    : ListControl(form, ControlKind::ComboBox, std::move(name), index, new QComboBox(parent)),
      m_combo(static_cast<QComboBox*>(widget())) {
    // Style 0 is a typing combo; any other style only picks from its list.
    m_combo->setEditable(style == 0);
    // Without NoInsert, Enter in the typing field would add the typed text to the list as a new
    // entry.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // activated comes only from a person, even when the entry picked was already current, so such
    // a pick still fires Click; SetListIndex fires its own Click.
    QObject::connect(m_combo, &QComboBox::activated, m_combo, [this](int) {
        // A person picking from the list: the text changes too.
        if (m_combo->isEditable() && Change) Change(Index());
        FireClick();
    });
    // Only a typing combo has a line edit; typing in it raises Change but no Click.
    if (m_combo->isEditable())
        QObject::connect(m_combo->lineEdit(), &QLineEdit::textEdited, m_combo, [this] {
            if (Change) Change(Index());
        });
}

int32_t ComboBox::ListCount() const {
    return m_combo->count();
}

std::string ComboBox::List(int32_t i) const {
    // An index with no entry reads as an empty string.
    return i >= 0 && i < m_combo->count() ? S(m_combo->itemText(i)) : std::string();
}

int32_t ComboBox::ListIndex() const {
    return m_combo->currentIndex();
}

void ComboBox::SetListIndex(int32_t i) {
    // -1 clears the choice; an index out of range or already current does nothing and fires no
    // Click.
    if (i < -1 || i >= m_combo->count()) return;
    if (i == m_combo->currentIndex()) return;
    m_combo->setCurrentIndex(i);
    FireClick();
}

int32_t ComboBox::AddItem(const std::string& text, int32_t at) {
    const int before = m_combo->currentIndex();
    const QString typed = m_combo->currentText();
    // An out-of-range position appends: with 3 entries, at 7 or -1 both insert at 3.
    const int pos = at < 0 || at > m_combo->count() ? m_combo->count() : at;
    m_combo->insertItem(pos, Q(text));
    // Qt selects the first entry of an empty list; the list stays unselected
    // and a typing combo keeps what was typed.
    if (before < 0 && m_combo->currentIndex() >= 0) {
        m_combo->setCurrentIndex(-1);
        if (m_combo->isEditable()) m_combo->setEditText(typed);
    }
    // m_new_index records where the last entry went; Clear resets it to -1.
    m_new_index = pos;
    return pos;
}

void ComboBox::RemoveItem(int32_t i) {
    if (i >= 0 && i < m_combo->count()) m_combo->removeItem(i);
}

void ComboBox::Clear() {
    m_combo->clear();
    m_new_index = -1;
}

int32_t ComboBox::ItemData(int32_t i) const {
    // An index with no entry yields an empty QVariant, which reads as 0.
    return m_combo->itemData(i).toInt();
}
void ComboBox::SetItemData(int32_t i, int32_t value) {
    m_combo->setItemData(i, value);
}
std::string ComboBox::Text() const {
    return S(m_combo->currentText());
}

void ComboBox::SetText(const std::string& text) {
    const QString q = Q(text);
    if (m_combo->isEditable()) {
        if (m_combo->currentText() != q) m_combo->setEditText(q);
        // As in TextBox, Change fires even when the text was already there.
        if (Change) Change(Index());
    } else {
        // A drop-down list takes only one of its entries.
        const int i = m_combo->findText(q, Qt::MatchFixedString);
        if (i >= 0) SetListIndex(i);
    }
}

// ---------------------------------------------------------------- ListBox

ListBox::ListBox(Form& form, std::string name, int32_t index, QWidget* parent)
    : ListControl(form, ControlKind::ListBox, std::move(name), index, new QListWidget(parent)),
      m_list(static_cast<QListWidget*>(widget())) {
    // One row at most is selected, and the selected row is the current row that ListIndex reports.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The mouse and the keys both move the current row; code does too, but
    // then fires Click itself (or nothing, for Clear and AddItem).
    QObject::connect(m_list, &QListWidget::currentRowChanged, m_list, [this](int) {
        // A counter rather than a flag, so that changes nested inside one another stay muted until
        // the outermost one has finished.
        if (m_code_depth == 0) FireClick();
    });
}

int32_t ListBox::ListCount() const {
    return m_list->count();
}

std::string ListBox::List(int32_t i) const {
    auto* item = m_list->item(i);
    return item ? S(item->text()) : std::string();
}

int32_t ListBox::ListIndex() const {
    return m_list->currentRow();
}

void ListBox::SetListIndex(int32_t i) {
    // -1 clears the current row; an index out of range or already current does nothing and fires
    // no Click.
    if (i < -1 || i >= m_list->count() || i == m_list->currentRow()) return;
    ++m_code_depth;
    if (i < 0)
        m_list->setCurrentRow(-1, QItemSelectionModel::Clear);
    else
        m_list->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
    --m_code_depth;
    // Qt's signal is muted while the row moves and Click is fired here, so it fires exactly once,
    // whether or not Qt emitted currentRowChanged.
    FireClick();
}

int32_t ListBox::AddItem(const std::string& text, int32_t at) {
    // Any change of the current row Qt makes while inserting fires no Click.
    ++m_code_depth;
    const int pos = at < 0 || at > m_list->count() ? m_list->count() : at;
    m_list->insertItem(pos, Q(text));
    --m_code_depth;
    m_new_index = pos;
    return pos;
}

void ListBox::RemoveItem(int32_t i) {
    ++m_code_depth;
    // takeItem returns null for an index with no item, and deleting null does nothing, so a bad
    // index is ignored; the current row moving with the removal fires no Click.
    delete m_list->takeItem(i);
    --m_code_depth;
}

void ListBox::Clear() {
    ++m_code_depth;
    m_list->clear();
    --m_code_depth;
    m_new_index = -1;
}

int32_t ListBox::ItemData(int32_t i) const {
    auto* item = m_list->item(i);
    // Item data lives under Qt::UserRole; an index with no item reads 0.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void ListBox::SetItemData(int32_t i, int32_t value) {
    if (auto* item = m_list->item(i)) item->setData(Qt::UserRole, value);
}

// ---------------------------------------------------------------- CheckBox

CheckBox::CheckBox(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::CheckBox, std::move(name), index, new QCheckBox(parent)),
      m_check(static_cast<QCheckBox*>(widget())) {
    // clicked comes only from a person. The click's checked argument is forced onto the box, so a
    // click on a grayed (2) box lands on checked or unchecked, never on grayed again.
    QObject::connect(m_check, &QCheckBox::clicked, m_check, [this](bool checked) {
        // A person's click cycles checked/unchecked only, never to grayed.
        const int32_t value = checked ? 1 : 0;
        m_check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        // m_value, not the widget, decides whether Click fires; going from 2 to 0 or 1 is a change
        // and fires.
        if (value == m_value) return;
        m_value = value;
        FireClick();
    });
}

void CheckBox::SetValue(int32_t value) {
    // Only 0, 1 and 2 are taken; a new value fires Click just as a person's click does.
    if (value < 0 || value > 2 || value == m_value) return;
    m_value = value;
    m_check->setCheckState(value == 0 ? Qt::Unchecked : value == 1 ? Qt::Checked : Qt::PartiallyChecked);
    FireClick();
}

std::string CheckBox::Caption() const {
    return S(m_check->text());
}
void CheckBox::SetCaption(const std::string& text) {
    m_check->setText(Q(text));
}

// ---------------------------------------------------------------- OptionButton

namespace {

// The option buttons of `radio`'s container, found through the widgets
// alone: the group's tab stop is placed while controls come and go, when the
// form's list of them may be half made or half torn down.
plat::ui::OptionGroup OptionWidgetsBeside(const QWidget* radio) {
    plat::ui::OptionGroup group;
    if (!radio->parentWidget()) return group;
    // Only radio buttons marked as controls count, so a radio button that is part of some other
    // widget is left out.
    for (QObject* child : radio->parentWidget()->children())
        if (auto* b = qobject_cast<QRadioButton*>(child); b && b->property(kControlProperty).toBool())
            group.push_back(b);
    return group;
}

} // namespace

OptionButton::OptionButton(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::OptionButton, std::move(name), index, new QRadioButton(parent)),
      m_radio(static_cast<QRadioButton*>(widget())) {
    // The group is ours: Qt's would refuse to turn the last one off.
    m_radio->setAutoExclusive(false);
    QObject::connect(m_radio, &QRadioButton::clicked, m_radio, [this] {
        // Clicking the one already on leaves it on and fires nothing.
        if (m_value) {
            // With auto-exclusivity off, Qt has just unchecked the button; this puts the check
            // back.
            m_radio->setChecked(true);
            return;
        }
        SetValue(true);
    });
    // The arrow keys move along the buttons of the group, choosing each.
    new PlainKeys(m_radio, [this](int key) {
        // Down and Right step forward, Up and Left back; any other key goes on to the button.
        const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                         : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                                     : 0;
        if (step == 0) return false;
        // Hidden and disabled buttons are stepped over.
        std::vector<OptionButton*> group;
        for (OptionButton* b : Group()) {
            QWidget* w = b->widget();
            // This button always stays in the list so that its own position can be found, even
            // while it is hidden or disabled.
            if (b == this || (w->isVisibleTo(w->parentWidget()) && w->isEnabled())) group.push_back(b);
        }
        const auto at = std::find(group.begin(), group.end(), this) - group.begin();
        const auto n = static_cast<std::ptrdiff_t>(group.size());
        // The double modulo wraps both ways: with 4 buttons, stepping back from index 0 gives ((0
        // - 1) % 4 + 4) % 4 = 3, the last, and stepping on from 3 gives 0.
        OptionButton* next = group[size_t(((at + step) % n + n) % n)];
        next->m_radio->setFocus(Qt::TabFocusReason);
        next->SetValue(true);
        return true;
    });
    // Tab into the group lands on the button that is on; the others are no
    // tab stops.
    QRadioButton* radio = m_radio;
    // The group is looked up again from the widgets on every call instead of being kept here.
    plat::ui::keep_option_tab_stop(radio, [radio] { return OptionWidgetsBeside(radio); });
}

// Sets the state without firing Click or touching any other button; SetValue turns the other
// buttons off through it so that only the chosen one fires.
void OptionButton::apply(bool on) {
    m_value = on;
    m_radio->setChecked(on);
}

// Turning a button off touches no other and fires nothing; turning on one already on does nothing.
// Otherwise every other button in the group goes off first, then this one comes on, then one Click
// fires.
void OptionButton::SetValue(bool on) {
    if (!on) {
        apply(false);
        return;
    }
    if (m_value) return;
    for (OptionButton* b : Group())
        if (b != this) b->apply(false);
    apply(true);
    FireClick();
}

std::vector<OptionButton*> OptionButton::Group() {
    // The buttons of one container are one group, in the form's order.
    std::vector<OptionButton*> group;
    // Controls without a widget are left out; the group includes this button itself.
    for (Control* c : form().Controls())
        if (c->kind() == ControlKind::OptionButton && c->widget() &&
            c->widget()->parent() == widget()->parent())
            group.push_back(static_cast<OptionButton*>(c));
    return group;
}

std::string OptionButton::Caption() const {
    return S(m_radio->text());
}
void OptionButton::SetCaption(const std::string& text) {
    m_radio->setText(Q(text));
}

// ---------------------------------------------------------------- Frame, Panel

Frame::Frame(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::Frame, std::move(name), index, new QGroupBox(parent)),
      m_box(static_cast<QGroupBox*>(widget())) {
    // QGroupBox has no click signal, so the filter turns a left press and release inside it into
    // Click.
    new ClickFilter(widget(), [this] { FireClick(); });
}

std::string Frame::Caption() const {
    return S(m_box->title());
}
void Frame::SetCaption(const std::string& text) {
    m_box->setTitle(Q(text));
}

Panel::Panel(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::Panel, std::move(name), index, new QFrame(parent)),
      m_frame(static_cast<QFrame*>(widget())) {
    // A raised one-pixel panel, the same look SetBevelOuter gives for bevel 2 and above.
    m_frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_frame->setLineWidth(1);
    // The caption sits behind the panel's own controls, centred.
    m_text = new QLabel(m_frame);
    m_text->setAlignment(Qt::AlignCenter);
    // The caption lets the mouse through, so presses reach the panel and its ClickFilter.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(m_frame);
    // The layout stretches the caption over the panel inside a 2-pixel margin, which keeps it
    // centred as the panel is resized.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_text);
    // Lowered so the controls placed on the panel are drawn above the caption.
    m_text->lower();
    new ClickFilter(widget(), [this] { FireClick(); });
}

void Panel::SetCaption(const std::string& text) {
    m_caption = text;
    m_text->setText(Q(text));
}

void Panel::SetBevelOuter(int32_t bevel) {
    // 0 no frame, 1 sunken, any other value raised.
    m_frame->setFrameStyle(bevel == 0   ? QFrame::NoFrame
                           : bevel == 1 ? (QFrame::Panel | QFrame::Sunken)
                                        : (QFrame::Panel | QFrame::Raised));
}

// ---------------------------------------------------------------- Buttons

CommandButton::CommandButton(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::CommandButton, std::move(name), index, new QPushButton(parent)),
      m_button(static_cast<QPushButton*>(widget())) {
    // clicked comes from the mouse, from the keyboard and from click(), so each of these fires
    // Click once.
    QObject::connect(m_button, &QPushButton::clicked, m_button, [this] { FireClick(); });
}

std::string CommandButton::Caption() const {
    return S(m_button->text());
}
void CommandButton::SetCaption(const std::string& text) {
    m_button->setText(Q(text));
}

void CommandButton::SetValue(bool on) {
    // True clicks the button; False does nothing, since the button holds no state.
    if (on) FireClick();
}

void CommandButton::SetCancel(bool on) {
    if (on == Cancel()) return;
    if (!on) {
        delete m_cancel.data();
        return;
    }
    // Each cancel button gets its own Escape shortcut on the button's window; SetCancel(false)
    // deletes it.
    m_cancel = new QShortcut(QKeySequence(Qt::Key_Escape), m_button->window());
    m_cancel->setContext(Qt::WindowShortcut);
    QObject::connect(m_cancel, &QShortcut::activated, m_button, [this] {
        // Escape is ignored while the button is disabled or hidden; click() goes through the
        // clicked signal, so Click fires once.
        if (m_button->isEnabled() && m_button->isVisible()) m_button->click();
    });
}

RibbonButton::RibbonButton(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::RibbonButton, std::move(name), index, new QToolButton(parent)),
      m_button(static_cast<QToolButton*>(widget())) {
    m_button->setAutoRaise(false);
    // Being checkable lets the pressed look stay on the button between clicks.
    m_button->setCheckable(true);
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A click presses the button; a pressed one stays pressed.
    QObject::connect(m_button, &QToolButton::clicked, m_button, [this] {
        // A click on a pressed button would release it, so it is pressed again instead; a click on
        // a released one presses it through SetValue.
        if (m_value)
            m_button->setChecked(true);
        else
            SetValue(true);
    });
}

void RibbonButton::SetValue(bool on) {
    // The pressed look follows Value; setting it True is a press, which
    // releases the other buttons of its array.
    m_value = on;
    m_button->setChecked(on);
    if (!on) return;
    // The array is every ribbon button with the same name; each of them is released through
    // SetValue(false), which returns before firing, so only this button fires Click.
    for (Control* c : form().Controls())
        if (c != this && c->kind() == ControlKind::RibbonButton && c->Name() == Name())
            static_cast<RibbonButton*>(c)->SetValue(false);
    FireClick();
}

void RibbonButton::SetPicture(const QImage& image) {
    m_button->setIcon(QIcon(QPixmap::fromImage(image)));
    // The icon is shown at the picture's own size.
    m_button->setIconSize(image.size());
}

// ---------------------------------------------------------------- TabStrip

namespace {

// The strip's window: the tabs along the top, the pane's frame below them,
// and the pages over the whole of it with the tabs kept above them.
class TabStripWidget : public QWidget {
  public:
    explicit TabStripWidget(QWidget* parent) : QWidget(parent) {
        pane = new QFrame(this);
        pane->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
        bar = new QTabBar(this);
        bar->setDrawBase(false);
    }
    QFrame* pane;
    QTabBar* bar;
    std::vector<QWidget*> pages;

    void place() {
        // With a bar 24 pixels high on a strip 200 high, the pane starts at 23 and is 177 high,
        // its top edge hidden under the tabs' bottom line. The pages cover the whole strip, and
        // raising the bar last keeps the tabs above them and clickable.
        const int tabs_height = bar->sizeHint().height();
        bar->setGeometry(0, 0, width(), tabs_height);
        pane->setGeometry(0, tabs_height - 1, width(), std::max(0, height() - tabs_height + 1));
        for (QWidget* page : pages)
            page->setGeometry(rect());
        bar->raise();
    }

  protected:
    // Every resize places the bar, the pane and the pages again, so they follow the control's
    // size.
    void resizeEvent(QResizeEvent*) override { place(); }
};

} // namespace

TabStrip::TabStrip(Form& form, std::string name, int32_t index, QWidget* parent, int32_t tabs)
    : Control(form, ControlKind::TabStrip, std::move(name), index, new TabStripWidget(parent)) {
    auto* strip = static_cast<TabStripWidget*>(widget());
    m_bar = strip->bar;
    // At least one tab and page are made even for 0 or fewer tabs. The pages are named after the
    // control, e.g. "Tab1.page0", the tabs are captioned "Tab 0", "Tab 1" and so on, and only page
    // 0 starts visible.
    for (int32_t i = 0; i < std::max(1, tabs); ++i) {
        auto* page = new QWidget(strip);
        page->setObjectName(QStringLiteral("%1.page%2").arg(QString::fromStdString(Name())).arg(i));
        page->setVisible(i == 0);
        strip->pages.push_back(page);
        m_pages.push_back(page);
        m_bar->addTab(QStringLiteral("Tab %1").arg(i));
    }
    // Tab 0 is made current before the signal is connected, so building the strip raises no
    // TabClick.
    m_bar->setCurrentIndex(0);
    strip->place();
    // The person's change (mouse or keys); code's changes go through SetTab.
    QObject::connect(m_bar, &QTabBar::currentChanged, m_bar, [this](int tab) { changed(tab); });
}

int32_t TabStrip::Tabs() const {
    return m_bar->count();
}

void TabStrip::changed(int32_t tab) {
    // -1 comes when Qt's bar has no current tab; repeating the current tab does nothing.
    if (tab < 0 || tab == m_tab) return;
    const int32_t previous = m_tab;
    m_tab = tab;
    // The keyboard follows the person to the new page when it was on the
    // page that goes away; otherwise hiding that page would hand it to
    // whatever comes first in the window (the toolbar).
    QWidget* focused = QApplication::focusWidget();
    QWidget* old_page = page(previous);
    const bool focus_on_old_page = focused && old_page && old_page->isAncestorOf(focused);
    for (size_t i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setVisible(static_cast<int32_t>(i) == tab);
    // TabClick is given the tab that was left; by then the new page is already shown.
    if (TabClick) TabClick(previous);
    if (focus_on_old_page) FocusFirstOnPage(tab);
}

void TabStrip::FocusFirstOnPage(int32_t tab) {
    QWidget* shown = page(tab);
    // Nothing happens when the page is missing or not shown, e.g. while its window is hidden.
    if (!shown || !shown->isVisible()) return;
    // The focus chain's order is the order of the page's controls.
    for (QWidget* w = shown->nextInFocusChain(); w && w != shown; w = w->nextInFocusChain()) {
        if (!shown->isAncestorOf(w)) continue;
        // The first widget on the page that takes Tab focus, has no focus proxy, and is visible
        // and enabled gets the focus.
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisible() &&
            w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TabStrip::SetTab(int32_t tab) {
    // An out-of-range tab or the current tab is ignored.
    if (tab < 0 || tab >= m_bar->count() || tab == m_tab) return;
    // currentChanged arrives inside setCurrentIndex and fires Click once.
    m_bar->setCurrentIndex(tab);
    if (m_bar->currentIndex() != tab) changed(tab); // a disabled tab Qt refused
}

std::string TabStrip::TabCaption(int32_t tab) const {
    return S(m_bar->tabText(tab));
}
void TabStrip::SetTabCaption(int32_t tab, const std::string& text) {
    m_bar->setTabText(tab, Q(text));
    // A new caption can change the bar's height, so the pane and the pages are placed again.
    static_cast<TabStripWidget*>(widget())->place();
}
void TabStrip::SetTabEnabled(int32_t tab, bool on) {
    m_bar->setTabEnabled(tab, on);
}
QWidget* TabStrip::page(int32_t tab) const {
    // Null for a tab with no page.
    return tab >= 0 && tab < static_cast<int32_t>(m_pages.size()) ? m_pages[static_cast<size_t>(tab)]
                                                                  : nullptr;
}

// ---------------------------------------------------------------- PictureBox

namespace {

// Holds a lasting image the PictureBox draws into; painting only copies it to the screen, so
// drawings survive repaints.
class CanvasWidget : public QWidget {
  public:
    explicit CanvasWidget(QWidget* parent) : QWidget(parent) {}
    QImage image;
    QColor back{Qt::white};

    // Resizes the image to the widget, at least 1×1, keeping the old drawing at the top left;
    // growing from 100×50 to 120×50 adds a 20-pixel strip in the back colour, and shrinking loses
    // whatever falls outside.
    void fit() {
        const QSize want = size().expandedTo(QSize(1, 1));
        if (image.size() == want) return;
        QImage grown(want, QImage::Format_RGB32);
        grown.fill(back);
        QPainter p(&grown);
        p.drawImage(0, 0, image);
        image = grown;
    }

  protected:
    void resizeEvent(QResizeEvent*) override { fit(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, image);
    }
};

} // namespace

// Holds only a pointer to the canvas; the widget itself belongs to Control, which deletes it.
struct PictureBox::Impl {
    CanvasWidget* canvas;
};

PictureBox::PictureBox(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::PictureBox, std::move(name), index, new CanvasWidget(parent)),
      m_impl(new Impl{static_cast<CanvasWidget*>(widget())}) {
    // Gives the image a valid size before the first resize arrives.
    m_impl->canvas->fit();
    new ClickFilter(widget(), [this] { FireClick(); });
}

PictureBox::~PictureBox() {
    // Only Impl is deleted here; the canvas widget goes with Control's destructor.
    delete m_impl;
}

void PictureBox::Cls() {
    // Fitting first makes the fill cover the whole current widget.
    m_impl->canvas->fit();
    m_impl->canvas->image.fill(m_impl->canvas->back);
    m_impl->canvas->update();
}

void PictureBox::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb, LineStyle style) {
    auto* c = m_impl->canvas;
    c->fit();
    QPainter p(&c->image);
    // The ends are given in twips and drawn in pixels.
    const QPoint a(TwipsToPixels(x1), TwipsToPixels(y1)), b(TwipsToPixels(x2), TwipsToPixels(y2));
    // Normalizing lets the corners be given in any order.
    const QRect box = QRect(a, b).normalized();
    if (style == LineStyle::FilledBox) {
        p.fillRect(box, Rgb(rgb));
    } else {
        p.setPen(Rgb(rgb));
        // A pen outline of a rect reaches one pixel past its width and height, so shrinking by one
        // puts the outline on the same pixels the filled box covers: corners (0,0) and (10,5) give
        // columns 0 to 10 and rows 0 to 5 for both.
        if (style == LineStyle::Box)
            p.drawRect(box.adjusted(0, 0, -1, -1));
        else
            p.drawLine(a, b);
    }
    c->update();
}

void PictureBox::SetBackColor(uint32_t rgb) {
    m_impl->canvas->back = Rgb(rgb);
    // A new back colour clears everything drawn so far.
    Cls();
}

void PictureBox::SetPicture(const QImage& image) {
    // The picture is drawn at its own size from the top left over a cleared canvas; any part
    // beyond the canvas is cut off.
    Cls();
    QPainter p(&m_impl->canvas->image);
    p.drawImage(0, 0, image);
    m_impl->canvas->update();
}

const QImage& PictureBox::canvas() const {
    // Fitting first makes the returned image match the widget's current size.
    m_impl->canvas->fit();
    return m_impl->canvas->image;
}

// ---------------------------------------------------------------- ImageBox

ImageBox::ImageBox(Form& form, std::string name, int32_t index, QWidget* parent)
    : Control(form, ControlKind::Image, std::move(name), index, new QLabel(parent)),
      m_label(static_cast<QLabel*>(widget())) {
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    new ClickFilter(widget(), [this] { FireClick(); });
}

void ImageBox::SetPicture(const QImage& image) {
    m_picture = image;
    refresh();
}

void ImageBox::SetStretch(bool on) {
    m_stretch = on;
    refresh();
}

void ImageBox::SetMouseThrough(bool on) {
    // With it on, the label lets the mouse through to whatever lies under it, so its own Click no
    // longer fires.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents, on);
}

void ImageBox::refresh() {
    // Stretch scales the picture to the label; without it the picture keeps its size at the top
    // left, and a null picture clears the label.
    m_label->setScaledContents(m_stretch);
    m_label->setPixmap(m_picture.isNull() ? QPixmap() : QPixmap::fromImage(m_picture));
}

} // namespace plat::forms
