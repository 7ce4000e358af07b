// The client's wizard on a real X server, driven as a person drives it: mouse
// clicks and keys through the X server, the program's own start-up, nginx on
// loopback. What only shows there: the window's size on a real screen, which
// buttons can be reached, tool tips, scrolling, real message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include "client/engine/errors.h"
#include "client/engine/host.h"
#include "client/ui/artwork.h"
#include "client/ui/fitted_label.h"
#include "client/ui/page_load_inf.h"
#include "client/ui/page_load_prod.h"
#include "client/ui/page_main.h"
#include "client/ui/page_view_log.h"
#include "client/ui/page_view_tree.h"
#include "client/ui/product_tree.h"
#include "client/ui/question_dialogs.h"
#include "client/ui/settings.h"
#include "client/ui/text_static.h"
#include "client/ui/title_static.h"
#include "platform/ui/qt_prompt.h"
#include "support/gui/x_input.h"
#include "wizard_fixture.h"

using namespace client_ui_test;
using plat::ui::PropertySheet;
namespace x = kltest::x;

namespace {

#define X_OR_SKIP()                                                                                          \
    if (!x::available()) GTEST_SKIP() << "no X server"
#define START_OR_SKIP(run)                                                                                   \
    if (!(run).StartServer()) GTEST_SKIP() << "nginx is not available"

// The longest texts an update's INF can bring: the reader keeps 255
// characters of a description; one word longer than any line.
const std::string kLongDescription =
    "This update replaces the spelling dictionaries, the hyphenation tables and the thesaurus of every "
    "installed language, and brings new templates: "
    "https://updates.vendor.example.com/editor/release-notes/2001/06/22/"
    "full-list-of-all-changes-in-this-update.html";
const std::string kLongMaker =
    "Marovia Software Distribution and Localisation Services, Northern Europe Division";
// An update's name wider than the product tree.
const std::string kLongUpdate =
    "Spelling dictionaries, hyphenation tables and document templates for every installed language";

QPoint Centre(QWidget* w) {
    return w->rect().center();
}

// Clicks a wizard button where it is on the screen.
void ClickButton(WizardRun& r, PropertySheet::Button b) {
    QPushButton* button = r.Button(b);
    ASSERT_TRUE(button->isVisible());
    x::click(button, Centre(button));
}

// The sheet's frame lies within the screen's available area.
::testing::AssertionResult OnScreen(QWidget* w) {
    QRect area = w->screen()->availableGeometry();
    QRect frame = w->frameGeometry();
    if (area.contains(frame)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "window " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
           << " outside the screen's " << area.width() << "x" << area.height();
}

// A button's centre is on the screen and the button is the widget there.
::testing::AssertionResult Reachable(QPushButton* b) {
    QPoint global = b->mapToGlobal(Centre(b));
    if (!b->screen()->availableGeometry().contains(global))
        return ::testing::AssertionFailure() << b->text().toStdString() << " is off the screen";
    if (QApplication::widgetAt(global) != b)
        return ::testing::AssertionFailure() << b->text().toStdString() << " is covered";
    return ::testing::AssertionSuccess();
}

// Runs `act` once `find` gives a window, from a timer: the timer fires inside
// whatever modal loop shows that window, where the test's own code waits.
template <class Find, class Act> void When(Find find, Act act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, find, act] {
        auto* w = find();
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        x::settle();
        act(w);
    });
    timer->start();
}
template <class T> auto Modal() {
    return [] { return qobject_cast<T*>(QApplication::activeModalWidget()); };
}

// Bands of rows holding dark pixels from the top down to the first blank
// run of `gap` rows: the lines of one copy of a text drawn from the top.
int InkBands(const QImage& image, int gap) {
    int bands = 0;
    int blank = 0;
    for (int y = 0; y < image.height() && blank < gap; ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 128;
        if (ink && (bands == 0 || blank > 0)) ++bands;
        blank = ink ? 0 : blank + 1;
    }
    return bands;
}

QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text) {
    QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    x::settle();
    QRect r = tree->visualItemRect(item);
    // On the text, right of the icons.
    x::click(tree->viewport(), QPoint(r.left() + 48, r.center().y()));
}

// The wizard on the screen over the catalogue in the server's updates
// folder, its questions put in real boxes.
bool OpenOnScreen(WizardRun& r, plat::ui::QtPrompt& real) {
    r.WriteServerList(r.Updates() + "/Products.INF");
    if (!r.Open({}, &real)) return false;
    real.set_parent(r.sheet.get());
    x::activate(r.sheet.get());
    return true;
}

// Opens the settings with the main page's "&Settings" button, runs `act` on
// them and closes them with Escape, whatever `act` found.
template <class Act> void InSettings(WizardRun& r, Act act) {
    bool seen = false;
    When(Modal<plat::ui::PropertySheet>(), [&](plat::ui::PropertySheet* settings) {
        act(settings);
        seen = true;
        x::key(Qt::Key_Escape);
    });
    ClickButton(r, PropertySheet::Back);
    x::settle();
    EXPECT_TRUE(seen) << "no settings";
}

// One product whose update carries the longest texts, and a server name as
// long as the list file allows.
void PublishLongTexts(WizardRun& r) {
    engine_test::Publication pub;
    pub.manufacturer = kLongMaker;
    pub.web_location = r.Updates() + "/long";
    pub.inf_name = "long.inf";
    pub.files = {engine_test::PublishedFile{"alpha.txt", std::string(3000, 'a')}};
    pub.common_extra = {{"Update", kLongUpdate}, {"Description", kLongDescription}};
    engine_test::Publish((r.dir / "www" / "updates" / "long").string(), pub);
    plat::IniDocument products;
    products.set("Common", "INFVersion", "3");
    products.set("Product1", "Name", "Editor");
    products.set("Product1", "File", pub.web_location + "/long.inf");
    products.save(r.dir / "www" / "updates" / "Products.INF");
    kltest::write_file(r.dir / "product" / "KLClient.INI",
                       "[Server1]\r\nName=The vendor's main update server for every product of the editor "
                       "family, mirrored\r\nINFFile=" +
                           r.Updates() + "/Products.INF\r\n");
}

// What has the keyboard focus, as the tables of keys name it: "tabs", a
// button of the sheet by its caption, a control by its id.
std::string FocusName(PropertySheet* sheet) {
    QWidget* f = QApplication::focusWidget();
    if (!f) return "nothing";
    if (qobject_cast<QTabBar*>(f)) return "tabs";
    const std::pair<PropertySheet::Button, const char*> buttons[] = {{PropertySheet::Ok, "OK"},
                                                                     {PropertySheet::Cancel, "Cancel"},
                                                                     {PropertySheet::Back, "Back"},
                                                                     {PropertySheet::Next, "Next"}};
    for (const auto& [id, name] : buttons)
        if (f == sheet->button(id)) return name;
    const QString n = f->objectName();
    if (n.startsWith(QLatin1Char('c'))) return n.mid(1).toStdString();
    return std::string(f->metaObject()->className()) + " " + n.toStdString();
}

// One key pressed and where the focus is then.
struct KeyStep {
    enum Key { Tab, BackTab, Space, Left, Right, Down };
    Key key;
    std::string focus;
};

// Presses the keys as a person does and gives where the focus went after
// each, next to where it should go; a screenshot after the last.
void PressKeys(PropertySheet* sheet, const std::vector<KeyStep>& steps, const std::string& shot) {
    std::vector<std::string> expected, seen;
    for (const KeyStep& step : steps) {
        switch (step.key) {
        case KeyStep::Tab:
            x::key(Qt::Key_Tab);
            break;
        case KeyStep::BackTab:
            x::key(Qt::Key_Tab, Qt::ShiftModifier);
            break;
        case KeyStep::Space:
            x::key(Qt::Key_Space);
            break;
        case KeyStep::Left:
            x::key(Qt::Key_Left);
            break;
        case KeyStep::Right:
            x::key(Qt::Key_Right);
            break;
        case KeyStep::Down:
            x::key(Qt::Key_Down);
            break;
        }
        x::settle();
        expected.push_back(step.focus);
        seen.push_back(FocusName(sheet));
    }
    x::save_shot(x::grab(sheet), shot);
    EXPECT_EQ(seen, expected);
}

} // namespace

// A description of 255 characters, a long manufacturer, update name and
// server name: the sheet keeps its size on a 1280-pixel screen, the texts
// wrap or end in "…" with the whole text as tool tip (in the product tree
// too), Next and Finish are clicked where they are, and the log opens on its
// last line.
TEST(ClientWizardUse, LongVendorTextsKeepTheSheetOnTheScreen) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    PublishLongTexts(r);
    ASSERT_TRUE(r.Open({}));
    x::activate(r.sheet.get());
    const QSize designed = r.sheet->size();
    EXPECT_TRUE(OnScreen(r.sheet.get()));
    EXPECT_LE(designed.width(), r.sheet->screen()->availableGeometry().width());
    EXPECT_TRUE(Reachable(r.Button(PropertySheet::Next)));
    EXPECT_TRUE(Reachable(r.Button(PropertySheet::Cancel)));
    x::save_shot(x::grab(r.sheet.get()), "client-wizard-long-server-name");

    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    klc::CPGViewTree* page = r.sheet->TreePage();
    QTreeWidgetItem* update = FindItem(page->Tree(), QString::fromStdString(kLongUpdate));
    ASSERT_NE(update, nullptr);
    ClickItem(page->Tree(), update);
    x::settle();
    ASSERT_EQ(page->Tree()->currentItem(), update);
    EXPECT_EQ(r.sheet->size(), designed) << "the sheet keeps its designed size";
    EXPECT_TRUE(OnScreen(r.sheet.get()));
    EXPECT_TRUE(Reachable(r.Button(PropertySheet::Next)));
    EXPECT_TRUE(Reachable(r.Button(PropertySheet::Cancel)));

    auto* description = klc::FindControl<klc::CFittedLabel>(page, 1040);
    auto* maker = klc::FindControl<klc::CFittedLabel>(page, 1039);
    ASSERT_NE(description, nullptr);
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(description->text().toStdString(), kLongDescription);
    EXPECT_TRUE(description->IsCut());
    QStringList lines = description->ShownLines();
    EXPECT_EQ(lines.size(), description->MaxLines());
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
    QFontMetrics fm(description->font());
    for (const QString& line : lines)
        EXPECT_LE(fm.horizontalAdvance(line), description->contentsRect().width()) << line.toStdString();
    EXPECT_TRUE(maker->IsCut());
    // Resting the mouse on the description shows all of it.
    x::move(description, QPoint(10, 5));
    ASSERT_TRUE(PumpUntil([] { return QToolTip::isVisible(); }, 2000)) << "no tool tip";
    QString tip = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
    EXPECT_EQ(tip.toStdString(), kLongDescription);
    EXPECT_TRUE(OnScreen(r.sheet.get()));
    x::save_shot(x::grab(r.sheet.get()), "client-wizard-long-description");

    // In the tree, resting on the update's name shows it whole; the
    // product's short name has no tip.
    klc::CProductTree* tree = page->Tree();
    auto tip_over = [&](QTreeWidgetItem* item) {
        QToolTip::hideText();
        PumpUntil([] { return !QToolTip::isVisible(); }, 400);
        QRect rect = tree->visualItemRect(item);
        x::move(tree->viewport(), QPoint(rect.right() - 20, rect.center().y()));
        PumpUntil([] { return QToolTip::isVisible(); }, 400);
        return QToolTip::isVisible() ? QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText()
                                     : QString();
    };
    EXPECT_TRUE(tree->IsTextCut(update));
    EXPECT_EQ(tip_over(update).toStdString(), kLongUpdate);
    // The sheet and the tip beside it, as the screen shows them.
    x::settle();
    QRect seen = r.sheet->frameGeometry();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) seen |= w->geometry();
    x::save_shot(r.sheet->screen()->grabWindow(0, seen.x(), seen.y(), seen.width(), seen.height()).toImage(),
                 "client-wizard-long-update-name");
    QTreeWidgetItem* product = FindItem(tree, "Editor");
    ASSERT_NE(product, nullptr);
    EXPECT_FALSE(tree->IsTextCut(product));
    EXPECT_EQ(tip_over(product), QString());
    // Cancel answers: its question comes, and No stays on the page.
    r.prompt.expect_message("Do You wish to terminate KLClient?", plat::ui::MsgAnswer::No);
    ClickButton(r, PropertySheet::Cancel);
    x::settle();
    EXPECT_EQ(r.Active(), klc::CKLMainWindow::PAGE_VIEW_TREE);

    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
    x::settle();
    EXPECT_EQ(r.sheet->size(), designed);
    // The log opens on its end: the result line is in view.
    auto* log = klc::FindControl<QPlainTextEdit>(r.sheet->LogPage(), 1037);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0) << "a log longer than the page";
    QTextCursor result = log->document()->find("Application was finished successfully.");
    ASSERT_FALSE(result.isNull());
    EXPECT_TRUE(log->viewport()->rect().contains(log->cursorRect(result)))
        << "the result line is out of view";
    x::save_shot(x::grab(r.sheet.get()), "client-wizard-log-end");

    ClickButton(r, PropertySheet::Finish);
    EXPECT_TRUE(r.WaitClosed());
    EXPECT_EQ(r.Close(), 0);
    r.prompt.verify_done();
}

// Two products, the first one's INF missing: No to "Do You wish to terminate
// KLClient?" (a real box, clicked) goes on with the second product; the run
// still ends with the failure's status. While the product files load, the
// page's advertisement text shows the catalogue's and each link's lines
// after its own.
TEST(ClientWizardUse, NoToTerminateGoesOnWithTheNextProduct) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    r.Publish();
    plat::IniDocument products;
    products.set("Common", "INFVersion", "3");
    products.set("Common", "Advertisment", "Spring offers for every reader");
    products.set("Product1", "Name", "Viewer");
    products.set("Product1", "File", r.Updates() + "/gone/viewer.inf");
    products.set("Product1", "Advertisment", "Viewer 2 reads every format");
    products.set("Product2", "Name", "Editor");
    products.set("Product2", "File", r.Updates() + "/a/a.inf");
    products.save(r.dir / "www" / "updates" / "Products.INF");
    plat::ui::QtPrompt real;
    ASSERT_TRUE(OpenOnScreen(r, real));

    std::string question;
    QStringList advert;
    When(Modal<QMessageBox>(), [&](QMessageBox* box) {
        question = box->text().toStdString();
        // The question comes while the product files load.
        EXPECT_EQ(r.Active(), klc::CKLMainWindow::PAGE_LOAD_INF);
        auto* text = klc::FindControl<klc::CTextStatic>(r.sheet->CataloguePage(), 1016);
        if (text) {
            advert = text->lines();
            EXPECT_TRUE(text->scrolling());
            // Scrolled on until the text's first line reaches the top: all
            // of it is in view, one band of ink for each line, then the gap
            // of a quarter of the height before the text comes again.
            // Before its first tick the text stands just below the control.
            for (auto tops = text->FirstLineTops(); tops.empty() || tops.front() > 0;
                 tops = text->FirstLineTops())
                text->tick();
            QImage shot = text->grab().toImage();
            x::save_shot(shot, "client-wizard-catalogue-advertisement");
            EXPECT_EQ(InkBands(shot, text->height() / 4 - 2), 3);
        }
        QAbstractButton* no = box->button(QMessageBox::No);
        ASSERT_NE(no, nullptr);
        x::click(no, Centre(no));
    });
    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << "went to the log instead: " << r.Log();
    EXPECT_NE(question.find("Do You wish to terminate KLClient?"), std::string::npos) << question;
    EXPECT_EQ(advert, (QStringList{klc::ClientText(136), "Spring offers for every reader",
                                   "Viewer 2 reads every format"}));
    klc::CProductTree* tree = r.sheet->TreePage()->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Editor");

    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
    EXPECT_EQ(r.Installed(r.published.file_a), r.published.content_a);
    ClickButton(r, PropertySheet::Finish);
    EXPECT_TRUE(r.WaitClosed());
    EXPECT_EQ(r.Close(), 256 + klc::ERR_LOAD) << "the missing INF is still the run's result";
}

// After a run: the titles of the main page and both loading pages fill
// their height with whole glyphs (ascent and descent: "g" and "p" keep their
// tails), and each file's bar starts from nothing when the engine reports
// the next file, whatever the last one reached.
TEST(ClientWizardUse, LoadingPagesTitlesAndFileBar) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    r.Publish();
    r.WriteServerList(r.Updates() + "/Products.INF");
    ASSERT_TRUE(r.Open({}));
    x::activate(r.sheet.get());
    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();

    struct Row {
        int page;
        int id;
    } rows[] = {{klc::CKLMainWindow::PAGE_MAIN, 1007},
                {klc::CKLMainWindow::PAGE_LOAD_INF, 1008},
                {klc::CKLMainWindow::PAGE_LOAD_PROD, 1008}};
    for (const Row& row : rows) {
        auto* title = klc::FindControl<klc::CTitleStatic>(r.sheet->page(row.page), row.id);
        ASSERT_NE(title, nullptr) << row.id;
        QFontMetrics fm(title->font());
        const int room = title->contentsRect().height();
        const int width = title->contentsRect().width();
        EXPECT_LE(fm.ascent() + fm.descent(), room) << "page " << row.page;
        EXPECT_LE(fm.horizontalAdvance(title->text()), width) << "page " << row.page << ": cut at the right";
        // As large as both allow: one pixel more breaks one of them.
        QFont larger = title->font();
        larger.setPixelSize(larger.pixelSize() + 1);
        QFontMetrics lm(larger);
        EXPECT_TRUE(lm.ascent() + lm.descent() > room || lm.horizontalAdvance(title->text()) > width)
            << "page " << row.page << ": " << title->font().pixelSize() << " px leaves room";
    }
    x::save_shot(r.sheet->UpdatePage()->grab().toImage(), "client-wizard-update-page");

    // The engine's reports, as the worker gives them.
    klc::CPGLoadPROD* page = r.sheet->UpdatePage();
    auto* bar = klc::FindControl<QProgressBar>(page, 1006);
    ASSERT_NE(bar, nullptr);
    // The page shows the reports a few times a second, the last of each kind.
    klc::IClientHost& host = *page;
    host.Notify(klc::NOTIFY_DOWNLOADING, "_0001.KL_");
    host.OnProgress(1.0f);
    PumpUntil([&] { return bar->value() == 100; }, 400);
    EXPECT_EQ(bar->value(), 100);
    host.Notify(klc::NOTIFY_DOWNLOADING, "_0002.KL_");
    PumpUntil([&] { return bar->value() == 0; }, 400);
    EXPECT_EQ(bar->value(), 0) << "the next file starts from nothing";
    host.OnProgress(0.25f);
    PumpUntil([&] { return bar->value() == 25; }, 400);
    EXPECT_EQ(bar->value(), 25);

    // A burst of small files: the page ends on the last one's name, with its
    // bar from nothing.
    auto* file = klc::FindControl<QLabel>(page, 1005);
    ASSERT_NE(file, nullptr);
    for (int i = 1; i <= 2000; ++i) {
        host.Notify(klc::NOTIFY_DOWNLOADING, "_" + std::to_string(i) + ".KL_");
        host.OnProgress(1.0f);
    }
    host.Notify(klc::NOTIFY_DOWNLOADING, "last.KL_");
    PumpUntil([&] { return file->text() == "last.KL_"; }, 400);
    EXPECT_EQ(file->text().toStdString(), "last.KL_");
    EXPECT_EQ(bar->value(), 0);
}

// A download held to the server's pace: time left and speed show their first
// figures in the first part of the transfer, not only after seconds of it.
TEST(ClientWizardUse, SpeedAndTimeLeftShowEarly) {
    X_OR_SKIP();
    WizardRun r;
    // About twelve seconds for the larger file.
    if (!r.StartServer("limit_rate 16k;")) GTEST_SKIP() << "nginx is not available";
    r.Publish(200000);
    r.WriteServerList(r.Updates() + "/Products.INF");
    r.clock.real = true;
    ASSERT_TRUE(r.Open({}));
    x::activate(r.sheet.get());
    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    ClickButton(r, PropertySheet::Next);

    klc::CPGLoadPROD* page = r.sheet->UpdatePage();
    auto* bytes = klc::FindControl<QLabel>(page, 1014);
    ASSERT_NE(bytes, nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] { return !page->SpeedText().isEmpty() || r.Active() != klc::CKLMainWindow::PAGE_LOAD_PROD; }));
    const QString speed = page->SpeedText();
    const QString left = page->TimeLeftText();
    const double received = bytes->text().toDouble();
    const double total = page->TotalText().toDouble();
    x::save_shot(x::grab(r.sheet.get()), "client-wizard-first-estimate");
    ASSERT_EQ(r.Active(), klc::CKLMainWindow::PAGE_LOAD_PROD) << "the download ended without figures";
    EXPECT_GT(total, 200000);
    EXPECT_LT(received / total, 0.25) << "first figures at " << received << " of " << total << " bytes";
    EXPECT_GT(speed.toDouble(), 0.0) << speed.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d+:\\d\\d:\\d\\d$").match(left).hasMatch()) << left.toStdString();

    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
    EXPECT_EQ(r.Installed(r.published.file_b), r.published.content_b);
}

// The Settings button opens the settings; on the Proxy page a typed host name
// is shown whole in its field.
TEST(ClientWizardUse, ProxyAddressFieldsShowAHostName) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    plat::ui::QtPrompt real;
    ASSERT_TRUE(OpenOnScreen(r, real));

    const QString host = QStringLiteral("proxy.corp.example.com");
    InSettings(r, [&](QDialog* settings) {
        auto* tabs = settings->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        x::click(tabs, tabs->tabRect(1).center());
        auto* custom = klc::FindControl<QRadioButton>(settings, 1021);
        ASSERT_NE(custom, nullptr);
        x::click(custom, QPoint(8, custom->height() / 2));
        for (int id : {1022, 1024}) {
            auto* field = klc::FindControl<QLineEdit>(settings, id);
            ASSERT_NE(field, nullptr);
            x::click(field, Centre(field));
            x::type(host);
            x::settle();
            EXPECT_EQ(field->text(), host);
            // The text area: the field less its frame and margins.
            QStyleOptionFrame option;
            option.initFrom(field);
            QRect text = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
            QMargins m = field->textMargins();
            EXPECT_GE(text.width() - m.left() - m.right() - 4, field->fontMetrics().horizontalAdvance(host))
                << "field " << id << " is " << field->width() << " px wide";
        }
        x::save_shot(x::grab(settings), "client-settings-proxy");
    });
}

// A working folder typed into the settings takes the update's files while
// they download (held to the server's pace to be seen there), the store gets
// no folder for the update, and the product's files install whole.
TEST(ClientWizardUse, TypedWorkingFolderTakesTheDownload) {
    X_OR_SKIP();
    WizardRun r;
    // About four seconds for the larger file.
    if (!r.StartServer("limit_rate 16k;")) GTEST_SKIP() << "nginx is not available";
    r.Publish(64000);
    plat::ui::QtPrompt real;
    ASSERT_TRUE(OpenOnScreen(r, real));

    const fs::path work = r.dir / "room" / "work";
    const QString typed = QString::fromStdString(work.string());
    bool seen = false;
    When(Modal<plat::ui::PropertySheet>(), [&](plat::ui::PropertySheet* settings) {
        seen = true;
        auto* field = klc::FindControl<QLineEdit>(settings, 1054);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible()) << "the working folder is on the first page";
        x::click(field, Centre(field));
        x::key(Qt::Key_A, Qt::ControlModifier);
        x::type(typed);
        x::settle();
        EXPECT_EQ(field->text(), typed);
        x::save_shot(x::grab(settings), "client-settings-working-folder");
        QPushButton* ok = settings->button(PropertySheet::Ok);
        x::click(ok, Centre(ok));
    });
    ClickButton(r, PropertySheet::Back);
    x::settle();
    ASSERT_TRUE(seen) << "no settings";
    ASSERT_EQ(r.Active(), klc::CKLMainWindow::PAGE_MAIN);

    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    ClickButton(r, PropertySheet::Next);
    // While the slow file comes: its piece lies below the typed folder. The
    // piece is there from the request on; its bytes reach it in large blocks,
    // so a small piece shows them only just before it is installed.
    const fs::path piece = work / "Editor" / "Update B" / "_0001.KL_";
    const fs::path store = fs::path(r.ctx.StoreFolder()) / "Editor";
    bool in_store = false;
    ASSERT_TRUE(PumpUntil([&] {
        std::error_code ec;
        in_store = in_store || fs::exists(store, ec);
        return fs::exists(piece, ec) || r.Active() == klc::CKLMainWindow::PAGE_VIEW_LOG;
    }));
    ASSERT_EQ(r.Active(), klc::CKLMainWindow::PAGE_LOAD_PROD) << "the download ended unseen: " << r.Log();
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
    EXPECT_FALSE(in_store) << store;
    EXPECT_FALSE(fs::exists(store)) << store;
    EXPECT_EQ(r.Installed(r.published.file_a), r.published.content_a);
    EXPECT_EQ(r.Installed(r.published.file_b), r.published.content_b);
    ClickButton(r, PropertySheet::Finish);
    EXPECT_TRUE(r.WaitClosed());
    EXPECT_EQ(r.Close(), 0) << r.Log();
}

// The settings' pages follow Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and
// Ctrl+PgUp from whichever control has the focus, round from the last page
// to the first; the focus goes along onto the page shown.
TEST(ClientWizardUse, SettingsPagesFollowControlTab) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    plat::ui::QtPrompt real;
    ASSERT_TRUE(OpenOnScreen(r, real));

    InSettings(r, [&](plat::ui::PropertySheet* settings) {
        auto* tabs = settings->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        auto focus_on = [&](int id) -> QWidget* {
            if (id == 0) return tabs;
            if (id < 0) return settings->button(PropertySheet::Ok);
            return klc::FindControl<QWidget>(settings, id);
        };
        // Control ids: working folder 1054, passive check box 1027, backup
        // radio 1061 on the first page; proxy radios 1020 and 1021 (custom,
        // which enables the fields) and the HTTP port 1025 on the second;
        // 0 the tabs, -1 OK.
        struct Step {
            int focus;
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            int page;
        } steps[] = {
            {1054, Qt::Key_Tab, Qt::ControlModifier, 1},
            {1020, Qt::Key_Tab, Qt::ControlModifier, 0},
            {1027, Qt::Key_PageDown, Qt::ControlModifier, 1},
            {1021, Qt::Key_PageUp, Qt::ControlModifier, 0},
            {1061, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1},
            {1025, Qt::Key_PageDown, Qt::ControlModifier, 0},
            {0, Qt::Key_PageUp, Qt::ControlModifier, 1},
            {-1, Qt::Key_PageDown, Qt::ControlModifier, 0},
        };
        for (const Step& step : steps) {
            QWidget* target = focus_on(step.focus);
            ASSERT_NE(target, nullptr) << step.focus;
            ASSERT_TRUE(target->isVisible()) << step.focus << " is not on the page shown";
            // The focus as a person gives it: a click; the tabs and OK,
            // which a click would use, get it as Tab gives it.
            if (step.focus > 0) {
                x::click(target, step.focus == 1054 || step.focus == 1025 ? Centre(target)
                                                                          : QPoint(8, target->height() / 2));
            } else {
                target->setFocus(Qt::TabFocusReason);
            }
            x::settle();
            ASSERT_TRUE(target->hasFocus()) << step.focus;
            const int before = settings->active_index();
            x::key(step.key, step.mods);
            x::settle();
            EXPECT_EQ(settings->active_index(), step.page) << "from " << step.focus << " on page " << before;
            EXPECT_EQ(tabs->currentIndex(), step.page);
            EXPECT_TRUE(settings->page(step.page)->isVisible());
            EXPECT_FALSE(settings->page(1 - step.page)->isVisible());
            QWidget* focus = QApplication::focusWidget();
            EXPECT_TRUE(focus && focus->isVisible()) << "the focus stays on a control that shows";
        }
        x::save_shot(x::grab(settings), "client-settings-ctrl-tab");
    });
}

// The wizard by the keyboard: Tab goes through the page's controls, then to
// the buttons (Settings, Next, Cancel) and round; on the tree page, which
// hides Back, from the tree to Next and Cancel.
TEST(ClientWizardUse, WizardTabOrderFollowsThePage) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    r.Publish();
    plat::ui::QtPrompt real;
    ASSERT_TRUE(OpenOnScreen(r, real));
    PropertySheet* sheet = r.sheet.get();
    x::settle();

    using K = KeyStep;
    // From Next, the default, round: the welcome text, the server list,
    // then the buttons (Back is Settings here).
    EXPECT_EQ(FocusName(sheet), "Next") << "the wizard opens on Next";
    PressKeys(sheet,
              {{K::Tab, "Cancel"},
               {K::Tab, "1004"},
               {K::Tab, "1002"},
               {K::Tab, "Back"},
               {K::Tab, "Next"},
               {K::BackTab, "Back"},
               {K::BackTab, "1002"},
               {K::BackTab, "1004"},
               {K::BackTab, "Cancel"}},
              "client-wizard-main-tab-order");

    ClickButton(r, PropertySheet::Next);
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    x::settle();
    klc::CProductTree* tree = r.sheet->TreePage()->Tree();
    x::click(tree->viewport(), QPoint(tree->viewport()->width() - 4, tree->viewport()->height() - 4));
    ASSERT_EQ(FocusName(sheet), "1010");
    PressKeys(sheet, {{K::Tab, "Next"}, {K::Tab, "Cancel"}, {K::Tab, "1010"}, {K::BackTab, "Cancel"}},
              "client-wizard-tree-tab-order");
}

// The settings by the keyboard alone: Tab goes from the tabs through the
// page's fields in their order on the page, then to OK and Cancel, and round
// to the tabs; Shift+Tab the other way. Disabled fields are passed over. Tab
// into a group of options lands on the one that is on, so Space there keeps
// it; the arrow keys choose another, and Tab comes back to that one.
TEST(ClientWizardUse, SettingsTabOrderFollowsThePage) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    plat::ui::QtPrompt real;
    ASSERT_TRUE(OpenOnScreen(r, real));

    using K = KeyStep;
    InSettings(r, [&](PropertySheet* settings) {
        EXPECT_EQ(FocusName(settings), "tabs") << "the sheet opens on its tabs";
        auto* full = klc::FindControl<QRadioButton>(settings, 1059);
        auto* normal = klc::FindControl<QRadioButton>(settings, 1030);
        auto* log_file = klc::FindControl<QLineEdit>(settings, 1033);
        ASSERT_TRUE(full && normal && log_file);
        // The run logs everything (LOG=3); no backup, so its folder and
        // button are disabled.
        ASSERT_TRUE(full->isChecked());
        ASSERT_FALSE(klc::FindControl<QLineEdit>(settings, 1063)->isEnabled());

        // General: working folder and its button, backup (None is on), log
        // (Full is on), log file and its button, passive mode, time-out.
        PressKeys(settings,
                  {{K::Tab, "1054"},     {K::Tab, "1058"},     {K::Tab, "1060"},     {K::Tab, "1059"},
                   {K::Tab, "1033"},     {K::Tab, "1034"},     {K::Tab, "1027"},     {K::Tab, "1038"},
                   {K::Tab, "OK"},       {K::Tab, "Cancel"},   {K::Tab, "tabs"},     {K::BackTab, "Cancel"},
                   {K::BackTab, "OK"},   {K::BackTab, "1038"}, {K::BackTab, "1027"}, {K::BackTab, "1034"},
                   {K::BackTab, "1033"}, {K::BackTab, "1059"}, {K::BackTab, "1060"}, {K::BackTab, "1058"},
                   {K::BackTab, "1054"}, {K::BackTab, "tabs"}},
                  "client-settings-general-tab-order");
        // Space on the option Tab lands on keeps it; Left chooses Normal,
        // and Tab comes back to Normal from either side.
        PressKeys(settings,
                  {{K::Tab, "1054"},
                   {K::Tab, "1058"},
                   {K::Tab, "1060"},
                   {K::Tab, "1059"},
                   {K::Space, "1059"},
                   {K::Left, "1030"},
                   {K::Tab, "1033"},
                   {K::BackTab, "1030"},
                   {K::BackTab, "1060"},
                   {K::Tab, "1030"}},
                  "client-settings-log-group");
        EXPECT_TRUE(normal->isChecked());
        EXPECT_FALSE(full->isChecked());
        EXPECT_TRUE(log_file->isEnabled()) << "logging stays on";

        // Proxy, shown with Right on the tabs: the default proxy is on and
        // the servers' fields are disabled; Down chooses custom settings,
        // which opens the fields, row by row.
        PressKeys(settings,
                  {{K::Tab, "1033"},
                   {K::Tab, "1034"},
                   {K::Tab, "1027"},
                   {K::Tab, "1038"},
                   {K::Tab, "OK"},
                   {K::Tab, "Cancel"},
                   {K::Tab, "tabs"},
                   {K::Right, "tabs"}},
                  "client-settings-to-proxy");
        ASSERT_EQ(settings->active_index(), 1);
        PressKeys(settings,
                  {{K::Tab, "1055"},       {K::Tab, "OK"},     {K::Tab, "Cancel"},   {K::Tab, "tabs"},
                   {K::BackTab, "Cancel"}, {K::BackTab, "OK"}, {K::BackTab, "1055"}, {K::Down, "1021"},
                   {K::Tab, "1022"},       {K::Tab, "1023"},   {K::Tab, "1024"},     {K::Tab, "1025"},
                   {K::Tab, "1026"},       {K::Tab, "1028"},   {K::Tab, "1031"},     {K::Tab, "1032"},
                   {K::Tab, "OK"},         {K::Tab, "Cancel"}, {K::Tab, "tabs"},     {K::Tab, "1021"}},
                  "client-settings-proxy-tab-order");
        EXPECT_TRUE(klc::FindControl<QRadioButton>(settings, 1021)->isChecked());
    });
}

// A time-out and a proxy port the stored settings cannot hold, typed as a
// person types them: a real message box says what the field takes, the
// settings stay open on the field's page, and nothing of them is stored.
TEST(ClientWizardUse, SettingsRefuseValuesTheStoreCannotHold) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    plat::ui::QtPrompt real;
    ASSERT_TRUE(OpenOnScreen(r, real));
    const klc::ConnectionSettings before = klc::LoadSettings().connection;

    std::vector<std::string> told;
    bool seen = false;
    When(Modal<plat::ui::PropertySheet>(), [&](plat::ui::PropertySheet* settings) {
        seen = true;
        auto* tabs = settings->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        // Types `text` over the field's own, then presses OK: the box that
        // refuses it is answered with Return.
        auto refused = [&](int id, const QString& text, int page) {
            auto* field = klc::FindControl<QLineEdit>(settings, id);
            ASSERT_NE(field, nullptr);
            x::click(field, Centre(field));
            x::key(Qt::Key_A, Qt::ControlModifier);
            x::type(text);
            x::settle();
            EXPECT_EQ(field->text(), text) << "the field takes as many digits as its largest value";
            const size_t boxes = told.size();
            When(Modal<QMessageBox>(), [&](QMessageBox* box) {
                told.push_back(box->text().toStdString());
                x::save_shot(x::grab(box), "client-settings-refused-" + std::to_string(id));
                x::key(Qt::Key_Return);
            });
            QPushButton* ok = settings->button(PropertySheet::Ok);
            x::click(ok, Centre(ok));
            ASSERT_TRUE(PumpUntil([&] { return told.size() > boxes; }, 5000)) << "no message for " << id;
            x::settle();
            EXPECT_TRUE(settings->isVisible()) << "the settings stay open";
            EXPECT_EQ(settings->active_index(), page);
            EXPECT_TRUE(field->hasFocus());
        };
        refused(1038, QStringLiteral("9999999"), 0);
        // Put right; the port is refused next, and the sheet is then left
        // with Escape: not even the good time-out is kept.
        x::key(Qt::Key_A, Qt::ControlModifier);
        x::type(QStringLiteral("45"));
        x::click(tabs, tabs->tabRect(1).center());
        auto* custom = klc::FindControl<QRadioButton>(settings, 1021);
        ASSERT_NE(custom, nullptr);
        x::click(custom, QPoint(8, custom->height() / 2));
        refused(1025, QStringLiteral("70000"), 1);
        x::key(Qt::Key_Escape);
    });
    ClickButton(r, PropertySheet::Back);
    x::settle();
    ASSERT_TRUE(seen) << "no settings";
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find("from 0 to 2147483"), std::string::npos) << told[0];
    EXPECT_NE(told[1].find("from 1 to 65535"), std::string::npos) << told[1];
    r.Close();
    const klc::ConnectionSettings after = klc::LoadSettings().connection;
    EXPECT_EQ(after.request_timeout, before.request_timeout);
    EXPECT_EQ(after.http_proxy_port, before.http_proxy_port);
    EXPECT_EQ(after.proxy_mode, before.proxy_mode);
}

// The About box, from the window's menu, names the version of this build.
TEST(ClientWizardUse, AboutNamesTheVersion) {
    X_OR_SKIP();
    WizardRun r;
    START_OR_SKIP(r);
    plat::ui::QtPrompt real;
    ASSERT_TRUE(OpenOnScreen(r, real));

    std::string about;
    When(Modal<QMessageBox>(), [&](QMessageBox* box) {
        about = box->text().toStdString();
        x::key(Qt::Key_Return);
    });
    // The window's menu: a right click on the sheet, then its only entry.
    When([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
         [](QMenu* menu) { x::click(menu, menu->actionGeometry(menu->actions().front()).center()); });
    x::click(r.sheet.get(), QPoint(4, r.sheet->height() - 4), Qt::RightButton);
    ASSERT_TRUE(PumpUntil([&] { return !about.empty(); }, 2000));
    EXPECT_NE(about.find("Version " KL_CLIENT_VERSION), std::string::npos) << about;
}

// A question naming a file by a path longer than the screen is wide: the box
// stays on the screen, the question wraps (inside the path too) and every
// answer can be clicked.
TEST(ClientWizardUse, QuestionWithALongPathStaysOnTheScreen) {
    X_OR_SKIP();
    std::string path = "/opt/vendor";
    while (path.size() < 300)
        path += "/a-folder-with-a-long-name";
    const QString question = QStringLiteral("The file %1/editor.bin is in use by another program.\n"
                                            "Close it and press Retry, or choose another answer.")
                                 .arg(QString::fromStdString(path));
    klc::CFileInUseDlg dlg(question);
    int answer = -1;
    When(Modal<klc::CFileInUseDlg>(), [&](klc::CFileInUseDlg* box) {
        EXPECT_TRUE(OnScreen(box));
        auto* text = klc::FindControl<klc::CFittedLabel>(box, 106);
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->IsCut()) << "the whole question shows";
        EXPECT_GE(text->ShownLines().size(), 4);
        EXPECT_EQ(text->ShownLines().join(QString()).remove(QLatin1Char(' ')),
                  QString(question).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')));
        x::save_shot(x::grab(box), "client-question-long-path");
        for (int a : {klc::IN_USE_RETRY, klc::IN_USE_COPY_ON_RESTART, klc::IN_USE_CANCEL})
            EXPECT_TRUE(Reachable(box->Button(a))) << a;
        QPushButton* skip = box->Button(klc::IN_USE_SKIP);
        ASSERT_TRUE(Reachable(skip));
        x::click(skip, Centre(skip));
    });
    answer = dlg.exec();
    EXPECT_EQ(answer, klc::IN_USE_SKIP);
}
