/*
 * Wraps one of three Qt editors, chosen from the style bits, and filters its events so that every
 * key press and release reaches the owner's callbacks before the editor sees it. Offer runs each
 * callback while counting its depth. This lets Dispose, when called from inside a callback, hide
 * and unparent the window and delete it later, while Offer reports the key as consumed. A key-down
 * the owner sets to 0 sets m_swallowed, which drops the matching release. Keys the owner lets
 * through are handled by the editor itself in KeepKey and stop there. The case bits reshape typed
 * and pasted characters through Cased and Insert.
 */
#include "platform/ui/child_editor.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include "platform/gdi/rtf.h"
#include "platform/ui/virtual_keys.h"

namespace plat::ui {

ChildEditor::ChildEditor(QWidget* parent, uint32_t style, bool rich, bool border, bool noContextMenu)
    : m_style(style), m_noContextMenu(noContextMenu) {
    // Rich text wins over the multi-line bit; with neither, the editor is a single QLineEdit.
    if (rich) {
        m_widget = m_rich = new QTextEdit(parent);
        m_rich->setReadOnly(style & ES_READONLY);
    } else if (style & ES_MULTILINE) {
        m_widget = m_plain = new QPlainTextEdit(parent);
        m_plain->setReadOnly(style & ES_READONLY);
        // ES_AUTOHSCROLL lets long lines run on to the right instead of wrapping at the widget's
        // width.
        m_plain->setLineWrapMode(style & ES_AUTOHSCROLL ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        // The lines stand where the item's text stood, without a margin
        // around them, inside a one-pixel border.
        m_plain->document()->setDocumentMargin(0);
        if (border) m_plain->setFrameStyle(QFrame::Box | QFrame::Plain);
    } else {
        m_widget = m_line = new QLineEdit(parent);
        m_line->setReadOnly(style & ES_READONLY);
        m_line->setFrame(border);
        if (style & ES_PASSWORD) m_line->setEchoMode(QLineEdit::Password);
        m_line->setAlignment(style & ES_CENTER  ? Qt::AlignHCenter
                             : style & ES_RIGHT ? Qt::AlignRight
                                                : Qt::AlignLeft);
    }
    // Only the two multi-line editors are scroll areas; a QLineEdit skips this and never gets
    // scroll bars.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(m_widget)) {
        area->setVerticalScrollBarPolicy(style & WS_VSCROLL ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(style & WS_HSCROLL ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    // QLineEdit is no QFrame, so its border was already set by setFrame; this removes the frame of
    // the other two.
    if (!border) {
        if (auto* f = qobject_cast<QFrame*>(m_widget)) f->setFrameShape(QFrame::NoFrame);
    }
    m_widget->installEventFilter(this);
    // The viewport is filtered too, but KeepKey acts only for the widget itself, so key events
    // seen on the viewport keep their normal delivery.
    if (QWidget* vp = m_rich ? m_rich->viewport() : m_plain ? m_plain->viewport() : nullptr)
        vp->installEventFilter(this);
    if (m_noContextMenu) m_widget->setContextMenuPolicy(Qt::NoContextMenu);
}

ChildEditor::~ChildEditor() {
    delete m_widget;
}

void ChildEditor::Dispose(std::unique_ptr<ChildEditor> editor) {
    // When no key callback is running, returning lets the unique_ptr delete the editor and its
    // widget at once.
    if (!editor || editor->m_offering == 0) return;
    ChildEditor* e = editor.release();
    e->m_closed = true;
    e->keyDown = nullptr;
    e->keyPress = nullptr;
    e->keyUp = nullptr;
    e->focusLost = nullptr;
    // Out of its parent now, so nothing finds or shows it over the rows.
    e->m_widget->hide();
    e->m_widget->setParent(nullptr);
    // The event loop deletes it after the current key event; the destructor then deletes the
    // widget.
    e->deleteLater();
}

bool ChildEditor::Offer(const std::function<bool()>& callback) {
    // The counter lets Dispose tell that a callback is running, and it stays correct when offers
    // nest.
    ++m_offering;
    const bool pass = callback();
    --m_offering;
    // An editor disposed during the callback reports the key as consumed even when the callback
    // passed it on.
    return pass && !m_closed;
}

void ChildEditor::SetText(const std::string& text) {
    QString s = QString::fromStdString(text);
    // A rich editor reads the text as RTF and shows it as plain text when ReadRtf fails.
    if (m_line)
        m_line->setText(s);
    else if (m_plain)
        m_plain->setPlainText(s);
    else if (!gdi::ReadRtf(text, *m_rich->document()))
        m_rich->setPlainText(s);
}

std::string ChildEditor::Text() const {
    if (m_line) return m_line->text().toStdString();
    if (m_plain) return m_plain->toPlainText().toStdString();
    // A rich editor returns RTF written from its document, not the plain text it shows.
    return gdi::WriteRtf(*m_rich->document());
}

void ChildEditor::SetLook(const QFont& font, QColor back, QColor text) {
    m_widget->setFont(font);
    QPalette pal = m_widget->palette();
    pal.setColor(QPalette::Base, back);
    pal.setColor(QPalette::Text, text);
    m_widget->setPalette(pal);
}

void ChildEditor::Show(const QRect& rect) {
    m_widget->setGeometry(rect);
    // Selecting before showing makes the first typed character replace the whole old text.
    if (m_line)
        m_line->selectAll();
    else if (m_plain)
        m_plain->selectAll();
    else
        m_rich->selectAll();
    m_widget->show();
    m_widget->setFocus(Qt::OtherFocusReason);
}

void ChildEditor::Insert(const QString& s) {
    if (m_line)
        m_line->insert(s);
    else if (m_plain)
        m_plain->insertPlainText(s);
    else
        m_rich->insertPlainText(s);
}

char16_t ChildEditor::Cased(char16_t ch) const {
    // When both case bits are set, ES_UPPERCASE wins.
    if (m_style & ES_UPPERCASE) return QChar(ch).toUpper().unicode();
    if (m_style & ES_LOWERCASE) return QChar(ch).toLower().unicode();
    return ch;
}

bool ChildEditor::Consumed(QEvent* event) {
    event->accept();
    return true;
}

bool ChildEditor::KeepKey(QObject* watched, QEvent* event) {
    // The editor's own handling and no further: a key the edit leaves
    // unused (Down in a single line, Page Down) would otherwise go on to
    // the window beneath and move or scroll what is being edited.
    if (watched != m_widget) return false;
    // The widget handles the event here. Returning true keeps the event from being delivered to it
    // a second time, and accepting it keeps it from reaching the parent.
    watched->event(event);
    return Consumed(event);
}

bool ChildEditor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusOut:
        // Returning false lets the editor still handle its own loss of focus.
        if (watched == m_widget && focusLost) focusLost();
        return false;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        int16_t shift = ShiftMask(ke->modifiers());
        int32_t vk = VirtualKeyFromQt(ke->key());
        if (vk && keyDown) {
            int32_t key = vk;
            bool pass = Offer([&] { return keyDown(key, shift); });
            // This is set anew on every offered press, so only the release after a zeroed key-down
            // is dropped.
            m_swallowed = key == 0;
            if (!pass || key == 0) return Consumed(event);
        }
        // Read-only editors, and editors without case bits, use the editor's own paste.
        if ((m_style & (ES_UPPERCASE | ES_LOWERCASE)) && !(m_style & ES_READONLY) &&
            ke->matches(QKeySequence::Paste)) {
            // Pasted text comes in the case typed text does.
            QString pasted = QGuiApplication::clipboard()->text();
            for (QChar& ch : pasted)
                ch = QChar(Cased(ch.unicode()));
            // With ES_UPPERCASE, a clipboard holding "ab\ncd" goes into a single-line editor as
            // "AB CD". The event is consumed so the editor's own paste does not add the text
            // again.
            if (m_line) pasted.replace(QLatin1Char('\n'), QLatin1Char(' '));
            Insert(pasted);
            return Consumed(event);
        }
        QString text = ke->text();
        // Keys without a printable character, such as arrows or Backspace, skip keyPress and go to
        // the editor unchanged.
        if (text.isEmpty() || !text[0].isPrint() || !keyPress) return KeepKey(watched, event);
        int32_t ch = text[0].unicode();
        int32_t before = ch;
        if (!Offer([&] { return keyPress(ch); }) || ch == 0) return Consumed(event);
        // The owner hears the key as typed; the editor takes it in the case
        // its style asks for.
        const char16_t shown = Cased(char16_t(ch));
        // With ES_UPPERCASE, a typed 'a' that the owner leaves alone becomes 'A'. That differs
        // from the original, so 'A' is inserted directly. A character the owner changed is
        // inserted the same way, and an unchanged one is typed by the editor itself.
        if (shown == before) return KeepKey(watched, event);
        Insert(QString(QChar(shown)));
        return Consumed(event);
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The release that belongs to a zeroed key-down is dropped before it reaches keyUp or the
        // editor.
        if (m_swallowed) {
            m_swallowed = false;
            return Consumed(event);
        }
        int32_t vk = VirtualKeyFromQt(ke->key());
        if (vk && keyUp && !Offer([&] { return keyUp(vk, ShiftMask(ke->modifiers())); }))
            return Consumed(event);
        return KeepKey(watched, event);
    }
    default:
        return false;
    }
}

} // namespace plat::ui
