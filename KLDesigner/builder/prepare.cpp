// Prepare: check the output folder and the description, empty the folder,
// make the update files and write the INF files, with progress and cancel.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

#include "KLDesigner/builder/designer.h"
#include "KLDesigner/builder/utilities.h"
#include "KLDesigner/builder/vb.h"
#include "platform/base/strings.h"
#include "platform/config/ini.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace fs = std::filesystem;

namespace kld {

namespace {

// Clears the running flag however Prepare ends.
class RunningFlag {
  public:
    // The constructor sets the flag and the destructor clears it, so each early return in
    // PrepareUpdate leaves PrepareRunning false again without a reset on every path.
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    // A copy would clear the flag when it is destroyed, while the original still counts as
    // running.
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

  private:
    // A reference to the caller's flag, which must outlive this object.
    bool& m_flag;
};

// Resolves the part of the path that exists, keeping the rest as given; on error it uses the text
// unresolved. Trailing slashes are dropped except for a lone "/", so "/data/x/../out/" becomes
// "/data/out" and can be compared as plain text.
std::string Canonical(const std::string& native) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(native), ec);
    std::string s = (ec ? fs::path(native) : p).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// True when `inside` is `folder` or lies below it.
bool IsAtOrBelow(const std::string& inside, const std::string& folder) {
    // Both sides are expected to have come through Canonical, so equal text means the same folder.
    if (inside == folder) return true;
    // Every absolute path lies below the root.
    if (folder == "/") return true;
    // The prefix must end at a separator: "/data/out2" is not below "/data/out", because the
    // character after the first nine is '2', not '/'.
    return inside.size() > folder.size() && inside.compare(0, folder.size(), folder) == 0 &&
           inside[folder.size()] == '/';
}

// Keeps only the name part that SplitPath returns and drops the folder.
std::string FileNamePart(std::string_view path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    return name;
}

// A catalogue key that names a product INF file: "File", or "File" and a
// number.
bool IsCatalogueFileKey(std::string_view key) {
    // The prefix check ignores case, and all_of over an empty rest is true, so "File", "file12"
    // and "FILE3" match while "Files" and "Fil" do not.
    if (key.size() < 4 || !plat::iequals(key.substr(0, 4), "File")) return false;
    return std::all_of(key.begin() + 4, key.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// An update file's name: "_" and at least four digits, then ".KL_", ".ZIP"
// or ".Z" and at least two digits.
bool IsUpdateFileName(std::string_view name) {
    // Built once and matched against the whole name, ignoring case: "_0001.KL_" and "_0012.z01"
    // match, while "_001.ZIP" (three digits) and "_0001.Z1" (one digit) do not.
    static const std::regex pattern(R"(_[0-9]{4,}\.(KL_|ZIP|Z[0-9]{2,}))", std::regex::icase);
    return std::regex_match(name.begin(), name.end(), pattern);
}

// The temporary file a file is written through before its rename:
// "." + the file's name + "." + six letters or digits.
bool IsTemporaryOf(std::string_view entry, const std::vector<std::string>& ownNames) {
    // The length of the random tail that follows the last dot.
    constexpr size_t kUnique = 6;
    // At least nine characters: the leading dot, one name character, the dot and the six-character
    // tail. The dot must sit just before the tail.
    if (entry.size() < kUnique + 3 || entry.front() != '.' || entry[entry.size() - kUnique - 1] != '.')
        return false;
    for (char c : entry.substr(entry.size() - kUnique))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    // For ".Products.INF.a1B2c3" (20 characters), the name is the 12 characters after the leading
    // dot, "Products.INF".
    const std::string_view name = entry.substr(1, entry.size() - kUnique - 2);
    // Temporaries of update files are matched by pattern, since their numbered names are not in
    // the list.
    if (IsUpdateFileName(name)) return true;
    for (const std::string& own : ownNames)
        if (!own.empty() && plat::iequals(name, own)) return true;
    return false;
}

} // namespace

// Short-circuits: the actions are checked only when the product settings pass.
bool Designer::ValidateDescription() {
    return ValidateProductSettings() && ValidateActions();
}

void Designer::PrepareUpdate() {
    // One build at a time: the message loop runs while files are made.
    if (PrepareRunning) return;
    // Set only after the check, so a call rejected as a second build never clears the flag the
    // running build holds.
    RunningFlag running(PrepareRunning);

    // Used after each output folder error. It takes the user to the Location tab with the folder
    // text selected for correction.
    auto stopAtField = [&] {
        m_host.ShowTab(tab::Location);
        m_host.SelectAllAndFocus(Control::txtKLDTempPath);
    };

    // F keeps the user's text for the messages. `out` below is the trimmed native form that files
    // are made in.
    std::string F = Product.OutputFolder;
    // Only an absolute folder will do; a drive-letter text counts once its
    // "\" are "/".
    if (vb::IsBlank(F) || !NativePath(vb::Trim(F)).starts_with("/")) {
        Message(
            "Update output folder is not specified or has incorrect value. Please, specify it and try again.",
            mb::Exclamation);
        stopAtField();
        return;
    }
    // Trailing separators are removed but a lone one is kept: "/data/out//" becomes "/data/out".
    // The setting and the tab are updated only when something was removed.
    bool trimmed = false;
    while (F.size() > 1 && plat::is_separator(F.back())) {
        F.pop_back();
        trimmed = true;
    }
    if (trimmed) {
        Product.OutputFolder = F;
        m_host.RefreshLocationTab(1);
    }

    // Computed after the trimming, so it sees the stored folder without its trailing separators.
    const std::string out = OutputPath();
    std::string reason;
    if (IsSystemFolder(F, AppPath)) {
        // The root case is "/" or a two-character text such as "D:". Any other system folder gets
        // the general reason.
        reason = out == "/" || vb::Trim(F).size() == 2 ? "This folder is a disk drive root folder"
                                                       : "This folder may contain system components";
    } else {
        // Clearing a folder that holds what the build reads would destroy it.
        const std::string folder = Canonical(out);
        std::vector<std::string> inputs;
        // The product's icon, advertisement and What's New files are read by the build, so the
        // folder must not hold them.
        for (const std::string* p : {&Product.IconFile, &Product.AdvertisementFile, &Product.WhatsNewFile})
            if (!vb::IsBlank(*p)) inputs.push_back(NativePath(vb::Trim(*p)));
        // The open description file is an input too, unless no document is loaded.
        if (!CurrentFileName.empty() && CurrentFileName != kNoDocument)
            inputs.push_back(NativePath(CurrentFileName));
        const int32_t count = m_tree.ListCount();
        for (int32_t pos = 0; pos < count; ++pos) {
            TreeValue v = m_tree.ItemLngValue(pos);
            // Items whose value cannot be read or is not a record index are skipped.
            if (!v.ok() || !IsRecordIndex(v.value)) continue;
            const ActionRecord& r = Actions[static_cast<size_t>(v.value)];
            if (r.ActionType != action::InstallFile && r.ActionType != action::ExecuteFile) continue;
            // A group adds its source folder, so any file under it counts. An item adds its own
            // file, resolved against its parent group's folder.
            if (r.IsGroup && !vb::IsBlank(r.SourceFolder))
                inputs.push_back(NativePath(vb::Trim(r.SourceFolder)));
            if (!r.IsGroup) {
                TreeValue parentPos = m_tree.ItemParent(pos);
                // With no parent position, the fallback value carries kBadPosition and fails ok(),
                // so the item is skipped.
                TreeValue parent =
                    parentPos.ok() ? m_tree.ItemLngValue(parentPos.value) : TreeValue{0, kBadPosition};
                if (parent.ok() && IsRecordIndex(parent.value) && !vb::IsBlank(r.SourcePath))
                    inputs.push_back(SourceFilePath(Actions[static_cast<size_t>(parent.value)].SourceFolder,
                                                    r.SourcePath));
            }
        }
        // Each input, including the description file, is tested. Any one at or below the folder
        // rejects it.
        for (const std::string& input : inputs)
            if (!input.empty() && IsAtOrBelow(Canonical(input), folder))
                reason = "This folder holds sources of this update description";
    }
    // The folder checks come before validation, so a folder the build must not clear is reported
    // first.
    if (!reason.empty()) {
        Message("You specified '" + F +
                    "' as the update output folder.\n"
                    "Contents of this folder will be permanently deleted before creating update stuff.\n" +
                    reason +
                    " and cannot be used as update output folder.\n"
                    "Please, specify another update output folder and try again.",
                mb::Exclamation);
        stopAtField();
        return;
    }

    if (!ValidateDescription()) return;

    // No is the default button, so a hasty Enter does not start the build.
    if (Message("You are about to create update stuff and INF file in the '" + F +
                    "' folder.\n"
                    "This operation can take some seconds.\n"
                    "Do you want to proceed ?",
                mb::YesNo | mb::Question | mb::DefaultButton2) != plat::ui::MsgAnswer::Yes)
        return;

    // The folder is created when missing. Failure sends the user back to the field.
    if (!CreateFolder(out)) {
        Message("Cannot create update output folder '" + F +
                    "'.\nPlease, verify update output folder name and try again.",
                mb::Exclamation);
        stopAtField();
        return;
    }

    // Loops until the folder is empty, stopping when the user declines or a clearing fails.
    while (!IsFolderEmpty(out)) {
        if (Message("The update output folder '" + F +
                        "' is not empty.\n"
                        "Do you want to permanently remove all files and subfolders from the update output "
                        "folder ?",
                    mb::YesNo | mb::Exclamation | mb::DefaultButton2) != plat::ui::MsgAnswer::Yes)
            return;
        m_host.SetBusy(true);
        std::string remaining;
        // Receives the entry that could not be removed, which the message names.
        const bool cleared = ClearOutputFolder(&remaining);
        m_host.SetBusy(false);
        if (!cleared) {
            // Asking again would only meet the same file.
            Message("Cannot remove '" + remaining + "' from the update output folder '" + F +
                        "'.\n"
                        "Please, remove it and try again.",
                    mb::Exclamation);
            return;
        }
    }

    // Deletes temporaries that an earlier interrupted run left in the folder.
    RemovePrepareTemporaries();
    // Cleared before the build, so an earlier cancel press cannot stop this one.
    CancelRequested = false;
    // The product INF file is written only after every update file succeeded. The catalogue is
    // written after it, and the success message needs all three.
    if (BuildUpdateFiles()) {
        if (WriteProductINF()) {
            // Progress is finished and hidden before the main form returns for the message.
            m_host.ProgressStatus(100);
            m_host.HideProgress();
            m_host.ShowMainForm();
            if (WriteProductsINF()) {
                Message("Product INF file was created successfully.\n"
                        "PRODUCTS.INF file was created successfully.\n"
                        "Update stuff was created successfully.\n\n"
                        "All the files are located in the '" +
                            F +
                            "' update output folder.\n\n"
                            "To access created update via the Internet, do the following:\n\n"
                            "1. Move product INF file and update stuff to the '" +
                            Product.WebLocation +
                            "' Web folder.\n"
                            "2. Copy lines from newly created PRODUCTS.INF file to your Web-located "
                            "PRODUCTS.INF file.",
                        mb::Information);
            }
        }
    } else if (CancelRequested) {
        m_host.SetBusy(true);
        ClearOutputFolder();
        m_host.SetBusy(false);
    }
    // Reset again so a press during the messages does not carry over into the next build.
    CancelRequested = false;
    m_host.HideProgress();
    m_host.ShowMainForm();
}

bool Designer::ClearOutputFolder(std::string* remaining) {
    // Clients may be reading the folder meanwhile: without its catalogue and
    // INF files they find no update, never one whose files are half gone.
    // The INF files are every one the old catalogue names (the folder may
    // hold another product's) and this product's own.
    const std::string out = OutputPath();
    // The catalogue lies in the output folder. Its "File" keys name the INF files to remove before
    // the update files.
    const std::string catalogue = plat::join_path(out, "Products.INF");
    std::vector<std::string> names = {"Products.INF"};
    // The old catalogue is read only when it is present and loads. Otherwise only "Products.INF"
    // and this product's INF file are removed first.
    if (plat::IniDocument old;
        plat::is_file(catalogue) && plat::IniDocument::load(catalogue, old) == plat::SysError::Success)
        for (const std::string& section : old.sections())
            for (const plat::IniEntry& key : old.entries(section))
                if (IsCatalogueFileKey(key.key))
                    if (auto name = plat::safe_file_name(FileNamePart(NativePath(key.value))))
                        names.push_back(*name);
    names.push_back(FileNamePart(NativePath(Product.INFFileName)));
    bool removed = false;
    for (const std::string& name : names) {
        const std::string file = plat::join_path(out, name);
        // Missing files and empty names are skipped. A failed delete is left to ClearFolder below,
        // which reports it.
        if (!name.empty() && plat::is_file(file) && plat::delete_file(file) == plat::SysError::Success)
            removed = true;
    }
    // Flushed only when something was removed, so the INF files are gone on disk before any update
    // file is.
    if (removed) FlushToDisk(out);
    return ClearFolder(out, remaining);
}

void Designer::RemovePrepareTemporaries() {
    const std::string out = OutputPath();
    auto entries = plat::list_folder(out, "*");
    // A folder that cannot be listed has nothing to clean here.
    if (!entries) return;
    std::vector<std::string> own = {"Products.INF", FileNamePart(NativePath(Product.INFFileName))};
    for (const std::string* p : {&Product.IconFile, &Product.AdvertisementFile, &Product.WhatsNewFile})
        if (!vb::IsBlank(*p)) own.push_back(FileNamePart(*p));
    // Only plain files whose names are temporaries of update files or of the listed names are
    // deleted; subfolders are left alone.
    for (const plat::DirEntry& e : *entries)
        if (!e.is_folder() && IsTemporaryOf(e.name, own)) plat::delete_file(plat::join_path(out, e.name));
}

bool Designer::BuildUpdateFiles() {
    std::string errorText, sourcePath;
    int32_t current = 0;
    const std::string out = OutputPath();
    // The flush list starts empty, so each build flushes only its own files.
    m_unflushed.clear();
    m_host.SetBusy(true);

    // Selects the item that failed, hides the progress and shows either the cancel notice or the
    // copy error. It returns false so that each failure point can return it directly.
    auto failure = [&] {
        if (m_tree.ListIndex() != current) m_tree.SetListIndex(current);
        m_host.HideProgress();
        m_host.SetBusy(false);
        if (CancelRequested)
            Message("Operation was cancelled by the user.\nUpdate stuff and INF file have not been created.",
                    mb::Exclamation);
        else
            Message("Cannot copy file '" + sourcePath +
                        "'\nto the update output folder. Error: " + errorText + "\n",
                    mb::Exclamation);
        return false;
    };

    struct {
        const std::string& value;
        const char* label;
    } productFiles[] = {{Product.IconFile, "icon file name"},
                        {Product.AdvertisementFile, "advertisment file name"},
                        {Product.WhatsNewFile, "What's New file name"}};
    for (const auto& pf : productFiles) {
        // The label is set as the error text, so a failed copy of this file reports which product
        // file it was.
        errorText = pf.label;
        sourcePath = pf.value;
        if (vb::IsBlank(pf.value)) continue;
        const std::string target = plat::join_path(out, FileNamePart(pf.value));
        // An existing copy is deleted first. If that fails, the build stops.
        if (FileExists(target) && plat::delete_file(target) != plat::SysError::Success) return failure();
        if (plat::copy_file(NativePath(vb::Trim(pf.value)), target, true) != plat::SysError::Success)
            return failure();
    }

    errorText.clear();
    // The selection is restored after the walk, which moves it to items that fail.
    const int32_t remembered = m_tree.ListIndex();
    // The total in bytes is the divisor for every progress percent during the build.
    ZipProgress.total = ComputeBuildTotals();
    UpdateFileCounter = 0;
    ZipProgress.done = 0;
    m_host.ShowProgress();
    m_host.ProgressStatus(0);

    const int32_t last = m_tree.ListCount() - 1;
    for (int32_t p = 0; p <= last; ++p) {
        current = p;
        errorText.clear();
        TreeValue v = m_tree.ItemLngValue(p);
        if (!v.ok()) continue;
        const int32_t idx = static_cast<int16_t>(v.value);
        if (!IsRecordIndex(idx)) continue;
        const ActionRecord& r = Actions[static_cast<size_t>(idx)];
        // Only file items get update files. Groups and other actions are skipped.
        if ((r.ActionType != action::InstallFile && r.ActionType != action::ExecuteFile) || r.IsGroup)
            continue;
        std::string folder;
        TreeValue parentPos = m_tree.ItemParent(p);
        TreeValue parent = parentPos.ok() ? m_tree.ItemLngValue(parentPos.value) : TreeValue{0, kBadPosition};
        if (parent.ok() && IsRecordIndex(parent.value))
            folder = Actions[static_cast<size_t>(parent.value)].SourceFolder;
        sourcePath = SourceFilePath(folder, r.SourcePath);
        // A missing or non-file source stops the build with "file not found".
        if (FileExists(sourcePath) && plat::is_file(sourcePath)) {
            ++UpdateFileCounter;
            const bool made = MakeUpdateFile(idx, sourcePath, errorText);
            // Files sealed by this call have position -1. They are tagged with this item, so a
            // later flush failure can select it.
            for (UnflushedFile& f : m_unflushed)
                if (f.position < 0) f.position = p;
            if (!made) return failure();
        } else {
            errorText = "file not found. Please, fix the problem and try again.";
            return failure();
        }
    }
    // Flushes every sealed file and then the folder. If the failing file carries a position, that
    // item is selected in the message.
    if (int32_t position = -1; !FlushUpdateFiles(errorText, sourcePath, position)) {
        if (position >= 0) current = position;
        return failure();
    }
    // Progress stops at 99 here; the caller sets 100 after writing the product INF file.
    m_host.ProgressStatus(99);
    m_tree.SetListIndex(remembered);
    m_host.SetBusy(false);
    return true;
}

// Sums the source sizes of file items the build will pack, for the progress divisor.
double Designer::ComputeBuildTotals() {
    double total = 0;
    const int32_t last = m_tree.ListCount() - 1;
    for (int32_t p = 0; p <= last; ++p) {
        TreeValue v = m_tree.ItemLngValue(p);
        if (!v.ok() || !IsRecordIndex(v.value)) continue;
        const ActionRecord& r = Actions[static_cast<size_t>(v.value)];
        if (r.IsGroup) continue;
        // Folder items of install actions have no single file to count.
        if (r.ActionType == action::InstallFile && r.IsFolder) continue;
        if (r.ActionType != action::InstallFile && r.ActionType != action::ExecuteFile) continue;
        TreeValue parentPos = m_tree.ItemParent(p);
        if (!parentPos.ok()) continue;
        TreeValue parent = m_tree.ItemLngValue(parentPos.value);
        if (!parent.ok() || !IsRecordIndex(parent.value)) continue;
        const std::string& folder = Actions[static_cast<size_t>(parent.value)].SourceFolder;
        // Items under a group with a blank source folder add nothing.
        if (vb::IsBlank(folder)) continue;
        const std::string path = SourceFilePath(folder, r.SourcePath);
        // A file whose length cannot be read counts as zero bytes.
        if (FileExists(path)) total += static_cast<double>(plat::file_length(path).value_or(0));
    }
    return total;
}

} // namespace kld
