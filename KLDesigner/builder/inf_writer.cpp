// The product INF file and the one-product catalogue lines: what the client
// reads to find, check, download and install the update.
#include <cstring>

#include "KLDesigner/builder/designer.h"
#include "KLDesigner/builder/utilities.h"
#include "KLDesigner/builder/vb.h"
#include "platform/base/strings.h"
#include "platform/config/ini.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace kld {

namespace {

// Every INF value is capped at this many bytes.
constexpr size_t kValueMax = 255;

// At most 255 bytes, never cutting a character in two.
std::string Cut(std::string_view value) {
    if (value.size() <= kValueMax) return std::string(value);
    size_t n = kValueMax;
    // The cut steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx). If a
    // two-byte character starts at byte 254, then byte 255 is a continuation, n becomes 254, and
    // 254 bytes are kept.
    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80)
        --n;
    return std::string(value.substr(0, n));
}

// Keys are gathered in a document and saved whole; the first key that cannot
// be set is remembered so the writer reports it instead of leaving it out.
class InfBuilder {
  public:
    void Write(const std::string& section, const std::string& key, std::string_view value) {
        // After the first failure, later writes are skipped, so FailedKey names the earliest key
        // that could not be set.
        if (!m_failedKey.empty()) return;
        if (m_doc.set(section, key, Cut(value)) != plat::SysError::Success) m_failedKey = section + "/" + key;
    }
    const std::string& FailedKey() const { return m_failedKey; }
    // `cause` receives the system's reason of a failure (an errno value).
    plat::SysError Save(const std::string& path, int* cause) const {
        // The whole gathered text is written in one call; `cause` receives the errno of a failure.
        return plat::write_file_atomic(path, m_doc.text(), cause);
    }

  private:
    plat::IniDocument m_doc;
    std::string m_failedKey;
};

// A file that cannot be written is reported with the system's reason
// ("No space left on device").
std::string CannotWrite(const std::string& file, int cause) {
    std::string text = "Cannot write INF file '" + file + "'";
    // A cause of 0 adds no reason line.
    if (cause != 0) text += "\n" + std::string(std::strerror(cause)) + ".";
    return text;
}

std::string RegistryLocation(std::string_view key, std::string_view valueName) {
    // A blank value name is passed on as "(Default)".
    return MakeRegistryPath(key, vb::IsBlank(valueName) ? std::string_view("(Default)") : valueName);
}

std::string FileNamePart(std::string_view path) {
    std::string folder, name;
    // Only the file-name part of a local path goes into the INF.
    SplitPath(path, folder, name);
    return name;
}

} // namespace

bool Designer::WriteProductINF() {
    const std::string file = plat::join_path(OutputPath(), NativePath(Product.INFFileName));
    // An existing INF file is deleted before anything is gathered; if it cannot be deleted,
    // nothing is written.
    if (FileExists(file) && plat::delete_file(file) != plat::SysError::Success) {
        Message("Cannot delete existing INF file", mb::Exclamation);
        return false;
    }
    const ProductSettings& p = Product;
    InfBuilder inf;
    const std::string common = "Common";
    inf.Write(common, "INFVersion", "3");
    inf.Write(common, "Name", p.ProductName);
    inf.Write(common, "Manufacturer", p.Manufacturer);
    inf.Write(common, "Path", p.WebLocation);
    if (!vb::IsBlank(p.WhatsNewFile)) inf.Write(common, "WhatsNew", FileNamePart(p.WhatsNewFile));
    if (!vb::IsBlank(p.IconFile)) inf.Write(common, "Icon", FileNamePart(p.IconFile));
    if (!vb::IsBlank(p.AdvertisementFile))
        inf.Write(common, "Advertisment", FileNamePart(p.AdvertisementFile));
    // Only the first install criterion and the first install path reach the INF.
    const ProductCriterion& c = p.InstallCriteria[0];
    inf.Write(common, "CriteriaType", std::to_string(c.CriterionType));
    inf.Write(common, "RegistryCriteria", RegistryLocation(c.RegKey, c.RegValueName));
    const DestinationFolder& where = p.InstallPaths[0];
    inf.Write(common, "PathType", std::to_string(where.FolderType));
    if (where.FolderType == 1) inf.Write(common, "DiskPath", vb::Trim(where.Path));
    if (where.FolderType == 2)
        inf.Write(common, "RegistryPath", RegistryLocation(where.RegKey, where.RegValueName));
    if (p.ResumeDownloading) inf.Write(common, "ResumeDownloading", "1");
    // The client finds the product's folder and whether it is installed
    // through these two keys.
    if (where.FolderType == 1 && !vb::IsBlank(where.Path))
        inf.Write(common, "ProductPath", "0," + vb::Trim(where.Path));
    if (!p.InstallNew) {
        const std::string location =
            vb::IsBlank(c.RegKey) ? std::string() : RegistryLocation(c.RegKey, c.RegValueName);
        // The prefix follows the criterion type: 2 or 3 gives "1,path", 4 or 5 gives "3,location",
        // and 1 gives "5,location". Type 0 and negative types write no key, nor does a blank path
        // or registry key.
        switch (c.CriterionType) {
        case 2:
        case 3:
            if (!vb::IsBlank(c.Path)) inf.Write(common, "ProductInstalled", "1," + vb::Trim(c.Path));
            break;
        case 4:
        case 5:
            if (!location.empty()) inf.Write(common, "ProductInstalled", "3," + location);
            break;
        case 1:
            if (!location.empty()) inf.Write(common, "ProductInstalled", "5," + location);
            break;
        default:
            break;
        }
    }

    // File sections are numbered from 1 in the visible list's order. Rows without a valid record
    // index, groups and registry actions are skipped, so the rows install, group, execute give
    // File1 and File2.
    if (ActionCount >= 1) {
        int32_t n = 0;
        const int32_t count = m_tree.ListCount();
        for (int32_t i = 0; i < count; ++i) {
            TreeValue v = m_tree.ItemLngValue(i);
            if (!v.ok() || !IsRecordIndex(v.value)) continue;
            const ActionRecord& r = Actions[static_cast<size_t>(v.value)];
            if (r.IsGroup || (r.ActionType != action::InstallFile && r.ActionType != action::ExecuteFile))
                continue;
            const std::string s = "File" + std::to_string(++n);
            inf.Write(s, "FileName", r.SourcePath);
            inf.Write(s, "Date", vb::FormatDate(r.FileDate));
            inf.Write(s, "Size", std::to_string(r.FileSize));
            inf.Write(s, "Version", std::to_string(r.VersionHigh) + "." + std::to_string(r.VersionLow));
            // The revision is joined to Build when it is nonzero: a Build of 120 with FileReserved
            // 3 gives "120.3".
            inf.Write(s, "Build",
                      r.FileReserved != 0 ? std::to_string(r.Build) + "." + std::to_string(r.FileReserved)
                                          : std::to_string(r.Build));
            // The Action key is 2 for an executed file, 1 for an installed file that is
            // registered, and 0 for a plain install.
            inf.Write(s, "Action", r.ActionType == action::ExecuteFile ? "2" : (r.Register ? "1" : "0"));
            // A log entry needs a criterion key to name; a criterion that only
            // asks whether the value exists leaves nothing to log. The
            // document keeps what the vendor typed.
            std::string logData = r.LogToRegistryData;
            if ((vb::IsBlank(r.CriteriaRegKey) && vb::IsBlank(r.CriteriaValueName)) || r.CriteriaType == 1)
                logData.clear();
            bool keyWritten = false;
            if (!logData.empty()) {
                inf.Write(s, "RegEntryOnExec", "1");
                inf.Write(s, "CriteriaRegistryKey", RegistryLocation(r.CriteriaRegKey, r.CriteriaValueName));
                keyWritten = true;
            }
            // A file comparison takes precedence: Compare 11 writes only Compare=11. Otherwise a
            // registry criterion of type ±1 writes its type and key, unless the log entry above
            // already wrote the key; any other type writes 0.
            if (r.Compare != 0) {
                inf.Write(s, "Compare", std::to_string(r.Compare));
            } else if (r.CriteriaType == 1 || r.CriteriaType == -1) {
                inf.Write(s, "CriteriaType", std::to_string(r.CriteriaType));
                if (!keyWritten)
                    inf.Write(s, "CriteriaRegistryKey",
                              RegistryLocation(r.CriteriaRegKey, r.CriteriaValueName));
            } else {
                inf.Write(s, "CriteriaType", "0");
            }
            const DestinationFolder& d = r.Destinations[0];
            // For example, the path "C:\a,b" is written as "0,C:\a,b", while a registry
            // destination is written as both its key and "1," followed by its location.
            inf.Write(s, "DestinationType", std::to_string(d.FolderType));
            if (d.FolderType == 1) {
                const std::string path = vb::Trim(d.Path);
                // A "," would read as a type prefix: say the type then.
                inf.Write(s, "DestinationPath", path.find(',') != std::string::npos ? "0," + path : path);
            }
            if (d.FolderType == 2) {
                const std::string location = RegistryLocation(d.RegKey, d.RegValueName);
                inf.Write(s, "DestinationRegistryKey", location);
                inf.Write(s, "DestinationPath", "1," + location);
            }
            if (r.AskClose) inf.Write(s, "CloseFileRequest", "1");
            if (r.UpdateOnRestart) inf.Write(s, "UpdateOnRestart", "1");
            // An item is marked compressed when the record asks for it or when its first produced
            // file ends with ".ZIP", case ignored.
            const bool archive =
                !r.ProducedFiles.empty() && plat::iends_with(r.ProducedFiles[0].SourcePath, ".ZIP");
            if (r.Compress || archive) inf.Write(s, "Compress", "1");
            if (r.Encrypt) inf.Write(s, "Encrypt", "1");
            // Numbering counts only non-blank produced files, so the entries "a", "" and "b" give
            // SourceFile1=a and SourceFile2=b.
            int32_t m = 0;
            for (const ProducedFileEntry& f : r.ProducedFiles) {
                if (vb::IsBlank(f.SourcePath)) continue;
                ++m;
                inf.Write(s, "SourceFile" + std::to_string(m), f.SourcePath);
                inf.Write(s, "SourceSize" + std::to_string(m), std::to_string(f.FileSize));
                // What the client checks each download against, so that files
                // of two builds never pass for one update.
                if (!f.Sha256.empty()) inf.Write(s, "SourceSHA256" + std::to_string(m), f.Sha256);
            }
        }
    }
    // A failed key stops the writer before saving; since the old file was already deleted, no INF
    // file remains.
    if (!inf.FailedKey().empty()) {
        Message("Cannot write key '" + inf.FailedKey() + "' of INF file '" + file + "'", mb::Exclamation);
        return false;
    }
    if (int cause = 0; inf.Save(file, &cause) != plat::SysError::Success) {
        Message(CannotWrite(file, cause), mb::Exclamation);
        return false;
    }
    return true;
}

// This writes a catalogue of one product that points to the product INF file at the web location.
bool Designer::WriteProductsINF() {
    const std::string file = plat::join_path(OutputPath(), "Products.INF");
    if (FileExists(file) && plat::delete_file(file) != plat::SysError::Success) {
        Message("Cannot delete existing 'Products.INF' file", mb::Exclamation);
        return false;
    }
    InfBuilder inf;
    inf.Write("Common", "INFVersion", "3");
    inf.Write("Common", "Server", Product.WebLocation);
    inf.Write("Common", "CompanyName", Product.Manufacturer);
    inf.Write("Product1", "Name", Product.ProductName);
    std::string web = Product.WebLocation;
    // Trailing slashes of the location and leading slashes of the name are dropped so exactly one
    // "/" joins them: "srv/upd/" and "/p.inf" give "srv/upd/p.inf".
    while (!web.empty() && web.back() == '/')
        web.pop_back();
    std::string name = Product.INFFileName;
    while (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    inf.Write("Product1", "File", web + "/" + name);
    if (!inf.FailedKey().empty()) {
        Message("Cannot write key '" + inf.FailedKey() + "' of INF file '" + file + "'", mb::Exclamation);
        return false;
    }
    // The save goes through the same builder as the product INF file, and `cause` carries the
    // system's reason into the message.
    if (int cause = 0; inf.Save(file, &cause) != plat::SysError::Success) {
        Message(CannotWrite(file, cause), mb::Exclamation);
        return false;
    }
    return true;
}

} // namespace kld
