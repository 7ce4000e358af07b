// The product settings check that Prepare runs first: tab by tab, the first
// wrong field is shown, focused and explained.
#include <optional>
#include <regex>

#include "KLDesigner/builder/designer.h"
#include "KLDesigner/builder/utilities.h"
#include "KLDesigner/builder/vb.h"
#include "platform/base/strings.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace kld {

namespace {

// Every stored text is checked against this limit; kTooLong quotes the same number.
constexpr size_t kValueMax = 255;
const char* const kTooLong = " (value is longer than 255 characters)";

// The first wrong field: the tab to show, the control to focus and the words that complete "You
// specified an incorrect ...".
struct Failure {
    int16_t tab = 0;
    Control control = Control::txtProductName;
    std::string field;
};

// A registry key the client can use: a known hive and a key below it.
bool UsableRegistryKey(std::string_view key) {
    plat::Hive hive;
    std::string below;
    std::string text = vb::Trim(key);
    // Slashes become backslashes before splitting. The part below the hive must hold something
    // other than blanks and backslashes, so a hive followed only by backslashes fails.
    ReplaceText(text, "/", "\\");
    return plat::split_registry_key(text, hive, below) == plat::SysError::Success && !vb::IsBlank(below) &&
           below.find_first_not_of('\\') != std::string::npos;
}

std::string FileNameOf(std::string_view path) {
    std::string folder, name;
    // Only the last element is kept, so folder parts count toward neither the length limit nor
    // name clashes.
    SplitPath(path, folder, name);
    return name;
}

bool IsUpdateFileName(const std::string& name) {
    // regex_match needs the whole name to fit: an underscore, four or more digits, a dot, then
    // anything, without regard to case. "_00012.dat" matches; "a_0001.dat" does not.
    static const std::regex pattern("_[0-9]{4,}\\..*", std::regex::icase);
    return std::regex_match(name, pattern);
}

} // namespace

// Answers true when every check passes; otherwise it shows the first failure and answers false.
bool Designer::ValidateProductSettings() {
    const ProductSettings& p = Product;
    std::optional<Failure> f;
    // Only the first failure is kept, so the order of the checks decides which field is reported
    // when several are wrong.
    auto fail = [&](int16_t tab, Control c, std::string field) {
        if (!f) f = Failure{tab, c, std::move(field)};
    };

    // The entries refer to Product's own strings; the array lives only for this call.
    struct ProductFile {
        const std::string& value;
        Control control;
        const char* label;
    } files[] = {{p.WhatsNewFile, Control::txtWhatsNewFile, "What's New file name"},
                 {p.AdvertisementFile, Control::txtAdvertismentFile, "advertisment file name"},
                 {p.IconFile, Control::txtIconFile, "icon file name"}};

    if (p.ProductName.empty()) fail(tab::Product, Control::txtProductName, "product name (empty value)");
    if (p.ProductName.size() > kValueMax)
        fail(tab::Product, Control::txtProductName, std::string("product name") + kTooLong);
    // The client makes a folder of the product's name.
    if (!plat::safe_file_name(p.ProductName))
        fail(tab::Product, Control::txtProductName, "product name (not usable as a folder name)");
    if (p.Manufacturer.empty())
        fail(tab::Product, Control::txtManufacturer, "manufacturer name (empty value)");
    if (p.Manufacturer.size() > kValueMax)
        fail(tab::Product, Control::txtManufacturer, std::string("manufacturer name") + kTooLong);
    for (size_t i = 0; i < std::size(files); ++i) {
        const ProductFile& pf = files[i];
        if (vb::IsBlank(pf.value)) continue;
        // FileExists is also true for folders, so a folder passes here and fails the next check.
        if (!FileExists(pf.value))
            fail(tab::Product, pf.control, std::string(pf.label) + " (file not found)");
        if (plat::is_folder(NativePath(pf.value)))
            fail(tab::Product, pf.control, std::string(pf.label) + " (a folder, not a file)");
        if (FileNameOf(pf.value).size() > kValueMax)
            fail(tab::Product, pf.control, std::string(pf.label) + kTooLong);
        // All three land in one output folder under their own names, beside
        // the files Prepare makes there: one of those names would be
        // replaced by the build's own file.
        const std::string name = FileNameOf(pf.value);
        if (plat::iequals(name, "Products.INF"))
            fail(tab::Product, pf.control, std::string(pf.label) + " (the name of the catalogue file)");
        if (IsUpdateFileName(name))
            fail(tab::Product, pf.control, std::string(pf.label) + " (the name of an update file)");
        // Each file is compared only with the earlier non-blank ones, so a clash is reported on
        // the later field.
        for (size_t j = 0; j < i; ++j)
            if (!vb::IsBlank(files[j].value) &&
                plat::iequals(FileNameOf(files[j].value), FileNameOf(pf.value)))
                fail(tab::Product, pf.control,
                     std::string(pf.label) + " (same name as another product file)");
    }

    if (vb::IsBlank(p.INFFileName)) fail(tab::Location, Control::txtINFFile, "INF file name (empty value)");
    if (!vb::IsBlank(p.INFFileName)) {
        const std::string name = vb::Trim(p.INFFileName);
        // A trimmed text that differs from the original means leading or trailing blanks.
        if (!plat::safe_file_name(p.INFFileName) || name != p.INFFileName)
            fail(tab::Location, Control::txtINFFile, "INF file name (not a plain file name)");
        if (p.INFFileName.size() > kValueMax)
            fail(tab::Location, Control::txtINFFile, std::string("INF file name") + kTooLong);
        if (plat::iequals(name, "Products.INF"))
            fail(tab::Location, Control::txtINFFile, "INF file name (the name of the catalogue file)");
        if (IsUpdateFileName(name))
            fail(tab::Location, Control::txtINFFile, "INF file name (the name of an update file)");
        for (const ProductFile& pf : files)
            if (!vb::IsBlank(pf.value) && plat::iequals(FileNameOf(pf.value), name))
                fail(tab::Location, Control::txtINFFile, "INF file name (same name as a product file)");
    }
    if (vb::IsBlank(p.WebLocation))
        fail(tab::Location, Control::txtInternetPath, "Web location (empty value)");
    if (!vb::IsBlank(p.WebLocation)) {
        const std::string web = vb::Trim(p.WebLocation);
        if (!plat::istarts_with(web, "http://") && !plat::istarts_with(web, "https://") &&
            !plat::istarts_with(web, "ftp://") && !plat::istarts_with(web, "file://"))
            fail(tab::Location, Control::txtInternetPath,
                 "Web location (not an http, https, ftp or file address)");
        // The address and the INF name are measured with one character between them: a
        // 250-character address and "a.inf" make 256 and fail.
        if (web.size() + 1 + vb::Trim(p.INFFileName).size() > kValueMax)
            fail(tab::Location, Control::txtInternetPath, std::string("Web location") + kTooLong);
    }
    // After a product or location failure, the installation question is never asked and the later
    // checks are skipped.
    if (f) goto report;

    {
        const ProductCriterion& c = p.InstallCriteria[0];
        if (vb::IsBlank(c.RegKey)) {
            const auto answer = Message("You have specified no product installation criteria.\n"
                                        "This means that any Kestrelite client will be able to install this "
                                        "product on his(her) computer.\n"
                                        "Do you want to allow install the product to any person ?",
                                        mb::YesNo | mb::Exclamation | mb::DefaultButton2);
            // Only Yes accepts a product without criteria; any other answer fails the field.
            if (answer != plat::ui::MsgAnswer::Yes)
                fail(tab::Installation, Control::cboInstallCriteriaRegKey,
                     "product installation criteria (Registry key is empty)");
        } else {
            if (!UsableRegistryKey(c.RegKey))
                fail(tab::Installation, Control::cboInstallCriteriaRegKey,
                     "product installation criteria (Registry key is not valid)");
            // The key and the value name are measured as MakeRegistryPath joins them.
            if (MakeRegistryPath(c.RegKey, c.RegValueName).size() > kValueMax)
                fail(tab::Installation, Control::cboInstallCriteriaRegKey,
                     std::string("product installation criteria") + kTooLong);
        }
        const DestinationFolder& w = p.InstallPaths[0];
        // FolderType 1 checks Path and 2 checks the registry key; any other type is not checked
        // here.
        if (w.FolderType == 1 && w.Path.empty())
            fail(tab::Destination, Control::cboProductDestinationPath,
                 "product destination path (disk path is empty)");
        if (w.FolderType == 1 && w.Path.size() > kValueMax)
            fail(tab::Destination, Control::cboProductDestinationPath,
                 std::string("product destination path") + kTooLong);
        if (w.FolderType == 2 && w.RegKey.empty())
            fail(tab::Destination, Control::cboProductDestinationRegKey,
                 "product destination path (Registry key is empty)");
        if (w.FolderType == 2 && !w.RegKey.empty() && !UsableRegistryKey(w.RegKey))
            fail(tab::Destination, Control::cboProductDestinationRegKey,
                 "product destination path (Registry key is not valid)");
        // An empty key joins to an empty path, so this passes and the empty-key failure above is
        // the one kept.
        if (w.FolderType == 2 && MakeRegistryPath(w.RegKey, w.RegValueName).size() > kValueMax)
            fail(tab::Destination, Control::cboProductDestinationRegKey,
                 std::string("product destination path") + kTooLong);
    }
    if (!f) return true;

report:
    // The failing field's tab is shown, the field is selected and focused, and the message names
    // it.
    m_host.ShowTab(f->tab);
    m_host.SelectAllAndFocus(f->control);
    Message("You specified an incorrect " + f->field + ".\nPlease, correct information and try again.",
            mb::Exclamation);
    return false;
}

} // namespace kld
