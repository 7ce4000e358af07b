// An open in-place edit of the registered control, made by its ProgID in a
// recording container in a real X window, and what a container changes
// under it: the grid, its titles and heights, fonts, the caption, columns.
// The text typed is never lost and never lands where the editor no longer
// stands. Also what the editor is given: the item's text only where the row
// shows it, the case its options ask for, and a multi-line text whole.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtGui/QTextCursor>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include "platform/com/dispatch_client.h"
#include "platform/com/loader.h"
#include "platform/ui/window_table.h"
#include "support/gui/x_input.h"
#include "support/recording_container.h"

#include "control_use.h"

using plat::Variant;
namespace x = kltest::x;

namespace {

using namespace kltest::control;

// Event numbers of the control's event interface.
constexpr plat::DISPID kAfterEditing = 7, kEditingKeyDown = 8, kEditingKeyPress = 9, kRequestEditing = 17;
// GetItemRect's text part.
constexpr int16_t kText = 4;

class ControlEditLayoutUse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        ASSERT_EQ(plat::call_library_registration(KL_VINCA5_PATH, false), plat::S_OK);
        make();
    }
    void TearDown() override { drop(); }

    // A new control, made by ProgID in a new shown container.
    void make() {
        drop();
        plat::CLSID clsid{};
        ASSERT_EQ(plat::clsid_from_prog_id("Vinca.Vinca.5", clsid), plat::S_OK);
        host = std::make_unique<kltest::RecordingContainer>();
        host->resize(360, 300);
        ctl = host->create(clsid);
        ASSERT_TRUE(ctl);
        ASSERT_TRUE(x::activate(host.get()));
        view = plat::ui::WindowFromHandle(static_cast<uint32_t>(c().num("hWnd")));
        ASSERT_NE(view, nullptr);
        view->setFocus(Qt::OtherFocusReason);
        x::settle();
    }
    void drop() {
        ctl.reset();
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  public:
    On c() const { return On{ctl.get()}; }
    Obj obj(const Variant& v) const { return Obj(v); }
    Obj grid() const { return obj(c().get("Grid")); }
    // A member written as a container writes it; then the events run.
    void put(const On& on, std::string_view name, const Variant& value, std::vector<Variant> index = {}) {
        EXPECT_EQ(on.put(name, value, std::move(index)), 0) << name;
        x::settle();
    }
    // The editor shown in the window, if any.
    QWidget* editor() const {
        for (QWidget* w : view->findChildren<QWidget*>())
            if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) && w->isVisible()) return w;
        return nullptr;
    }
    QString editorText() const {
        QWidget* w = editor();
        if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
        return {};
    }
    // Opens the editor on an item and types over its text.
    void editAndType(int32_t index, const QString& typed) {
        EXPECT_EQ(c().put("ItemEditText", I2(2), {I4(index)}), 0);
        x::settle();
        ASSERT_NE(editor(), nullptr);
        ASSERT_TRUE(editor()->hasFocus());
        x::type(typed);
        ASSERT_EQ(editorText(), typed);
        host->clear();
    }
    // The AfterEditing events heard: "index:text" each.
    std::vector<std::string> afterEditing() const {
        std::vector<std::string> out;
        for (const kltest::RecordedEvent& e : host->events())
            if (e.id == kAfterEditing)
                out.push_back(std::to_string(e.args.at(0).to_i4()) + ":" + e.args.at(1).to_utf8());
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int32_t i = 0, n = c().num("ListCount"); i < n; ++i)
            out.push_back(c().text("List", {I4(i)}));
        return out;
    }
    QRect textRect(int32_t index) const {
        const auto [status, v] = c().item_rect(index, kText);
        return status == 0 ? QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1)) : QRect();
    }

    std::unique_ptr<kltest::RecordingContainer> host;
    plat::ComPtr<plat::IDispatch> ctl;
    QWidget* view{nullptr};
};

// Whatever a container changes that moves, hides or removes the edited text
// ends the edit first by its end: AfterEditing with the typed text, the
// item keeps it, no editor stays over what now shows something else, and a
// later commit or keys typed write nothing into the item. A repaint or a
// change below the edited row leaves the edit open.
TEST_F(ControlEditLayoutUse, ChangesUnderAnOpenEditEndItKeepingTheText) {
    struct Case {
        const char* what;
        bool grid; // a grid of three columns shown, with row and column titles
        std::function<void(ControlEditLayoutUse&)> change;
        bool removed = false; // the edited item goes with the change
    };
    auto gridPut = [](const char* name, Variant value, std::vector<Variant> index = {}) {
        return [=](ControlEditLayoutUse& t) { t.put(t.grid(), name, value, index); };
    };
    auto ctlPut = [](const char* name, Variant value, std::vector<Variant> index = {}) {
        return [=](ControlEditLayoutUse& t) { t.put(t.c(), name, value, index); };
    };
    auto fontSize = [](ControlEditLayoutUse& t) { t.put(t.obj(t.c().get("Font")), "Size", I4(14)); };
    auto twoLinesAbove = [](ControlEditLayoutUse& t) {
        t.put(t.c(), "ItemMultiLine", I2(1), {I4(1)});
        t.put(t.c(), "List", Text("two\r\nlines"), {I4(1)});
    };
    const Case cases[] = {
        {"Grid.Visible = False", true, gridPut("Visible", Variant::boolean(false))},
        {"HasGrid = False", true, ctlPut("HasGrid", Variant::boolean(false))},
        {"HasGrid = True", false, ctlPut("HasGrid", Variant::boolean(true))},
        {"Grid.RemoveRow of the edited row",
         true,
         [](ControlEditLayoutUse& t) {
             t.grid().call("RemoveRow", {I4(4)});
             x::settle();
         },
         true},
        {"Font.Size in the grid", true, fontSize},
        {"Font.Size in the tree", false, fontSize},
        {"Grid.ShowColTitles = False", true, gridPut("ShowColTitles", Variant::boolean(false))},
        {"Grid.ShowRowTitles = False", true, gridPut("ShowRowTitles", Variant::boolean(false))},
        {"Grid.ColTitlesHeight = 900", true, gridPut("ColTitlesHeight", Variant(900.0f))},
        {"Grid.RowHeight of a row above", true, gridPut("RowHeight", Variant(600.0f), {I4(2)})},
        {"ItemHeight of an item above in the grid", true, ctlPut("ItemHeight", Variant(600.0f), {I4(1)})},
        {"ItemHeight of an item above in the tree", false, ctlPut("ItemHeight", Variant(600.0f), {I4(1)})},
        {"a row above made two lines", false, twoLinesAbove},
        {"the caption shown", false,
         [](ControlEditLayoutUse& t) {
             t.put(t.c(), "Caption", Text("Caption"));
             t.put(t.c(), "ShowCaption", I2(1));
         }},
        {"the tree column hidden", true,
         [](ControlEditLayoutUse& t) {
             const Obj defs = t.obj(t.grid().get("ColDefs"));
             t.put(t.obj(defs.get("Item", {I4(1)})), "Visible", Variant::boolean(false));
         }},
    };
    int shot = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        make();
        for (int i = 0; i < 6; ++i)
            c().call("AddItem", {Text("Item " + std::to_string(i))});
        if (k.grid) {
            put(c(), "HasGrid", Variant::boolean(true));
            put(grid(), "Cols", I4(3));
            put(grid(), "ShowColTitles", Variant::boolean(true));
            put(grid(), "ShowRowTitles", Variant::boolean(true));
        }
        editAndType(3, QStringLiteral("typed"));
        // What leaves the edited text where it stands leaves the edit open.
        const QRect at = editor()->geometry();
        c().call("Refresh");
        put(c(), "ItemHeight", Variant(600.0f), {I4(5)});
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(editor()->geometry(), at);
        ASSERT_EQ(host->count(kAfterEditing), 0u) << host->trace();
        if (shot == 0) x::save_shot(x::grab(view), "edit_layout_before");
        k.change(*this);
        x::settle();
        x::save_shot(x::grab(view), "edit_layout_" + std::to_string(shot++));
        EXPECT_EQ(afterEditing(), std::vector<std::string>{"3:typed"}) << host->trace();
        EXPECT_EQ(editor(), nullptr);
        std::vector<std::string> want = texts();
        if (!k.removed) EXPECT_EQ(want.at(3), "typed");
        else EXPECT_EQ(want.size(), 5u);
        // Nothing the user or the container does next writes into an item.
        host->clear();
        x::type(QStringLiteral("zz"));
        EXPECT_EQ(c().put("ItemEditText", I2(1), {I4(3)}), 0);
        x::settle();
        EXPECT_EQ(host->count(kAfterEditing) + host->count(kEditingKeyDown), 0u) << host->trace();
        EXPECT_EQ(texts(), want);
    }
}

// An item that shows its own grid in place of its text has no text to
// edit: the call answers without asking the container, no editor opens,
// and a click elsewhere leaves the item's text as it was.
TEST_F(ControlEditLayoutUse, AnItemShowingItsGridIsNotEdited) {
    build(c(), {"Parent 0", " Child A", " Child B", "Other"});
    const Obj items = obj(c().get("ItemGrid", {I4(0)}));
    put(items, "Cols", I4(3));
    put(items, "Visible", Variant::boolean(true));
    host->clear();
    EXPECT_EQ(c().put("ItemEditText", I2(2), {I4(0)}), 0);
    x::settle();
    x::save_shot(x::grab(view), "edit_item_grid");
    EXPECT_EQ(host->count(kRequestEditing), 0u) << host->trace();
    EXPECT_EQ(editor(), nullptr);
    const QRect other = textRect(c().num("ListCount") - 1);
    ASSERT_FALSE(other.isEmpty());
    x::click(view, other.center());
    x::settle(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
    EXPECT_EQ(host->count(kAfterEditing), 0u) << host->trace();
    EXPECT_EQ(c().text("List", {I4(0)}), "Parent 0");
    // An item of the same tree without a grid is edited as ever.
    editAndType(3, QStringLiteral("typed"));
    x::key(Qt::Key_Return);
    x::settle();
    EXPECT_EQ(afterEditing(), std::vector<std::string>{"3:typed"}) << host->trace();
}

// The case bits of the options the container answers RequestEditing with:
// the keys typed and the text pasted show in that case, the container hears
// the keys as typed, and the text given stays as it was until typed over.
TEST_F(ControlEditLayoutUse, TheCaseOptionsShowTypedKeysInTheirCase) {
    struct Case {
        const char* what;
        int16_t bit;
        const char* shown;
    };
    const Case cases[] = {{"ES_UPPERCASE", 0x8, "Item 0ABC1PQ"}, {"ES_LOWERCASE", 0x10, "Item 0abc1pq"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        make();
        c().call("AddItem", {Text("Item 0")});
        host->answer(kRequestEditing, 3, I2(int16_t(0x3C0 | k.bit)));
        EXPECT_EQ(c().put("ItemEditText", I2(2), {I4(0)}), 0);
        x::settle();
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(editorText(), "Item 0");
        host->clear();
        x::key(Qt::Key_End);
        x::type(QStringLiteral("aBc1"));
        std::string heard;
        for (const kltest::RecordedEvent& e : host->events())
            if (e.id == kEditingKeyPress) heard += char(e.args.at(1).to_i4());
        EXPECT_EQ(heard, "aBc1");
        // Pasted text as well.
        QGuiApplication::clipboard()->setText(QStringLiteral("pQ"));
        x::key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(editorText(), QString::fromLatin1(k.shown));
        x::key(Qt::Key_Return);
        x::settle();
        EXPECT_EQ(c().text("List", {I4(0)}), k.shown);
    }
}

// A two-line text is edited whole: the editor covers both lines without a
// scroll bar nobody asked for; Enter makes a new line, Ctrl+Enter keeps the
// text and Escape cancels; left as it was, the text keeps its CR LF.
TEST_F(ControlEditLayoutUse, AMultiLineEditShowsTheWholeTextAndEndsByItsKeys) {
    const std::string text = "first line\r\nsecond line";
    auto open = [&] {
        host->clear();
        EXPECT_EQ(c().put("ItemEditText", I2(2), {I4(1)}), 0);
        x::settle();
        return qobject_cast<QPlainTextEdit*>(editor());
    };
    c().call("AddItem", {Text("Item 0")});
    c().call("AddItem", {Text(text)});
    c().call("AddItem", {Text("Item 2")});
    put(c(), "ItemMultiLine", I2(1), {I4(1)});
    const QRect lines = textRect(1);

    QPlainTextEdit* ed = open();
    ASSERT_NE(ed, nullptr);
    x::save_shot(x::grab(view), "edit_multi_line");
    EXPECT_FALSE(ed->verticalScrollBar()->isVisible());
    EXPECT_FALSE(ed->horizontalScrollBar()->isVisible());
    EXPECT_LE(ed->geometry().top(), lines.top());
    EXPECT_GE(ed->geometry().bottom(), lines.bottom());
    // Both lines stand whole in the editor, the first at its top.
    EXPECT_EQ(ed->verticalScrollBar()->value(), 0);
    QTextCursor start(ed->document()), end(ed->document());
    end.movePosition(QTextCursor::End);
    EXPECT_GE(ed->cursorRect(start).top(), 0);
    EXPECT_LE(ed->cursorRect(end).bottom(), ed->viewport()->height());

    // Ctrl+Enter with nothing typed: the text as it was, CR LF and all.
    x::key(Qt::Key_Return, Qt::ControlModifier);
    x::settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(afterEditing(), std::vector<std::string>{"1:" + text}) << host->trace();
    EXPECT_EQ(c().text("List", {I4(1)}), text);

    // Escape: nothing kept.
    ASSERT_NE(open(), nullptr);
    x::type(QStringLiteral("gone"));
    x::key(Qt::Key_Escape);
    x::settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(afterEditing(), std::vector<std::string>{});
    EXPECT_EQ(c().text("List", {I4(1)}), text);

    // Enter makes a new line; Ctrl+Enter keeps both.
    ASSERT_NE(open(), nullptr);
    x::type(QStringLiteral("one"));
    x::key(Qt::Key_Return);
    x::type(QStringLiteral("two"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editorText(), QStringLiteral("one\ntwo"));
    x::key(Qt::Key_Return, Qt::ControlModifier);
    x::settle();
    EXPECT_EQ(editor(), nullptr);
    // The lines typed break as the text's own lines did.
    EXPECT_EQ(afterEditing(), std::vector<std::string>{"1:one\r\ntwo"}) << host->trace();
    EXPECT_EQ(c().text("List", {I4(1)}), "one\r\ntwo");
}

} // namespace
