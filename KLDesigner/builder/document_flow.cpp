// Start-up and the document flow: new, open, save, the questions around
// them, the caption, the file dialogs, the view style and the help document.
#include <filesystem>
#include <unistd.h>

#include "KLDesigner/builder/designer.h"
#include "KLDesigner/builder/utilities.h"
#include "KLDesigner/builder/vb.h"
#include "platform/sys/paths.h"
#include "platform/sys/process.h"

namespace kld {

namespace {

// Each filter is a label followed by its pattern, separated by "|": description files are offered
// first, then all files.
const char* kDescriptionFilter = "Update Description Files (*.kld)|*.kld|All Files (*.*)|*.*";

// Answers an empty string when getcwd fails, for example when the path is longer than the
// 4096-byte buffer. StartupArgument skips an empty folder instead of joining onto it.
std::string CurrentFolder() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// The command line's file: quotes and blanks around it removed; a relative
// name is looked for in the current folder, then in the program's folder,
// and made absolute where it is found. A name found nowhere stays as given,
// so opening it reports it missing.
std::string StartupArgument(const std::string& commandLine, const std::string& programFolder) {
    // The argument is trimmed, one pair of surrounding quotes is removed, and the inside is
    // trimmed again, so `  " a b.kld "  ` becomes `a b.kld`. The size check keeps a lone `"` from
    // being stripped.
    std::string name = vb::Trim(commandLine);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = vb::Trim(name.substr(1, name.size() - 2));
    // An empty name stays empty, so Main keeps its earlier StartupFileName. An absolute name is
    // returned unchecked, and OpenDocument reports it if it is missing.
    if (name.empty() || plat::is_absolute_path(name)) return name;
    // The current folder is tried before the program's folder, so a file present in both is taken
    // from the current folder.
    for (const std::string& folder : {CurrentFolder(), programFolder}) {
        if (folder.empty()) continue;
        const std::string candidate = plat::join_path(folder, NativePath(name));
        if (FileExists(candidate)) return candidate;
    }
    return name;
}

} // namespace

// The order matters here: InitGlobals sets AppPath before the argument lookup uses it as the
// program folder, and the combo lists and controls are ready before a document is loaded into
// them.
void Designer::Main(const std::string& commandLine, const std::string& programFolder) {
    InitGlobals(programFolder);
    CreateRecentFilesMenu();
    CenterForm(Form::Main);
    LoadSettings();
    FillComboLists();
    m_host.RefreshControls();
    const std::string name = StartupArgument(commandLine, AppPath);
    // A command-line name replaces StartupFileName; without one, its earlier value decides whether
    // a file opens.
    if (!name.empty()) StartupFileName = name;
    // OpenDocument returns nothing, so LastDialogFolder takes the file's folder even when the open
    // was refused. StartupFileName goes back to kNoDocument, so the file is opened once only.
    if (!StartupFileName.empty() && StartupFileName != kNoDocument) {
        OpenDocument(StartupFileName);
        std::string folder, file;
        SplitPath(StartupFileName, folder, file);
        LastDialogFolder = folder;
        StartupFileName = kNoDocument;
    } else {
        RefreshFormCaption();
    }
    m_host.ShowMainForm();
    // The first row of the action list is selected only after the main form is shown, and only
    // when the list has at least one row.
    if (m_tree.ListCount() >= 1) m_tree.SetListIndex(0);
}

void Designer::InitGlobals(const std::string& programFolder) {
    TwipsPerPixelX = m_host.TwipsPerPixelX();
    TwipsPerPixelY = m_host.TwipsPerPixelY();
    EditEventsEnabled = false;
    ActionListViewStyle = -1;
    AppPath = programFolder;
    LastDialogFolder = programFolder;
    AppTitle = kAppTitle;
    Product.ProductName.clear();
    ActionCount = 0;
    UpdateFileCounter = 0;
    CancelRequested = false;
    // With kNoDocument as the name, RefreshFormCaption shows the title alone.
    CurrentFileName = kNoDocument;
    DocumentModified = false;
    RefreshFormCaption();
}

void Designer::CreateRecentFilesMenu() {
    // Menu entry 1 is hidden. Entries 2 to 4 are loaded, hidden and captioned "&2" to "&4" until
    // recent files fill them.
    m_host.SetRecentMenuVisible(1, false);
    for (int32_t i = 2; i <= 4; ++i) {
        m_host.LoadRecentMenuItem(i);
        m_host.SetRecentMenuVisible(i, false);
        m_host.SetRecentMenuCaption(i, "&" + std::to_string(i));
    }
}

void Designer::CenterForm(Form form) {
    const FormPlacement p = m_host.GetPlacement(form);
    // Only a form whose placement state is 0 is moved. With a screen width of 15360 and a form
    // width of 9600, left is (15360 - 9600) / 2 = 2880.
    if (p.state != 0) return;
    const int32_t left = vb::CLng(m_host.ScreenWidth() - p.width) / 2;
    const int32_t top = vb::CLng(m_host.ScreenHeight() - p.height) / 2;
    m_host.MoveForm(form, left, top, p.width, p.height);
}

void Designer::OpenDocument(const std::string& name) {
    // Nothing opens while Prepare runs. FileExists checks the name as given, while the bridge
    // receives its native form.
    if (name.empty() || name == kNoDocument || PrepareRunning) return;
    if (!FileExists(name)) {
        Message("File '" + name + "' not found.", mb::Exclamation);
        return;
    }
    // When the bridge refuses the file, it has already shown why, and the open document, its name
    // and its recent entry all stay unchanged.
    if (!m_bridge.LoadTreeFromFile(*this, NativePath(name))) return;
    LoadDocumentFromBuffer();
    CurrentFileName = name;
    AddRecentFile(CurrentFileName);
    // This is reset after the load, so the document just read counts as unchanged.
    DocumentModified = false;
    m_host.RefreshControls();
    m_host.ResizeForm();
    m_host.SetMaskPassword(false);
    m_host.SelectListRow(ListBox::lstInstallCriterias, 0);
    m_host.SelectListRow(ListBox::lstProductPathes, 0);
    m_host.ShowTab(tab::Product);
    m_host.SelectAllAndFocus(Control::txtProductName);
    RefreshFormCaption();
}

void Designer::NewDocument() {
    if (PrepareRunning) return;
    ClearProduct();
    Product.ProductName = kNewProductName;
    ClearOperations();
    DocumentModified = false;
    // An empty name, as opposed to kNoDocument, makes the caption show "<new description>" and
    // makes SaveDocument ask for a target.
    CurrentFileName.clear();
    RefreshFormCaption();
    m_host.ResizeForm();
    m_host.RefreshControls();
    m_host.SetMaskPassword(false);
    m_host.SelectListRow(ListBox::lstInstallCriterias, 0);
    m_host.SelectListRow(ListBox::lstProductPathes, 0);
    m_host.ShowTab(tab::Product);
    m_host.SelectAllAndFocus(Control::txtProductName);
}

void Designer::LoadDocumentFromBuffer() {
    ClearProduct();
    Product.ProductName = " ";
    ClearOperations();
    // The document is read from the hidden tree first, and the visible list is then rebuilt from
    // the records that were just read.
    m_bridge.ReadDescriptionFromTree(*this);
    m_bridge.FillOperationsTree(*this);
}

bool Designer::SaveDocument() {
    // The document is copied into the hidden tree before any dialog appears, so whatever target is
    // chosen receives the current content.
    m_bridge.StoreDescriptionInTree(*this);
    std::string target;
    if (!CurrentFileName.empty() && CurrentFileName != kNoDocument)
        target = CurrentFileName;
    else
        target = ShowSaveDialog(kDescriptionFilter, LastDialogFolder, "Untitled.KLD",
                                "Save Update Description To File");
    // A cancelled save dialog answers an empty string. The sentinels are refused as well, so none
    // of them is ever written as a file name.
    if (target.empty() || target == kNoDocument || target == kCancelled) return false;
    if (!WriteTreeToFile(target)) return false;
    // Only a document whose name was empty takes the chosen target as its name and joins the
    // recent files.
    if (CurrentFileName.empty()) {
        CurrentFileName = target;
        AddRecentFile(CurrentFileName);
    }
    DocumentModified = false;
    m_host.RefreshToolbar(true);
    RefreshFormCaption();
    std::string folder, file;
    SplitPath(target, folder, file);
    LastDialogFolder = folder;
    return true;
}

bool Designer::WriteTreeToFile(const std::string& target) {
    std::string why;
    if (m_bridge.SaveTreeToFile(*this, NativePath(target), &why)) return true;
    // The document stays modified, so closing still offers to save it.
    std::string text = "File '" + target + "' cannot be saved.";
    // The system's reason goes on a second line, for example "File 'a.kld' cannot be
    // saved.\nPermission denied."
    if (!why.empty()) text += "\n" + why + ".";
    Message(text, mb::Exclamation);
    return false;
}

void Designer::SetDocumentChanged() {
    // Only the first change sets the flag and shows the save buttons; later calls return before
    // reaching the host.
    if (DocumentModified) return;
    DocumentModified = true;
    m_host.DisplaySaveButtons(true);
}

void Designer::RefreshFormCaption() {
    std::string name;
    // There are three cases: kNoDocument gives AppTitle followed by two spaces, an empty name
    // gives "<new description>", and anything else gives the path.
    if (CurrentFileName == kNoDocument)
        name.clear();
    else if (!CurrentFileName.empty())
        name = CurrentFileName;
    else
        name = "<new description>";
    m_host.SetCaption(AppTitle + "  " + name);
}

std::string Designer::ShowOpenDialog(const std::string& filter, bool fileMustExist,
                                     const std::string& startFolder, const std::string& fileName,
                                     const std::string& title, bool programs) {
    plat::ui::FileRequest r;
    r.filter = filter;
    r.programs = programs;
    r.must_exist = fileMustExist;
    r.initial_folder = startFolder;
    r.file_name = fileName;
    r.title = title;
    auto chosen = m_prompt.choose_open_file(r);
    if (chosen) return *chosen;
    // A cancel answers kCancelled when no file name was proposed, and an empty string when one
    // was.
    return fileName.empty() ? kCancelled : "";
}

std::string Designer::ShowSaveDialog(const std::string& filter, const std::string& startFolder,
                                     const std::string& fileName, const std::string& title) {
    plat::ui::FileRequest r;
    r.filter = filter;
    r.initial_folder = startFolder;
    r.file_name = fileName;
    r.title = title;
    // The dialog asks before overwriting an existing file. A cancel answers an empty string, which
    // SaveDocument refuses.
    r.overwrite_prompt = true;
    auto chosen = m_prompt.choose_save_file(r);
    return chosen ? *chosen : std::string();
}

bool Designer::AskSaveChanges(bool ask) {
    // True lets the caller go on: the document is unchanged, was saved, or the user chose No.
    // False means Cancel or a failed save. With `ask` false, the document is saved without a
    // question.
    if (!DocumentModified) return true;
    if (!ask) return SaveDocument();
    switch (Message("Update description has changed. Do you want to save changes ?",
                    mb::YesNoCancel | mb::Exclamation)) {
    case plat::ui::MsgAnswer::Yes:
        return SaveDocument();
    case plat::ui::MsgAnswer::No:
        return true;
    default:
        return false;
    }
}

void Designer::SaveSettingsOnExit() {
    // Settings are saved before the working folder changes back to the program's folder.
    SaveSettings();
    if (!AppPath.empty() && ::chdir(AppPath.c_str()) != 0) {
        // The program's folder may be gone; staying where we are is harmless.
    }
    m_host.UnloadForm(Form::About);
    m_host.UnloadForm(Form::Progress);
}

void Designer::SetActionListViewStyle(int16_t style) {
    // Only styles 0 and 1 are accepted, and only when they differ from the current style. Redraw
    // is off during the loop so the list is not repainted once per item.
    if (style == ActionListViewStyle || (style != 0 && style != 1)) return;
    ActionListViewStyle = style;
    m_tree.SetRedraw(false);
    const int32_t count = m_tree.ListCount();
    for (int32_t i = 0; i < count; ++i) {
        TreeValue shift = m_tree.Shift(i);
        // Only items whose Shift reads 0 get their grid shown or hidden; items whose Shift cannot
        // be read are skipped.
        if (shift.ok() && shift.value == 0) m_tree.SetItemGridVisible(i, style == 1);
    }
    m_tree.SetRedraw(true);
    m_host.ResizeSceneryTab();
    m_host.RefreshOperAttributes(0);
    m_host.RefreshToolbar(true);
}

void Designer::ShowHelpDocument() {
    const std::string document = plat::join_path(AppPath, "KLDesigner.DOC");
    const std::string editor = vb::Trim(GetWordPadPath());
    // The registered editor when there is one, else the desktop's opener.
    std::vector<std::string> argv = editor.empty() ? std::vector<std::string>{"xdg-open", document}
                                                   : std::vector<std::string>{NativePath(editor), document};
    plat::Process p;
    // Only a failure to start the editor is reported; the program does not wait for the process to
    // finish.
    if (p.start(argv) != plat::SysError::Success)
        Message("WordPad.Exe cannot open KLDesigner.DOC file.", mb::Exclamation);
}

} // namespace kld
