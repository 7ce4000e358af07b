// The document commands through the main form: the empty start, closing
// and Exit on a modified document, Save As that fails, the recent files,
// and the main window locked while the progress form shows.
#include <QApplication>
#include <QTest>

#include "KLDesigner/ui/progress_form.h"
#include "ui_rig.h"

using plat::ui::MsgAnswer;

namespace {
// This is the exact text of the save-changes question, including the space before the question
// mark; the scripted prompt matches on it.
const char* kChanged = "Update description has changed. Do you want to save changes ?";
}

TEST(MainCommands, EmptyStartOffersNewAndOpen) {
    kldtest::UiRig rig;
    rig.d.Main("", rig.dir.str());
    plat::forms::Form& f = rig.main.form();
    EXPECT_TRUE(f.Visible());
    // The caption is the program name, two spaces, then the document name, which is empty here.
    EXPECT_EQ(f.Caption(), "Marovia Kestrelite Designer  ");
    EXPECT_EQ(rig.d.CurrentFileName, kld::kNoDocument);
    EXPECT_FALSE(f.Find("ctlTabs")->Visible());
    EXPECT_TRUE(rig.main.LiveOnTop("cmdNew"));
    EXPECT_FALSE(rig.main.LiveOnTop("cmdSave"));
    // The recent files wait, hidden, until there are some.
    for (int32_t i = 1; i <= 4; ++i)
        EXPECT_FALSE(rig.main.RecentMenuVisible(i)) << i;
    // Hidden recent entries still carry their access-key number as their caption.
    EXPECT_EQ(rig.main.RecentMenuCaption(3), "&3");
    kldtest::Screenshot(f.window(), "empty-start");

    // New: a document, the Product tab in front and the list hidden.
    rig.main.cmdNew_Click();
    EXPECT_EQ(f.Caption(), "Marovia Kestrelite Designer  <new description>");
    EXPECT_TRUE(f.Find("ctlTabs")->Visible());
    EXPECT_EQ(f.Get<plat::forms::TabStrip>("ctlTabs").Tab(), 0);
    EXPECT_FALSE(rig.main.vntOperations().Visible());
    EXPECT_EQ(rig.main.vntOperations().Tag, "KLD_TREE");
    EXPECT_TRUE(rig.main.LiveOnTop("cmdMakeStuff"));
    kldtest::Screenshot(f.window(), "new-document");
}

TEST(MainCommands, CloseBoxOnAModifiedDocumentAsks) {
    kldtest::UiRig rig;
    rig.d.Main("", rig.dir.str());
    rig.main.cmdNew_Click();
    rig.d.SetDocumentChanged();
    plat::forms::Form& f = rig.main.form();

    rig.Expect(kChanged, MsgAnswer::Cancel);
    f.window()->close();
    // Answering Cancel to the question stops the close.
    EXPECT_TRUE(f.Visible()) << "Cancel keeps the window";

    const std::string path = rig.dir.str() + "/closing.kld";
    // Yes on a document that has no name yet opens the save dialog; the close completes only after
    // the save to `path` succeeds.
    rig.Expect(kChanged, MsgAnswer::Yes);
    rig.prompt.expect_save("Save Update Description To File", path);
    f.window()->close();
    EXPECT_FALSE(f.Visible());
    EXPECT_FALSE(rig.d.DocumentModified);
    // The settings were stored on the way out.
    EXPECT_EQ(rig.d.GetSettingValue("LastKLD", ""), path);
    rig.prompt.verify_done();
}

TEST(MainCommands, ExitAsksOnceAndStoresTheSettings) {
    kldtest::UiRig rig;
    rig.d.Main("", rig.dir.str());
    rig.main.cmdNew_Click();
    rig.d.SetDocumentChanged();
    // No closes without saving. The prompt holds exactly one scripted answer, so any further
    // message fails the test.
    rig.Expect(kChanged, MsgAnswer::No);
    rig.main.MenuItem("mnuFileExit").Click(-1);
    EXPECT_FALSE(rig.main.form().Visible());
    EXPECT_FALSE(rig.d.GetSettingValue("WindowWidth", "").empty());
    rig.prompt.verify_done(); // a second question would have failed at once
}

TEST(MainCommands, FailedSaveAsChangesNothing) {
    kldtest::UiRig rig;
    rig.d.Main("", rig.dir.str());
    rig.main.cmdNew_Click();
    rig.d.SetDocumentChanged();
    const std::string caption = rig.main.form().Caption();
    // With fail_save set, the bridge refuses and reports "Permission denied", which the warning
    // then quotes with a period added.
    rig.bridge.fail_save = true;
    rig.prompt.expect_save("Save Update Description To File", rig.dir.str() + "/nowhere.kld");
    kltest::ExpectedPrompt refused;
    refused.match = "File '" + rig.dir.str() + "/nowhere.kld' cannot be saved.\nPermission denied.";
    refused.check = [](const plat::ui::MessageRequest& r) {
        EXPECT_EQ(r.caption, "Marovia Kestrelite Designer");
        EXPECT_EQ(r.icon, plat::ui::MsgIcon::Warning);
    };
    rig.prompt.expect(std::move(refused));
    rig.main.mnuFileSaveAs_Click();
    const auto asked = rig.prompt.seen();
    // Two prompts were seen: the save dialog, which offered "Untitled.KLD", and then the warning.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].file.file_name, "Untitled.KLD");
    // After the failure nothing moves: the name stays empty, the document stays modified, the
    // caption is unchanged, and no recent entry appears.
    EXPECT_EQ(rig.d.CurrentFileName, "");
    EXPECT_TRUE(rig.d.DocumentModified);
    EXPECT_EQ(rig.main.form().Caption(), caption);
    EXPECT_FALSE(rig.main.RecentMenuVisible(1));
    EXPECT_TRUE(rig.main.LiveOnTop("cmdSave"));

    // Written: the new name, unmodified, offered again next time.
    rig.bridge.fail_save = false;
    const std::string path = rig.dir.str() + "/saved.kld";
    rig.prompt.expect_save("Save Update Description To File", path);
    rig.main.mnuFileSaveAs_Click();
    EXPECT_EQ(rig.d.CurrentFileName, path);
    EXPECT_FALSE(rig.d.DocumentModified);
    EXPECT_FALSE(rig.main.LiveOnTop("cmdSave"));
    EXPECT_EQ(rig.main.RecentMenuCaption(1), "&1 " + path);
    // The third dialog gets no file as its answer; what matters is that it offered the saved path
    // as its default name.
    rig.prompt.expect_save("Save Update Description To File", std::nullopt);
    rig.main.mnuFileSaveAs_Click();
    EXPECT_EQ(rig.prompt.seen().back().file.file_name, path);
    rig.prompt.verify_done();
}

TEST(MainCommands, RecentItemOpensThePathAfterItsPrefix) {
    kldtest::UiRig rig;
    rig.d.Main("", rig.dir.str());
    const std::string path = rig.dir.str() + "/gone away.kld";
    // The entry's caption is "&3 " followed by a path that contains a space, so the command must
    // take everything after the prefix. The not-found message proves that it used the whole path.
    rig.main.SetRecentMenuCaption(3, "&3 " + path);
    rig.main.SetRecentMenuVisible(3, true);
    rig.Expect("File '" + path + "' not found.", MsgAnswer::Ok);
    rig.main.MenuItem("mnuFileRecentlyUsedKLD", 3).Trigger();
    // When the open fails, no document is loaded.
    EXPECT_EQ(rig.d.CurrentFileName, kld::kNoDocument);
    rig.prompt.verify_done();
}

TEST(MainCommands, MainWindowTakesNoInputWhileProgressShows) {
    kldtest::UiRig rig;
    rig.d.Main("", rig.dir.str());
    rig.main.cmdNew_Click();
    rig.main.ShowProgress();
    QWidget* progress = rig.main.frmProgress().form().window();
    EXPECT_TRUE(progress->isVisible());
    // While shown, the progress form is the application's active modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), progress);
    // Open would ask for a file: the click never reaches it.
    QWidget* open = rig.main.Live("cmdOpen").widget();
    QWidget* window = rig.main.form().window();
    // This is a real mouse click on the centre of the Open button, in window coordinates. If it
    // got through, Open's file dialog would be an unscripted prompt and verify_done would fail.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, open->mapTo(window, open->rect().center()));
    // Input is blocked by the progress form's modality; the main window itself stays enabled.
    EXPECT_TRUE(rig.main.form().window()->isEnabled()) << "the window itself is not disabled";
    rig.main.HideProgress();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    rig.prompt.verify_done();
}
