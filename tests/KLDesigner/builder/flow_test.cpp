// Start-up, new, open and save, the save question, settings and recent
// files, checked in the emulated machine's settings store.
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/config/registry.h"
#include "support/designer_fixture.h"

using namespace kld;
using plat::ui::MsgAnswer;
namespace fs = std::filesystem;

namespace {

// Application key of the emulated settings store. Each table-driven test deletes it before
// building a rig, so values stored by an earlier case cannot change what the next one reads.
const char* kApp = "Marovia Kestrelite Pro";
// Section under kApp that holds the window placement, the view style, LastKLD and the RecentKLDn
// entries read and written below.
const char* kSection = "Marovia Kestrelite Designer";

// Runs a block in another current folder.
class InFolder {
  public:
    // The old folder is taken before the change, so the destructor can put it back even when the
    // code under test changes the current folder itself.
    explicit InFolder(const fs::path& p) : m_old(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(m_old); }

  private:
    fs::path m_old;
};

// A designer rig with two empty folders under its own folder. program is handed to the code as the
// application's folder, and work is made the current folder, so a relative name can be found in
// either place.
struct FlowRig : kldtest::DesignerRig {
    fs::path program = dir / "program";
    fs::path work = dir / "work";
    FlowRig() {
        fs::create_directories(program);
        fs::create_directories(work);
        // The main form starts at state 0, left 100, top 100, width 9000 and height 6000. The
        // maximised-settings check depends on the top of 100 surviving LoadSettings.
        host.forms[Form::Main] = {0, 100, 100, 9000, 6000};
    }
    // Stores a readable document holding one InstallFile group, so an opened document always has
    // an item 0 for the tree to select.
    void PutDocument(const fs::path& file, const std::string& name) {
        ProductSettings p;
        p.ProductName = name;
        ActionRecord g;
        g.ActionType = action::InstallFile;
        g.IsGroup = true;
        bridge.Put(file.string(), p, {g});
    }
};

} // namespace

// Each case starts from a cleared settings store and a fresh rig. It stores the four documents,
// optionally stores LastKLD, runs Main and then checks what was opened.
TEST(DesignerFlow, StartupPicksTheDocumentToOpen) {
    struct {
        const char* name;
        std::string commandLine;
        std::string lastKld;
        std::string opened; // relative to the rig's folder; empty: nothing
        bool missingMessage;
    } cases[] = {
        {"relative name in the current folder", "here.kld", "", "work/here.kld", false},
        {"relative name in the program's folder", "there.kld", "", "program/there.kld", false},
        {"quoted name with blanks", "\"  with blank.kld \"", "", "work/with blank.kld", false},
        {"the last document", "", "LAST", "work/last.kld", false},
        {"a name found nowhere", "nowhere.kld", "", "", true},
        {"nothing at all", "", "", "", false},
        {"no document at exit", "", "::NO::", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a LastKLD written by the previous case would be picked up as "the last
        // document".
        plat::delete_setting(kApp);
        FlowRig rig;
        rig.PutDocument(rig.work / "here.kld", "Here");
        rig.PutDocument(rig.program / "there.kld", "There");
        rig.PutDocument(rig.work / "with blank.kld", "Blank");
        rig.PutDocument(rig.work / "last.kld", "Last");
        // "LAST" in the table stands for the rig's own last.kld, whose full path is only known
        // once the rig exists.
        const std::string last = c.lastKld == "LAST" ? (rig.work / "last.kld").string() : c.lastKld;
        if (!last.empty()) plat::save_setting(kApp, kSection, "LastKLD", last);
        // Only the unfound name scripts a message. verify_done then fails if a scripted prompt was
        // never shown.
        if (c.missingMessage) rig.ExpectMessage("File 'nowhere.kld' not found.", mb::Exclamation);
        {
            // Main resolves a relative command-line name against the current folder. The inner
            // scope returns to the old folder before anything is checked.
            InFolder in(rig.work);
            rig.d.Main(c.commandLine, rig.program.string());
        }
        rig.prompt.verify_done();
        // "::NO::" is the file name left when nothing is opened, whether nothing was asked for or
        // the name was not found.
        if (c.opened.empty()) {
            EXPECT_EQ(rig.d.CurrentFileName, "::NO::");
            if (!c.missingMessage) {
                // The unfound-name case is skipped here; only the other two empty cases check the
                // bare caption.
                EXPECT_EQ(rig.host.caption, "Marovia Kestrelite Designer  ");
            }
        } else {
            const std::string path = (rig.dir / c.opened).string();
            EXPECT_EQ(rig.d.CurrentFileName, path);
            EXPECT_EQ(rig.host.caption, "Marovia Kestrelite Designer  " + path);
            // Opening a document also moves the dialogs' starting folder to that document's folder
            // and puts the document first in the recent list.
            EXPECT_EQ(rig.d.LastDialogFolder, fs::path(path).parent_path().string());
            EXPECT_EQ(rig.host.RecentMenuCaption(1), "&1 " + path);
            EXPECT_EQ(rig.tree.ListIndex(), 0);
            EXPECT_FALSE(rig.d.DocumentModified);
        }
        // StartupFileName stays empty only when there was neither a command line nor a stored
        // LastKLD. For example, "no document at exit" stores "::NO::" as LastKLD, so it expects
        // "::NO::".
        EXPECT_EQ(rig.d.StartupFileName,
                  c.opened.empty() && last.empty() && c.commandLine.empty() ? "" : "::NO::");
        // The number of combo fills and the single showing of the main form are the same in every
        // case, whether a document was opened or not.
        EXPECT_EQ(rig.host.Calls("FillCombo(").size(), 16u);
        EXPECT_EQ(rig.host.Calls("ShowMainForm").size(), 1u);
    }
}

// A new document has no name and a placeholder product name. Asking about unsaved changes before
// any change returns true without a prompt.
TEST(DesignerFlow, NewSaveAndTheSaveQuestion) {
    FlowRig rig;
    rig.d.InitGlobals(rig.program.string());
    rig.d.NewDocument();
    EXPECT_EQ(rig.d.CurrentFileName, "");
    EXPECT_EQ(rig.d.Product.ProductName, "<-- Input Product Name Here -->");
    EXPECT_EQ(rig.host.caption, "Marovia Kestrelite Designer  <new description>");
    EXPECT_TRUE(rig.d.AskSaveChanges(true)); // nothing changed: no question

    // Two changes in a row show the save buttons once, so only the first change turns them on.
    rig.d.SetDocumentChanged();
    rig.d.SetDocumentChanged();
    EXPECT_EQ(rig.host.Calls("DisplaySaveButtons(1)").size(), 1u);

    // A cancelled dialog saves nothing.
    rig.prompt.expect_save("Save Update Description To File", std::nullopt);
    EXPECT_FALSE(rig.d.SaveDocument());
    EXPECT_TRUE(rig.d.DocumentModified);
    EXPECT_EQ(rig.d.CurrentFileName, "");
    // The dialog is offered Untitled.KLD in the program folder, which InitGlobals set as the
    // starting folder.
    EXPECT_EQ(rig.prompt.seen().back().file.file_name, "Untitled.KLD");
    EXPECT_EQ(rig.prompt.seen().back().file.initial_folder, rig.program.string());

    // Cancel to the question returns false and stops the caller. No returns true without saving.
    rig.ExpectMessage("Update description has changed. Do you want to save changes ?",
                      mb::YesNoCancel | mb::Exclamation, MsgAnswer::Cancel);
    EXPECT_FALSE(rig.d.AskSaveChanges(true));
    rig.ExpectMessage("Update description has changed. Do you want to save changes ?",
                      mb::YesNoCancel | mb::Exclamation, MsgAnswer::No);
    EXPECT_TRUE(rig.d.AskSaveChanges(true));

    // AskSaveChanges(false) skips the question and saves at once. An unnamed document therefore
    // goes through the save dialog, and the saved name is remembered as the current name, the
    // dialog folder and recent entry 1.
    const std::string target = (rig.work / "Mine.KLD").string();
    rig.prompt.expect_save("Save Update Description To File", target);
    EXPECT_TRUE(rig.d.AskSaveChanges(false)); // saves without a question
    EXPECT_EQ(rig.d.CurrentFileName, target);
    EXPECT_FALSE(rig.d.DocumentModified);
    EXPECT_EQ(rig.d.LastDialogFolder, rig.work.string());
    EXPECT_EQ(rig.host.RecentMenuCaption(1), "&1 " + target);

    // A named document is saved in place; a failed write says why and
    // changes nothing, and closing then asks again.
    rig.d.SetDocumentChanged();
    // fail_save makes the next bridge write fail. The message shows the path, a line break and the
    // system's reason.
    rig.bridge.fail_save = true;
    const std::string refused = "File '" + target + "' cannot be saved.\nPermission denied.";
    rig.ExpectMessage(refused, mb::Exclamation);
    EXPECT_FALSE(rig.d.SaveDocument());
    EXPECT_TRUE(rig.d.DocumentModified);
    rig.ExpectMessage("Update description has changed. Do you want to save changes ?",
                      mb::YesNoCancel | mb::Exclamation, MsgAnswer::Yes);
    rig.ExpectMessage(refused, mb::Exclamation);
    // Answering Yes and then failing the save returns false, so a close that depends on
    // AskSaveChanges keeps the document open.
    EXPECT_FALSE(rig.d.AskSaveChanges(true)) << "a failed save keeps the document open";
    rig.bridge.fail_save = false;
    EXPECT_TRUE(rig.d.SaveDocument());
    rig.prompt.verify_done();

    // Opening a missing file keeps the open document.
    rig.ExpectMessage("File '" + (rig.work / "gone.kld").string() + "' not found.", mb::Exclamation);
    // A missing file gives a not-found message and leaves the current document loaded.
    rig.d.OpenDocument((rig.work / "gone.kld").string());
    EXPECT_EQ(rig.d.CurrentFileName, target);
    // So does a file the tree cannot read.
    kltest::write_file(rig.work / "foreign.kld", "x");
    rig.d.OpenDocument((rig.work / "foreign.kld").string());
    EXPECT_EQ(rig.d.CurrentFileName, target);
    rig.prompt.verify_done();
}

// A cancelled open dialog returns "::CANCEL::" when no file name is passed, and an empty string
// when a.txt is passed. The dialog is asked for an existing file.
TEST(DesignerFlow, OpenDialogCancelAndViewStyle) {
    FlowRig rig;
    rig.prompt.expect_open("Select File", std::nullopt);
    EXPECT_EQ(rig.d.ShowOpenDialog("*.*|*.*", true, "", "", "Select File"), "::CANCEL::");
    rig.prompt.expect_open("Select File", std::nullopt);
    EXPECT_EQ(rig.d.ShowOpenDialog("*.*|*.*", true, "", "a.txt", "Select File"), "");
    EXPECT_TRUE(rig.prompt.seen().back().file.must_exist);

    // Group 0 holds item 1; group 2 is empty.
    rig.tree.Build("G0(I1) G2");
    rig.d.ActionListViewStyle = 1;
    // Asking for the active style returns before touching the tree.
    rig.d.SetActionListViewStyle(1); // already active: nothing, no redraw
    // Whatever style 3 leads to, redraw must not be left switched off.
    rig.d.SetActionListViewStyle(3);
    EXPECT_EQ(rig.tree.redraw_off, 0);
    rig.d.SetActionListViewStyle(0);
    EXPECT_EQ(rig.d.ActionListViewStyle, 0);
    // Switching to style 0 hides the grid lines of both groups, while item 1 keeps its own.
    EXPECT_FALSE(rig.tree.GridVisible(0));
    EXPECT_TRUE(rig.tree.GridVisible(1)); // items keep theirs
    EXPECT_FALSE(rig.tree.GridVisible(2));
    // Across the three calls, the scenery tab is resized once, for the one change that took
    // effect.
    EXPECT_EQ(rig.host.Calls("ResizeSceneryTab").size(), 1u);
}

// Each case stores some raw values and checks the placement applied to the main form. Width and
// height are held between 620×280 and 28800×16200, a left of 99999 and a top of -5 both become 0,
// and a minimised state opens as state 0.
TEST(DesignerSettings, StoredPlacementIsReadWithItsLimits) {
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        FormPlacement expected;
        int16_t style;
    } cases[] = {
        {"nothing stored", {}, {0, 0, 0, 28800, 16200}, 0},
        {"minimised opens normal",
         {{"WindowState", "1"},
          {"WindowTop", "300"},
          {"WindowLeft", "450"},
          {"WindowHeight", "5000"},
          {"WindowWidth", "7000"}},
         {0, 450, 300, 7000, 5000},
         0},
        {"too small and off screen",
         {{"WindowHeight", "100"}, {"WindowWidth", "10"}, {"WindowLeft", "99999"}, {"WindowTop", "-5"}},
         {0, 0, 0, 620, 280},
         0},
        {"too large",
         {{"WindowHeight", "99999"}, {"WindowWidth", "99999"}, {"ActionListViewStyle", "2"}},
         {0, 0, 0, 28800, 16200},
         1},
        {"style that is no number", {{"ActionListViewStyle", "abc"}}, {0, 0, 0, 28800, 16200}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::delete_setting(kApp);
        FlowRig rig;
        for (const auto& [k, v] : c.stored)
            plat::save_setting(kApp, kSection, k, v);
        rig.d.LoadSettings();
        const FormPlacement p = rig.host.forms[Form::Main];
        EXPECT_EQ(p.state, c.expected.state);
        EXPECT_EQ(p.left, c.expected.left);
        EXPECT_EQ(p.top, c.expected.top);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
        EXPECT_EQ(rig.d.ActionListViewStyle, c.style);
        // No recent entries are stored in any case, so the recent-files separator stays hidden.
        EXPECT_FALSE(rig.host.recent_separator);
    }
    // A stored maximised state is applied as state 2, but the stored top of 300 is not: top stays
    // at the rig's 100.
    FlowRig maximised;
    plat::save_setting(kApp, kSection, "WindowState", "2");
    plat::save_setting(kApp, kSection, "WindowTop", "300");
    maximised.d.LoadSettings();
    EXPECT_EQ(maximised.host.forms[Form::Main].state, 2);
    EXPECT_EQ(maximised.host.forms[Form::Main].top, 100); // placement left alone
}

// The recent list keeps four entries with the newest as &1. Adding a name already present,
// compared without case, moves it to the top under the new spelling; it is not added twice.
TEST(DesignerSettings, RecentFilesMoveUpAndAreStoredAtExit) {
    FlowRig rig;
    rig.d.CreateRecentFilesMenu();
    for (const char* p : {"/d/one.kld", "/d/two.kld", "/d/three.kld", "/d/four.kld"})
        rig.d.AddRecentFile(p);
    EXPECT_EQ(rig.host.RecentMenuCaption(1), "&1 /d/four.kld");
    EXPECT_EQ(rig.host.RecentMenuCaption(4), "&4 /d/one.kld");
    rig.d.AddRecentFile("/D/TWO.kld"); // entry 3 in another case moves up
    EXPECT_EQ(rig.host.RecentMenuCaption(1), "&1 /D/TWO.kld");
    EXPECT_EQ(rig.host.RecentMenuCaption(2), "&2 /d/four.kld");
    EXPECT_EQ(rig.host.RecentMenuCaption(3), "&3 /d/three.kld");
    EXPECT_EQ(rig.host.RecentMenuCaption(4), "&4 /d/one.kld");
    // With the list full, a fifth name drops the oldest, /d/two.kld having moved up: /d/one.kld
    // goes and /d/three.kld becomes &4.
    rig.d.AddRecentFile("/d/five.kld"); // a fifth drops the oldest
    EXPECT_EQ(rig.host.RecentMenuCaption(4), "&4 /d/three.kld");
    EXPECT_TRUE(rig.host.recent_separator);

    // The form is in state 1 at left 10, top 20, width 3000, height 4000. SaveSettingsOnExit
    // stores the state as "0" and the four numbers as they are.
    rig.host.forms[Form::Main] = {1, 10, 20, 3000, 4000};
    rig.d.CurrentFileName = "::NO::";
    rig.d.ActionListViewStyle = 1;
    rig.d.SaveSettingsOnExit();
    auto get = [](const char* key) { return plat::get_setting(kApp, kSection, key, "<none>"); };
    EXPECT_EQ(get("WindowState"), "0");
    EXPECT_EQ(get("WindowTop"), "20");
    EXPECT_EQ(get("WindowLeft"), "10");
    EXPECT_EQ(get("WindowHeight"), "4000");
    EXPECT_EQ(get("WindowWidth"), "3000");
    // CurrentFileName is stored as LastKLD as it stands, so "::NO::" is saved for the next start.
    EXPECT_EQ(get("LastKLD"), "::NO::");
    EXPECT_EQ(get("ActionListViewStyle"), "1");
    EXPECT_EQ(get("RecentKLD1"), "/d/five.kld");
    EXPECT_EQ(get("RecentKLD4"), "/d/three.kld");
    EXPECT_EQ(rig.host.Calls("UnloadForm(").size(), 2u);

    // A new rig reads back the stored recent list and takes the stored LastKLD as its
    // StartupFileName.
    FlowRig next;
    next.d.CreateRecentFilesMenu();
    next.d.LoadSettings();
    EXPECT_EQ(next.host.RecentMenuCaption(2), "&2 /D/TWO.kld");
    EXPECT_TRUE(next.host.RecentMenuVisible(4));
    EXPECT_EQ(next.d.StartupFileName, "::NO::");
}

// A normal-state form is centred in a 28800 × 16200 area: left is (28800 − 3001) / 2 = 12899 by
// integer division and top is (16200 − 2000) / 2 = 7100. A state-2 form is not moved.
TEST(DesignerFlow, CenterFormOnlyMovesANormalWindow) {
    FlowRig rig;
    rig.host.forms[Form::About] = {0, 0, 0, 3001, 2000};
    rig.d.CenterForm(Form::About);
    EXPECT_EQ(rig.host.forms[Form::About].left, (28800 - 3001) / 2);
    EXPECT_EQ(rig.host.forms[Form::About].top, (16200 - 2000) / 2);
    rig.host.forms[Form::Progress] = {2, 5, 5, 100, 100};
    rig.d.CenterForm(Form::Progress);
    EXPECT_EQ(rig.host.forms[Form::Progress].left, 5);
}

// The help document is opened with the program stored under this key in the emulated registry.
// /bin/true starts quietly, while a path that does not exist gives the WordPad message.
TEST(DesignerFlow, HelpOpensWithTheRegisteredEditor) {
    FlowRig rig;
    rig.d.AppPath = rig.program.string();
    const std::string key = "SOFTWARE\\Classes\\Wordpad.Document.1\\Protocol\\StdFileEditing\\Server";
    plat::registry().set_string(plat::Hive::LocalMachine, key, "", "/bin/true");
    rig.d.ShowHelpDocument(); // starts, nothing to say
    plat::registry().set_string(plat::Hive::LocalMachine, key, "", (rig.dir / "no-editor").string());
    rig.ExpectMessage("WordPad.Exe cannot open KLDesigner.DOC file.", mb::Exclamation);
    rig.d.ShowHelpDocument();
    rig.prompt.verify_done();
}
