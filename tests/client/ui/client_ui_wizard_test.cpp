// The wizard in this process against nginx on loopback, answered through a
// scripted prompt: the pages in turn, and the paths through its questions.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <thread>

#include "client/engine/errors.h"
#include "client/ui/artwork.h"
#include "client/ui/details_dialog.h"
#include "client/ui/page_load_inf.h"
#include "client/ui/page_load_prod.h"
#include "client/ui/page_main.h"
#include "client/ui/page_view_log.h"
#include "client/ui/page_view_tree.h"
#include "client/ui/server_location_dialog.h"
#include "client/ui/settings_pages.h"
#include "platform/sys/files.h"
#include "wizard_fixture.h"

using namespace client_ui_test;
using plat::ui::MsgAnswer;
using plat::ui::PropertySheet;

namespace {

// Loads the client's string resource with that id, or gives an empty text when there is none. This
// lets the messages the wizard shows be matched without copying their wording here.
std::string Text(int id) {
    return klc::LoadClientString(id).value_or("");
}

// The text, visibility and enabled state of a wizard button are compared as one value, so one
// expectation reports all three. The operator<< lets gtest print both sides on a mismatch.
struct ButtonState {
    std::string text;
    bool visible;
    bool enabled;
    bool operator==(const ButtonState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ButtonState& b) {
    return os << "{" << b.text << (b.visible ? " shown" : " hidden") << (b.enabled ? " enabled" : " disabled")
              << "}";
}
ButtonState State(QPushButton* b) {
    // The text keeps Qt's '&' mnemonic marker, so expected labels are written with it, as in
    // "&Next >".
    return {b->text().toStdString(), b->isVisible(), b->isEnabled()};
}

// Expands to a bare if statement whose GTEST_SKIP returns from the test function, so inside a loop
// it ends the whole test, not just one row. Any extra arguments go to StartServer, as "limit_rate
// 16k;" does below.
#define START_OR_SKIP(run, ...)                                                                              \
    if (!(run).StartServer(__VA_ARGS__)) GTEST_SKIP() << "nginx is not available"

TEST(ClientWizard, InteractiveRunFromServerChoiceToLog) {
    WizardRun r;
    START_OR_SKIP(r);
    r.Publish();
    // The server list names one server whose Path leads to the published catalogue.
    r.WriteServerList(r.Updates() + "/Products.INF");
    ASSERT_TRUE(r.Open({}));

    // The server choice.
    ASSERT_EQ(r.Active(), klc::CKLMainWindow::PAGE_MAIN);
    EXPECT_EQ(r.sheet->windowTitle().toStdString(), "Kestrelite Client");
    // On the first page, the Back button is relabelled &Settings and opens the settings sheet
    // instead of moving back.
    EXPECT_EQ(State(r.Button(PropertySheet::Back)), (ButtonState{"&Settings", true, true}));
    EXPECT_EQ(State(r.Button(PropertySheet::Next)), (ButtonState{"&Next >", true, true}));
    auto* main = r.sheet->MainPage();
    EXPECT_EQ(main->WelcomeText().toStdString(), "Updates for the editor.\n");
    // These are the one listed server plus the "Specified URL..." entry, which comes last.
    ASSERT_EQ(main->Servers()->count(), 2);
    EXPECT_EQ(main->Servers()->itemText(0), "Loopback");
    EXPECT_EQ(main->Servers()->itemText(1), "Specified URL...");
    Shot(r.sheet.get(), "page-main");
    // Next starts the catalogue page, which loads on its own. WaitFor waits for the tree page, and
    // the run's log is printed if that page never comes.
    r.Next();

    // The product tree, after the catalogue page loaded it.
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    EXPECT_EQ(r.sheet->windowTitle().toStdString(), "Kestrelite Client (Products Tree)");
    EXPECT_FALSE(r.Button(PropertySheet::Back)->isVisible());
    EXPECT_EQ(State(r.Button(PropertySheet::Next)), (ButtonState{"&Next >", true, true}));
    auto* tree_page = r.sheet->TreePage();
    klc::CProductTree* tree = tree_page->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* product = tree->topLevelItem(0);
    ASSERT_EQ(product->childCount(), 2);
    QTreeWidgetItem* a = product->child(0);
    QTreeWidgetItem* b = product->child(1);
    EXPECT_EQ(product->text(0), "Editor");
    EXPECT_EQ(a->text(0), "Update A");
    EXPECT_EQ(b->text(0), "Update B");
    // Image indexes tell apart the icon sources of the two updates: 8 for an icon file and 9 for a
    // bitmap. A file row below an update gets 2.
    EXPECT_EQ(klc::CProductTree::Image(a), 8) << "the icon file";
    EXPECT_EQ(klc::CProductTree::Image(b), 9) << "the bitmap";
    // Without a PRODUCT filter, everything starts checked and the product is expanded.
    EXPECT_EQ(klc::CProductTree::State(product), klc::STATE_CHECKED);
    EXPECT_TRUE(product->isExpanded());
    EXPECT_EQ(klc::CProductTree::Image(a->child(0)), 2);
    // The icons were read and their files removed.
    // They live in the run's own folder under TEMP, wherever that is.
    for (const auto& e : fs::recursive_directory_iterator(r.dir / "temp"))
        EXPECT_NE(e.path().filename(), "Update.ico") << e.path();

    tree->setCurrentItem(a);
    // Texts holds the vendor, description, file count and size. A file row shows the texts of its
    // update, as the next lines check.
    EXPECT_EQ(tree_page->Texts(), (QStringList{"Vendor", "The first update", "1", "3000 bytes."}));
    EXPECT_TRUE(tree_page->DetailsButton()->isEnabled()) << "news came with this update";
    tree->setCurrentItem(a->child(0));
    EXPECT_EQ(tree_page->Texts(), (QStringList{"Vendor", "The first update", "1", "3000 bytes."}));
    tree->setCurrentItem(b);
    EXPECT_FALSE(tree_page->DetailsButton()->isEnabled()) << "no news for this update";
    tree->setCurrentItem(product);
    // For a product, the vendor and description are placeholders, the count is its 2 updates, and
    // the size is the 7000-byte total without the " bytes." suffix.
    EXPECT_EQ(tree_page->Texts(), (QStringList{"------ // ------", "------ // ------", "2", "7000"}));
    tree->setCurrentItem(a);
    // The scripted prompt answers the details dialog: control 1013 holds the update's news, and
    // returning 0 closes the dialog.
    r.prompt.expect_dialog("details", [](plat::ui::IModalDialog& d) {
        auto& dlg = dynamic_cast<klc::CDetailsDlg&>(d);
        EXPECT_EQ(klc::FindControl<QPlainTextEdit>(&dlg, 1013)->toPlainText(), "Update A is faster.");
        return 0;
    });
    tree_page->ShowDetails();
    Shot(r.sheet.get(), "page-tree");
    r.Next();

    // The update page runs, then the log.
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
    EXPECT_EQ(r.sheet->windowTitle().toStdString(), "Kestrelite Client (View Log)");
    // On the log page, Cancel is relabelled &Finish and is the only way on, since Back and Next
    // are hidden.
    EXPECT_EQ(State(r.Button(PropertySheet::Cancel)), (ButtonState{"&Finish", true, true}));
    EXPECT_FALSE(r.Button(PropertySheet::Back)->isVisible());
    EXPECT_FALSE(r.Button(PropertySheet::Next)->isVisible());
    EXPECT_EQ(r.Installed(r.published.file_a), r.published.content_a);
    EXPECT_EQ(r.Installed(r.published.file_b), r.published.content_b);
    std::string shown = r.sheet->LogPage()->Text().toStdString();
    EXPECT_EQ(Count(shown, "Application was finished successfully."), 1u) << shown;
    // 7000 bytes is the sum of both updates: the 3000 of Update A plus the 4000 of Update B.
    EXPECT_EQ(r.sheet->UpdatePage()->TotalText(), "7000");
    // The last file arrived whole: its bar is full, however small the file.
    EXPECT_EQ(klc::FindControl<QProgressBar>(r.sheet->UpdatePage(), 1006)->value(), 100);
    // The clocks of both loading pages, on the test's clock: no time has
    // passed, so no estimate; then three seconds for all 7000 bytes.
    auto* updates = r.sheet->UpdatePage();
    for (int i = 0; i < 8; ++i)
        updates->tick();
    EXPECT_EQ(updates->TimeLeftText(), "");
    EXPECT_EQ(updates->SpeedText(), "");
    r.clock.now += 3000;
    for (int i = 0; i < 8; ++i)
        updates->tick();
    EXPECT_EQ(updates->TimeLeftText(), "0:00:00");
    // 7000 bytes in 3 s is about 2333 B/s, or 2.28 KB/s. Nothing is left to load, so the time left
    // is 0:00:00.
    EXPECT_EQ(updates->SpeedText(), "2.28");
    r.clock.now += 3658000;
    // The 3 s already added plus 3658 s make 3661 s, shown as 01:01:01. Hours take two digits
    // here, unlike in the time left.
    EXPECT_EQ(r.sheet->CataloguePage()->ElapsedText(), "01:01:01");
    Shot(r.sheet.get(), "page-log");
    for (int i : {klc::CKLMainWindow::PAGE_LOAD_INF, klc::CKLMainWindow::PAGE_LOAD_PROD})
        Shot(r.sheet->page(i), i == 1 ? "page-catalogue" : "page-updates");

    // Cancel, now labelled Finish, closes the sheet. Close then gives the run's exit code, which
    // is 0 for success.
    r.sheet->press_button(PropertySheet::Cancel);
    EXPECT_TRUE(r.WaitClosed());
    EXPECT_EQ(r.Close(), 0);
    // The page wrote the result line; the end of the run does not repeat it.
    EXPECT_EQ(Count(r.Log(), "Application was finished successfully."), 1u) << r.Log();
    r.prompt.verify_done();
}

TEST(ClientWizard, UpdateFilterGivesThePartialState) {
    WizardRun r;
    START_OR_SKIP(r);
    r.Publish();
    // INFFILE names the catalogue on the command line instead of through a server list. PRODUCT
    // keeps only Update A of Editor checked.
    ASSERT_TRUE(r.Open({"INFFILE=" + r.Updates() + "/Products.INF", "PRODUCT=Editor,Update A"}));
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    QTreeWidgetItem* product = r.sheet->TreePage()->Tree()->topLevelItem(0);
    // With one of two updates checked, the product is partly checked.
    EXPECT_EQ(klc::CProductTree::State(product), klc::STATE_PARTIAL);
    EXPECT_EQ(klc::CProductTree::State(product->child(0)), klc::STATE_CHECKED);
    EXPECT_EQ(klc::CProductTree::State(product->child(1)), klc::STATE_UNCHECKED);
    // String 400 in the log marks that the server came from the command line.
    EXPECT_NE(r.Log().find(Text(400)), std::string::npos) << "the server came from the command line";
    r.Next();
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
    EXPECT_TRUE(r.HasInstalled(r.published.file_a));
    // Update B was unchecked, so its file is not installed.
    EXPECT_FALSE(r.HasInstalled(r.published.file_b));
    r.prompt.verify_done();
}

TEST(ClientWizard, AutomaticRunAsksNothingAndCloses) {
    WizardRun r;
    START_OR_SKIP(r);
    r.Publish();
    r.WriteServerList(r.Updates() + "/Products.INF");
    // AUTO runs through every page without a question and closes the window at the end. The prompt
    // sees nothing.
    ASSERT_TRUE(r.Open({"AUTO"}));
    ASSERT_TRUE(r.WaitClosed()) << r.Log();
    EXPECT_EQ(r.Close(), 0);
    EXPECT_TRUE(r.prompt.seen().empty());
    EXPECT_EQ(r.Installed(r.published.file_b), r.published.content_b);
    EXPECT_EQ(Count(r.Log(), "Application was finished successfully."), 1u) << r.Log();
}

TEST(ClientWizard, ScriptSkipsToTheLog) {
    WizardRun r;
    // With SCRIPT set, the wizard opens on the log page, so no server is started.
    ASSERT_TRUE(r.Open({"SCRIPT=x"}));
    EXPECT_EQ(r.Active(), klc::CKLMainWindow::PAGE_VIEW_LOG);
    EXPECT_EQ(r.sheet->windowTitle().toStdString(), "Kestrelite Client (View Log)");
    r.prompt.verify_done();
}

TEST(ClientWizard, NothingCheckedProcessesNothing) {
    WizardRun r;
    START_OR_SKIP(r);
    r.Publish();
    ASSERT_TRUE(r.Open({"INFFILE=" + r.Updates() + "/Products.INF"}));
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    klc::CProductTree* tree = r.sheet->TreePage()->Tree();
    // Toggling the product, which starts checked, leaves no update checked.
    tree->Toggle(tree->topLevelItem(0));
    r.Next();
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
    EXPECT_EQ(r.sheet->LogPage()->Result(), "No one update was processed.");
    EXPECT_FALSE(r.HasInstalled(r.published.file_a));
    r.prompt.verify_done();
}

TEST(ClientWizard, MissingCatalogueShowsTheLoadErrorThenTheLog) {
    WizardRun r;
    START_OR_SKIP(r);
    // The URL points at a path nginx does not serve, so loading the catalogue fails.
    r.WriteServerList(r.nginx->url("/nowhere/Products.INF"));
    // The expected message, with its two spaces, must match the shown text exactly.
    r.prompt.expect_message("Unable to load  product information file.");
    ASSERT_TRUE(r.Open({}));
    r.Next();
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
    EXPECT_EQ(r.ctx.last_result, klc::ERR_LOAD);
    // The error appears once in the log, even though it was also shown in a message box.
    EXPECT_EQ(Count(r.Log(), "Unable to load  product information file."), 1u) << "logged once: " << r.Log();
    r.prompt.verify_done();
    // A run that ends in this load error exits with 248.
    EXPECT_EQ(r.Close(), 248);
}

TEST(ClientWizard, NoServerAtAllShowsWhyAndTheLog) {
    WizardRun r;
    // The list file has only an [Information] header, so there is neither a server nor a welcome
    // text.
    kltest::write_file(r.dir / "product" / "KLClient.INI", "[Information]\r\n");
    // Message 146 tells why the run cannot go on. It is the only message shown, under the caption
    // "KLClient Error".
    r.prompt.expect_message(Text(146));
    ASSERT_TRUE(r.Open({"NOSETTINGS"}));
    EXPECT_FALSE(r.Button(PropertySheet::Back)->isVisible()) << "NOSETTINGS hides the Settings button";
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG));
    // With an empty [Information] section, the built-in welcome text is shown instead.
    EXPECT_TRUE(r.sheet->MainPage()->WelcomeText().startsWith("Welcome to the Kestrelite update client."));
    // String 200 reaches the log as well.
    EXPECT_NE(r.Log().find(Text(200)), std::string::npos);
    auto seen = r.prompt.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "KLClient Error");
    r.prompt.verify_done();
}

TEST(ClientWizard, SpecifiedUrlAddsAServerForThisRunOnly) {
    WizardRun r;
    // The server is on port 1 of loopback. Nothing is loaded here, so no server is started.
    r.WriteServerList("http://127.0.0.1:1/Products.INF");
    ASSERT_TRUE(r.Open({}));
    // The Settings button opens the settings sheet and stays on the page.
    r.prompt.expect_dialog("settings", [](plat::ui::IModalDialog& d) {
        auto& sheet = dynamic_cast<klc::SettingsSheetDialog&>(d).Sheet();
        EXPECT_EQ(sheet.windowTitle().toStdString(), "Kestrelite Client Settings");
        // The settings sheet has two pages. Returning 0 closes it, and the main page stays active.
        EXPECT_EQ(sheet.page_count(), 2);
        return 0;
    });
    r.sheet->press_button(PropertySheet::Back);
    EXPECT_EQ(r.Active(), klc::CKLMainWindow::PAGE_MAIN);
    QComboBox* combo = r.sheet->MainPage()->Servers();
    // Cancelled: the first server is selected again.
    r.prompt.expect_dialog("server", [](plat::ui::IModalDialog&) { return 0; });
    combo->setCurrentIndex(1);
    // PumpUntil waits until the scripted answer has been taken and the selection has gone back to
    // the first server.
    ASSERT_TRUE(PumpUntil([&] { return r.prompt.pending() == 0 && combo->currentIndex() == 0; }));
    // Given: inserted before "Specified URL..." and selected.
    r.prompt.expect_dialog("server", [](plat::ui::IModalDialog& d) {
        auto& dlg = dynamic_cast<klc::CServerLocationDlg&>(d);
        dlg.NameEdit()->setText("Mirror");
        dlg.UrlEdit()->setText("http://127.0.0.1:2/Products.INF");
        return 1;
    });
    combo->setCurrentIndex(1);
    // The three entries are the listed server, Mirror, and "Specified URL..." still last.
    ASSERT_TRUE(PumpUntil([&] { return r.prompt.pending() == 0 && combo->count() == 3; }));
    EXPECT_EQ(combo->itemText(1), "Mirror");
    EXPECT_EQ(combo->currentIndex(), 1);
    r.prompt.verify_done();
    // The added server lives only in this run: the list file on disk does not mention it.
    EXPECT_EQ(kltest::read_file(r.dir / "product" / "KLClient.INI").find("Mirror"), std::string::npos);
}

TEST(ClientWizard, CancelDuringTheDownload) {
    for (MsgAnswer answer : {MsgAnswer::Yes, MsgAnswer::No}) {
        WizardRun r;
        // nginx limits each response to 16 KB per second. With Publish given 96 * 1024, the
        // download lasts long enough for Cancel to arrive while the updates page is still loading.
        START_OR_SKIP(r, "limit_rate 16k;");
        r.Publish(96 * 1024);
        r.WriteServerList(r.Updates() + "/Products.INF");
        ASSERT_TRUE(r.Open({}));
        r.Next();
        ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
        r.Next();
        ASSERT_EQ(r.Active(), klc::CKLMainWindow::PAGE_LOAD_PROD);
        // While loading, Next is hidden.
        EXPECT_FALSE(r.Button(PropertySheet::Next)->isVisible());
        // Message 135 asks whether to stop. Yes stops the run; No lets the download finish and
        // install.
        r.prompt.expect_message(Text(135), answer);
        r.sheet->press_button(PropertySheet::Cancel);
        EXPECT_TRUE(r.sheet->isVisible()) << "a loading page never closes on Cancel";
        if (answer == MsgAnswer::Yes) Shot(r.sheet.get(), "page-updates-cancelled");
        ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG))
            << "active " << r.Active() << " visible " << r.sheet->isVisible() << " result "
            << r.sheet->result();
        r.prompt.verify_done(); // no error box after the cancel
        if (answer == MsgAnswer::Yes) {
            // Yes gives ERR_CANCELLED, and Update B is not installed.
            EXPECT_EQ(r.ctx.last_result, klc::ERR_CANCELLED);
            EXPECT_FALSE(r.HasInstalled(r.published.file_b));
        } else {
            EXPECT_EQ(r.Installed(r.published.file_b), r.published.content_b);
        }
    }
}

TEST(ClientWizard, FileInUseAnswers) {
    struct Row {
        int answer;
        bool unlock_first; // a retry after the holder let go
        bool installed;
        bool pending;
    } rows[] = {
        {klc::IN_USE_SKIP, false, false, false},
        {klc::IN_USE_COPY_ON_RESTART, false, false, true},
        {klc::IN_USE_RETRY, true, true, false},
        {klc::IN_USE_CANCEL, false, false, false},
    };
    for (const Row& row : rows) {
        WizardRun r;
        START_OR_SKIP(r);
        r.Publish();
        kltest::write_file(r.dir / "product" / r.published.file_a, "old");
        // The lock sits in a unique_ptr so the dialog handler can drop it before answering Retry,
        // which lets the retried write succeed.
        auto lock = std::make_unique<plat::FileLock>();
        ASSERT_EQ(lock->lock((r.dir / "product" / r.published.file_a).string()), plat::SysError::Success);
        // The in-use dialog appears because the installed file is locked, and its answer picks the
        // row's path.
        r.prompt.expect_dialog("in-use", [&](plat::ui::IModalDialog&) {
            if (row.unlock_first) lock.reset();
            return row.answer;
        });
        // Cancel ends the run: no error box, only the clean-up question.
        if (row.answer == klc::IN_USE_CANCEL)
            r.prompt.expect_message(Text(klc::IDS_ASK_DELETE_TEMP), MsgAnswer::No);
        // Copy on restart ends in the reboot question, declined here with Cancel.
        if (row.pending) r.prompt.expect_message(Text(klc::IDS_ASK_REBOOT), MsgAnswer::Cancel);
        ASSERT_TRUE(r.Open({"INFFILE=" + r.Updates() + "/Products.INF", "PRODUCT=Editor,Update A"}));
        ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
        r.Next();
        ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
        // The file keeps "old" unless the retry after unlocking replaced it.
        EXPECT_EQ(r.Installed(r.published.file_a), row.installed ? r.published.content_a : "old")
            << row.answer;
        // Among these rows, reboot_pending is set only by copy on restart.
        EXPECT_EQ(r.ctx.reboot_pending.load(), row.pending) << row.answer;
        r.Close();
        r.prompt.verify_done();
    }
}

TEST(ClientWizard, ExistingBackupAnswers) {
    struct Row {
        int answer;
        std::string backup;
        bool installed;
    } rows[] = {
        {klc::OVERWRITE_NO, "older backup", true},
        {klc::OVERWRITE_TERMINATE, "older backup", false},
        {klc::OVERWRITE_YES_FOR_ALL, "old", true},
        {klc::OVERWRITE_YES, "old", true},
    };
    for (const Row& row : rows) {
        WizardRun r;
        START_OR_SKIP(r);
        r.Publish();
        kltest::write_file(r.dir / "product" / r.published.file_a, "old");
        // The backup path is made of the backup folder, then the product, then the update, then
        // the file name.
        fs::path backup = r.dir / "backup" / "Editor" / "Update A" / r.published.file_a;
        kltest::write_file(backup, "older backup");
        // With BACKUP=2 and BACKUPDIR set, the existing backup file raises this question.
        r.prompt.expect_dialog("backup-exists", [&](plat::ui::IModalDialog&) { return row.answer; });
        if (row.answer == klc::OVERWRITE_TERMINATE)
            r.prompt.expect_message(Text(klc::IDS_ASK_DELETE_TEMP), MsgAnswer::No);
        ASSERT_TRUE(r.Open({"INFFILE=" + r.Updates() + "/Products.INF", "PRODUCT=Editor,Update A", "BACKUP=2",
                            "BACKUPDIR=" + (r.dir / "backup").string()}));
        ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
        r.Next();
        ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
        // No and Terminate keep the older backup; Yes and Yes for all replace it with the current
        // "old" file. Only Terminate leaves the update uninstalled.
        EXPECT_EQ(kltest::read_file(backup), row.backup) << row.answer;
        EXPECT_EQ(r.Installed(r.published.file_a), row.installed ? r.published.content_a : "old")
            << row.answer;
        r.prompt.verify_done();
    }
}

TEST(ClientWizard, RestartIsOfferedAfterCopyOnRestart) {
    for (MsgAnswer answer : {MsgAnswer::Ok, MsgAnswer::Cancel}) {
        WizardRun r;
        START_OR_SKIP(r);
        r.Publish();
        kltest::write_file(r.dir / "product" / r.published.file_a, "old");
        plat::FileLock lock;
        ASSERT_EQ(lock.lock((r.dir / "product" / r.published.file_a).string()), plat::SysError::Success);
        // Copy on restart is chosen for the locked file, which leads to the restart question.
        r.prompt.expect_dialog("in-use", [](plat::ui::IModalDialog&) { return klc::IN_USE_COPY_ON_RESTART; });
        fs::path marker = r.dir / "product" / "marker";
        kltest::ExpectedPrompt restart;
        restart.match = Text(klc::IDS_ASK_REBOOT);
        restart.answer = answer;
        restart.check = [&](const plat::ui::MessageRequest& m) {
            // The question has OK and Cancel buttons, with button 1, Cancel, as the default.
            EXPECT_EQ(m.buttons, plat::ui::MsgButtons::OkCancel);
            EXPECT_EQ(m.default_button, 1) << "Cancel is the default";
            // The final program was started before the question.
            for (int i = 0; i < 20000 && !fs::exists(marker); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The loop above gives RUN's command up to about 20 s to create the marker before this
            // check.
            EXPECT_TRUE(fs::exists(marker));
        };
        r.prompt.expect(restart);
        ASSERT_TRUE(r.Open(
            {"INFFILE=" + r.Updates() + "/Products.INF", "PRODUCT=Editor,Update A", "RUN=touch marker"}));
        ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
        r.Next();
        ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_LOG)) << r.Log();
        EXPECT_EQ(r.Close(), 0);
        // The restarter is called only when the answer is OK.
        EXPECT_EQ(r.restarter.calls, answer == MsgAnswer::Ok ? 1 : 0);
        r.prompt.verify_done();
    }
}

// The window is closed from inside the dialog handler, while the worker thread still waits for the
// answer.
TEST(ClientWizard, ClosingWhileAQuestionWaitsReleasesTheWorker) {
    WizardRun r;
    START_OR_SKIP(r);
    r.Publish();
    kltest::write_file(r.dir / "product" / r.published.file_a, "old");
    plat::FileLock lock;
    ASSERT_EQ(lock.lock((r.dir / "product" / r.published.file_a).string()), plat::SysError::Success);
    bool released = false;
    r.prompt.expect_dialog("in-use", [&](plat::ui::IModalDialog&) {
        // The window goes away while the worker waits for this answer.
        r.sheet->press_button(PropertySheet::Finish);
        r.sheet->CleanupPages();
        // Busy is read right after CleanupPages, so the cleanup must already have released the
        // waiting worker by then.
        released = !r.Busy();
        return klc::IN_USE_RETRY; // comes too late: the worker went on
    });
    ASSERT_TRUE(r.Open({"INFFILE=" + r.Updates() + "/Products.INF", "PRODUCT=Editor,Update A"}));
    ASSERT_TRUE(r.WaitFor(klc::CKLMainWindow::PAGE_VIEW_TREE)) << r.Log();
    r.Next();
    ASSERT_TRUE(r.WaitClosed());
    EXPECT_TRUE(released);
    EXPECT_FALSE(r.Busy());
    // The late Retry is not used, so the locked file keeps "old".
    EXPECT_EQ(r.Installed(r.published.file_a), "old");
    r.prompt.verify_done();
}

TEST(ClientWizard, AnotherInstanceBringsTheWizardToTheFront) {
    WizardRun r;
    ASSERT_TRUE(r.Open({"SCRIPT=x"}));
    bool raised = false;
    QObject::connect(r.sheet.get(), &klc::CKLMainWindow::broughtToFront, [&] { raised = true; });
    r.sheet->showMinimized();
    klc::CClientContext other_ctx;
    kltest::ScriptedPrompt other_prompt;
    other_prompt.expect_message(Text(300));
    // The second app shares the restarter and clock but has its own context and prompt.
    klc::CClientApp other(other_ctx, other_prompt, r.restarter, r.clock);
    // It refuses to start, shows message 300 under the caption "Kestrelite", and signals the
    // running wizard to come forward.
    EXPECT_FALSE(other.InitInstance({}));
    EXPECT_TRUE(PumpUntil([&] { return raised; }));
    // The first window is no longer minimized.
    EXPECT_FALSE(r.sheet->isMinimized());
    other_prompt.verify_done();
    EXPECT_EQ(other_prompt.seen()[0].caption, "Kestrelite");
}

} // namespace

namespace {

// Items address the catalogue by indexes: past 15 products or updates and
// 255 files the tree still points at the right one.
TEST(ClientWizard, TreeAddressesLargeCataloguesExactly) {
    WizardRun r;
    // SCRIPT=x opens the wizard without a server, and the catalogue is then filled by hand.
    ASSERT_TRUE(r.Open({"SCRIPT=x"}));
    klc::CCatalogue& cat = r.app->Env().catalogue;
    // 17 products of 17 updates each, with 300 files in the last update, go past the 15 and 255
    // named above.
    for (int p = 0; p < 17; ++p) {
        klc::CProduct product;
        product.name = "P" + std::to_string(p);
        for (int u = 0; u < 17; ++u) {
            klc::CUpdate update;
            update.name = "U" + std::to_string(u);
            update.description = product.name + "/" + update.name;
            if (p == 16 && u == 16)
                for (int f = 0; f < 300; ++f) {
                    klc::CFileEntry e;
                    e.file_name = "f" + std::to_string(f);
                    e.size = f;
                    update.files.push_back(e);
                }
            product.updates.push_back(update);
        }
        cat.products.push_back(product);
    }
    klc::CPGViewTree* page = r.sheet->TreePage();
    // The script text is cleared before the tree page is made active by hand.
    r.ctx.script_text.clear();
    r.sheet->set_active_page(klc::CKLMainWindow::PAGE_VIEW_TREE);
    klc::CProductTree* tree = page->Tree();
    ASSERT_EQ(r.Active(), klc::CKLMainWindow::PAGE_VIEW_TREE);
    ASSERT_EQ(tree->topLevelItemCount(), 17);
    // This is the last update of the last product. Its texts must be its own, "P16/U16", with a
    // file count of 300.
    QTreeWidgetItem* update = tree->topLevelItem(16)->child(16);
    tree->setCurrentItem(update);
    EXPECT_EQ(page->Texts()[1], "P16/U16");
    EXPECT_EQ(page->Texts()[2], "300");
    tree->setCurrentItem(update->child(299));
    // File sizes equal their indexes, so 299 bytes shows the row points at the 300th file.
    EXPECT_EQ(page->Texts()[3], "299 bytes.");
    // Position gives the catalogue indexes behind a row.
    klc::TreePosition pos = klc::CProductTree::Position(update->child(299));
    EXPECT_EQ(pos.product, 16);
    EXPECT_EQ(pos.update, 16);
    EXPECT_EQ(pos.file, 299);
}

} // namespace
