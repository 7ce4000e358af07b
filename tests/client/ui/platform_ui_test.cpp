// The Qt platform pieces the client's windows stand on: the property sheet,
// the UI-thread questions, the file filter form and the tab stops of option
// groups.
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

#include "gui_util.h"
#include "platform/ui/option_tab_stops.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/qt_prompt.h"
#include "platform/ui/ui_thread.h"

using client_ui_test::PumpUntil;
using plat::ui::PropertyPage;
using plat::ui::PropertySheet;
using plat::ui::WizardMove;

namespace {

// A page whose hooks answer as the test says and record that they ran.
class Page : public PropertyPage {
  public:
    explicit Page(QString caption) : PropertyPage(std::move(caption)) {}
    bool skip = false;
    WizardMove next = WizardMove::go_on();
    bool allow_cancel = true;
    int created = 0, applied = 0, cancelled = 0;
    void on_create() override { ++created; }
    bool on_set_active() override { return !skip; }
    WizardMove on_wizard_next() override { return next; }
    bool on_query_cancel() override { return allow_cancel; }
    void on_cancel() override { ++cancelled; }
    bool on_apply() override {
        ++applied;
        return true;
    }
};

struct Wizard {
    PropertySheet sheet{"Wizard", PropertySheet::Mode::Wizard};
    Page* pages[4];
    Wizard() {
        for (int i = 0; i < 4; ++i)
            sheet.add_page(pages[i] = new Page(QStringLiteral("Page %1").arg(i)));
        sheet.show();
    }
};

TEST(PlatformSheet, WizardMovesSkipsAndFinishes) {
    Wizard w;
    EXPECT_EQ(w.pages[2]->created, 0) << "pages are made when first shown";
    w.pages[1]->skip = true;
    ASSERT_TRUE(w.sheet.set_active_page(0));
    w.sheet.press_button(PropertySheet::Next);
    EXPECT_EQ(w.sheet.active_index(), 2) << "a page that skips itself is passed forwards";
    EXPECT_EQ(w.sheet.windowTitle(), "Page 2");
    EXPECT_EQ(w.pages[1]->created, 1);
    w.sheet.press_button(PropertySheet::Back);
    EXPECT_EQ(w.sheet.active_index(), 0) << "and backwards";
    w.pages[0]->next = WizardMove::stay();
    w.sheet.press_button(PropertySheet::Next);
    EXPECT_EQ(w.sheet.active_index(), 0);
    w.pages[0]->next = WizardMove::go_to(3);
    w.sheet.press_button(PropertySheet::Next);
    EXPECT_EQ(w.sheet.active_index(), 3);
    w.pages[3]->skip = true;
    EXPECT_FALSE(w.sheet.set_active_page(3)) << "no page left in that direction";
    w.sheet.press_button(PropertySheet::Finish);
    EXPECT_FALSE(w.sheet.isVisible());
    EXPECT_EQ(w.sheet.result(), PropertySheet::Finish);
    EXPECT_EQ(w.pages[0]->applied, 0);
}

TEST(PlatformSheet, EscapeAndTheCloseButtonAreCancel) {
    for (bool escape : {true, false}) {
        Wizard w;
        w.sheet.set_active_page(0);
        w.pages[0]->allow_cancel = false;
        if (escape)
            QTest::keyClick(&w.sheet, Qt::Key_Escape);
        else
            w.sheet.close();
        EXPECT_TRUE(w.sheet.isVisible()) << "the page refused";
        EXPECT_EQ(w.pages[0]->cancelled, 0);
        w.pages[0]->allow_cancel = true;
        if (escape)
            QTest::keyClick(&w.sheet, Qt::Key_Escape);
        else
            w.sheet.close();
        EXPECT_FALSE(w.sheet.isVisible());
        EXPECT_EQ(w.pages[0]->cancelled, 1);
        EXPECT_EQ(w.pages[2]->cancelled, 0) << "a page never shown has nothing to cancel";
    }
}

TEST(PlatformSheet, OkAppliesEveryPageShown) {
    PropertySheet sheet("Settings", PropertySheet::Mode::Normal);
    Page* a = new Page("A");
    Page* b = new Page("B");
    Page* c = new Page("C");
    sheet.add_page(a);
    sheet.add_page(b);
    sheet.add_page(c);
    sheet.show();
    sheet.set_active_page(0);
    sheet.set_active_page(1);
    EXPECT_EQ(sheet.button(PropertySheet::Next), nullptr);
    sheet.press_button(PropertySheet::Ok);
    EXPECT_EQ(a->applied, 1);
    EXPECT_EQ(b->applied, 1);
    EXPECT_EQ(c->applied, 0);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// The focus chain of a sheet, whenever its pages made their controls (as
// they were added, or when first shown): round from the shown page's first
// control, its controls, the buttons, then the tabs, in both kinds of sheet.
TEST(PlatformSheet, TabGoesThroughThePageBeforeTheButtons) {
    // A page with two fields, made in its constructor or when first shown.
    class Fields : public PropertyPage {
      public:
        Fields(QString caption, bool early) : PropertyPage(caption) {
            if (early) make();
        }
        void on_create() override {
            if (!findChild<QLineEdit*>()) make();
        }

      private:
        void make() {
            for (const char* name : {"first", "second"}) {
                auto* field = new QLineEdit(this);
                field->setObjectName(caption() + name);
            }
        }
    };
    const struct {
        PropertySheet::Mode mode;
        bool early;
        const char* chain;
    } cases[] = {
        {PropertySheet::Mode::Normal, false, "Bfirst Bsecond OK Cancel tabs"},
        {PropertySheet::Mode::Normal, true, "Bfirst Bsecond OK Cancel tabs"},
        {PropertySheet::Mode::Wizard, false, "Bfirst Bsecond < Back Next > Cancel"},
        {PropertySheet::Mode::Wizard, true, "Bfirst Bsecond < Back Next > Cancel"},
    };
    for (const auto& c : cases) {
        PropertySheet sheet("Sheet", c.mode);
        sheet.add_page(new Fields("A", c.early));
        sheet.add_page(new Fields("B", c.early));
        sheet.show();
        sheet.set_active_page(0);
        sheet.set_active_page(1);
        // What Tab stops at, in order, round from the page's first field.
        auto* start = sheet.findChild<QLineEdit*>("Bfirst");
        ASSERT_NE(start, nullptr);
        QStringList chain{start->objectName()};
        for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()) continue;
            if (qobject_cast<QTabBar*>(w))
                chain << "tabs";
            else if (auto* b = qobject_cast<QPushButton*>(w))
                chain << b->text().remove(QLatin1Char('&'));
            else
                chain << w->objectName();
        }
        EXPECT_EQ(chain.join(' ').toStdString(), c.chain)
            << (c.mode == PropertySheet::Mode::Normal ? "normal" : "wizard") << (c.early ? ", early" : "");
    }
}

TEST(PlatformUiThread, QuestionsAreAnsweredOrReleased) {
    QObject context;
    plat::ui::QuestionGate gate;
    int answer = -1;
    std::thread worker([&] {
        answer = gate.ask<int>(
            &context, [] { return 7; }, 0);
    });
    ASSERT_TRUE(PumpUntil([&] { return answer != -1; }));
    worker.join();
    EXPECT_EQ(answer, 7);

    // Released while the UI does not answer (it is joining the worker);
    // whether the worker asked before or after, it gets its stopped answer.
    answer = -1;
    bool asked_on_ui = false;
    std::thread waiting([&] {
        answer = gate.ask<int>(
            &context,
            [&] {
                asked_on_ui = true;
                return 7;
            },
            3);
    });
    gate.release();
    waiting.join();
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(gate.ask<int>(
                  &context, [] { return 7; }, 4),
              4)
        << "after the release: at once";
    QApplication::processEvents();
    EXPECT_FALSE(asked_on_ui) << "a released question is not asked any more";
}

TEST(PlatformQtPrompt, FilterForms) {
    EXPECT_EQ(plat::ui::QtFileFilter("Text (*.txt)|*.txt|All Files (*.*)|*.*|"),
              "Text (*.txt);;All Files (*)");
    EXPECT_EQ(plat::ui::QtFileFilter("Logs|*.log;*.txt"), "Logs (*.log *.txt)");
    // Qt takes the patterns from the label, split at spaces.
    EXPECT_EQ(plat::ui::QtFileFilter("Executable Files (*.exe;*.com;*.bat)|*.exe;*.com;*.bat"),
              "Executable Files (*.exe *.com *.bat)");
    EXPECT_EQ(plat::ui::QtFileFilter("KLClient log file (*.log);;All files (*)"),
              "KLClient log file (*.log);;All files (*)");
}

// The options Tab stops at, group by group: the one that is on when it can
// take the focus, else the first that can; a state that cannot take the
// focus at all leaves the stop on the one that is on, for when it can.
TEST(PlatformOptionGroups, TabStopIsTheOptionThatIsOn) {
    QWidget window;
    QButtonGroup group; // three options of a button group
    QRadioButton* grouped[3];
    for (int i = 0; i < 3; ++i) {
        grouped[i] = new QRadioButton(QStringLiteral("g%1").arg(i), &window);
        group.addButton(grouped[i]);
    }
    QWidget box(&window); // two exclusive by their parent alone
    QRadioButton* plain[2] = {new QRadioButton("p0", &box), new QRadioButton("p1", &box)};
    plat::ui::keep_option_tab_stops(&window);
    plat::ui::keep_option_tab_stops(&window); // a second call changes nothing
    window.show();

    auto stops = [&] {
        std::string s;
        for (QAbstractButton* b : {grouped[0], grouped[1], grouped[2], plain[0], plain[1]})
            s += (b->focusPolicy() & Qt::TabFocus) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(stops(), "10010") << "none on: the first of each group";
    const struct {
        const char* what;
        std::function<void()> change;
        const char* stops;
    } steps[] = {
        {"second on", [&] { grouped[1]->setChecked(true); }, "01010"},
        {"the plain group's second on", [&] { plain[1]->setChecked(true); }, "01001"},
        {"the one on disabled", [&] { grouped[1]->setEnabled(false); }, "10001"},
        {"enabled again", [&] { grouped[1]->setEnabled(true); }, "01001"},
        {"the one on hidden", [&] { grouped[1]->hide(); }, "10001"},
        {"first disabled too", [&] { grouped[0]->setEnabled(false); }, "00101"},
        {"shown again", [&] { grouped[1]->show(); }, "01001"},
        {"all disabled", [&] { window.setEnabled(false); }, "01001"},
        {"all enabled", [&] { window.setEnabled(true); }, "01001"},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(stops(), step.stops) << step.what;
    }

    // The focus put on an option that is off (the arrow keys move it so
    // without choosing): Qt moves the stop along while the focus is in the
    // group; once the focus leaves, the stop is the one that is on again.
    QWidget* field = new QPushButton("field", &window);
    field->show();
    window.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return window.isActiveWindow(); }, 2000));
    grouped[0]->setEnabled(true);
    grouped[2]->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(PumpUntil([&] { return grouped[2]->hasFocus(); }, 2000));
    EXPECT_EQ(stops(), "00101");
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(PumpUntil([&] { return field->hasFocus(); }, 2000));
    EXPECT_EQ(stops(), "01001");
}

} // namespace
