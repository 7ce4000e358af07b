/*
 * Reads an INF section's typed keys to decide whether a product is present, where it lives and
 * what version it has. It also decides whether an existing target file should be overwritten.
 * Typed values are "type,rest" strings split by SplitTyped; the folder-type numbers are shared
 * through resolve_folder. EvaluateCriteria fills a ProductState in a fixed order, because its
 * install checks compare against the version read just before. DecideInstall opens the target once
 * and runs the date, size and version tests on that one handle.
 */
#include "client/engine/criteria.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/engine/confine.h"
#include "platform/base/strings.h"
#include "platform/sys/environment.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace klc {

// Text with a comma yields the leading number as the type, the rest after the comma, and has_type
// set: "3,Key/Name" gives type 3 and rest "Key/Name". Without a comma the whole text is the rest,
// the type is default_type, and has_type stays false.
TypedValue SplitTyped(std::string_view text, int32_t default_type) {
    TypedValue out;
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        out.type = default_type;
        out.rest = std::string(text);
        return out;
    }
    out.type = plat::parse_leading_int(text.substr(0, comma));
    out.rest = std::string(text.substr(comma + 1));
    out.has_type = true;
    return out;
}

// Cuts at the last slash or backslash, so "C:\\App\\app.dll" gives "C:\\App". A path with neither
// separator gives an empty string, which callers treat as no folder.
std::string CutLastComponent(std::string_view path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) return {};
    return std::string(path.substr(0, cut));
}

namespace {

// Empty when the file has no readable version info or lacks the named string.
std::string file_version_string(const CClientContext& ctx, const std::string& file, std::string_view name) {
    CFileVersionInfo info;
    if (!info.Load(plat::native_path(ctx.ExpandPath(file)))) return {};
    return info.QueryString(name).value_or(std::string());
}

// Types 0-4 shared by the product path and the destination keys.
std::optional<std::string> resolve_folder(CClientContext& ctx, const TypedValue& v) {
    // 0 is a literal path and 1 a registry value holding a path, both expanded. 2 is the folder of
    // such a registry path. 3 and 4 are the same pair read from the server list. Any other type
    // gives no folder.
    switch (v.type) {
    case 0:
        return ctx.ExpandPath(v.rest);
    case 1:
        return ctx.ExpandPath(CClientContext::ReadRegistryText(v.rest));
    case 2:
        return CutLastComponent(ctx.ExpandPath(CClientContext::ReadRegistryText(v.rest)));
    case 3:
        return ctx.ReadServerListValue(v.rest);
    case 4:
        return CutLastComponent(ctx.ReadServerListValue(v.rest));
    default:
        return std::nullopt;
    }
}

} // namespace

bool EvaluateCriteria(CClientContext& ctx, const InfFile& inf, std::string_view section,
                      ProductState& state) {
    // Product path: ProductPath wins over RegistryPath.
    auto product_path = inf.Get(section, "ProductPath");
    // RegistryPath is handled as a type-1 value with its text as the registry name.
    auto registry_path = inf.Get(section, "RegistryPath");
    if (product_path || registry_path) {
        ctx.WriteLog("... get product path", 3);
        TypedValue v;
        if (product_path)
            v = SplitTyped(*product_path, 0);
        else
            v = TypedValue{1, *registry_path, true};
        if (auto folder = resolve_folder(ctx, v)) {
            // An empty folder leaves any earlier product path in place, and PRODUCT is still set
            // from it below.
            if (!folder->empty()) {
                state.product_path = *folder;
                // Only the server-list types, and registry types whose key IsProtectedRegistryPath
                // rejects, mark the path local. A literal path (type 0) never does.
                state.product_path_local = v.type == 3 || v.type == 4 ||
                                           ((v.type == 1 || v.type == 2) && !IsProtectedRegistryPath(v.rest));
            }
            plat::set_environment("PRODUCT", state.product_path);
        }
    }

    // Types 0 to 3 read a file's version resource, either directly or through a registry value
    // naming the file. Type 4 reads a version from the registry, and type 5 from the server list.
    // An unknown type leaves the version as it was.
    if (auto text = inf.Get(section, "ProductVersion")) {
        ctx.WriteLog("... check product version", 3);
        TypedValue v = SplitTyped(*text, 0);
        switch (v.type) {
        case 0:
            state.version = ParseVersion(file_version_string(ctx, v.rest, "ProductVersion"));
            break;
        case 1:
            state.version = ParseVersion(file_version_string(ctx, v.rest, "FileVersion"));
            break;
        case 2:
            state.version = ParseVersion(
                file_version_string(ctx, CClientContext::ReadRegistryText(v.rest), "ProductVersion"));
            break;
        case 3:
            state.version = ParseVersion(
                file_version_string(ctx, CClientContext::ReadRegistryText(v.rest), "FileVersion"));
            break;
        case 4:
            state.version = CClientContext::ReadRegistryVersion(v.rest);
            break;
        case 5:
            state.version = ParseVersion(ctx.ReadServerListValue(v.rest));
            break;
        default:
            break;
        }
    }

    if (auto text = inf.Get(section, "ProductInstalled")) {
        ctx.WriteLog("... check if product installed ...", 3);
        // Without a type this defaults to 1, a file check. Types 6 and 7 compare the version found
        // above, so ProductVersion must be handled first. An unknown type counts as not installed.
        TypedValue v = SplitTyped(*text, 1);
        int32_t installed = 0;
        switch (v.type) {
        case 0:
            installed = 1;
            break;
        case 1:
        case 2:
            installed = CClientContext::FileExists(ctx.ExpandPath(v.rest));
            break;
        case 3:
        case 4: {
            std::string value = CClientContext::ReadRegistryText(v.rest);
            installed = !value.empty() && CClientContext::FileExists(ctx.ExpandPath(value));
            break;
        }
        case 5:
            installed = CClientContext::RegistryKeyExists(v.rest);
            break;
        case 6:
            installed = state.version > ParseVersion(v.rest);
            break;
        case 7:
            installed = state.version < ParseVersion(v.rest);
            break;
        default:
            break;
        }
        state.installed = installed;
        ctx.WriteLog(installed ? "... IS INSTALLED" : "... NO INSTALLED", 3);
    }

    if (auto text = inf.Get(section, "Criteria")) {
        ctx.WriteLog("... check installation criteria ...", 3);
        TypedValue v = SplitTyped(*text, 0);
        // A value with no type, or a version that parses to 0, leaves criteria_met as the caller
        // set it. Type 0 requires the found version to be older than the given one, and type 1
        // requires it to be newer.
        uint64_t given = v.has_type ? ParseVersion(v.rest) : 0;
        if (given != 0) {
            if (v.type == 0)
                state.criteria_met = state.version < given;
            else if (v.type == 1)
                state.criteria_met = state.version > given;
        }
        ctx.WriteLog(state.criteria_met ? "... success" : "... fault", 3);
    }
    // Keys that are absent leave the caller's installed and criteria_met values to decide the
    // result.
    return state.installed && state.criteria_met;
}

bool EvaluateDestination(CClientContext& ctx, const InfFile& inf, std::string_view section,
                         std::string& path) {
    auto clsid = inf.Get(section, "CLSID");
    auto destination = inf.Get(section, "DestinationPath");
    // On any false return, path is left untouched.
    if (!clsid && !destination) return false;
    // Modules are registered for their class under HKEY_CLASSES_ROOT.
    auto class_path = [](const std::string& id) {
        return "HKCR/CLSID/" + plat::trim(id) + "/InprocServer32/@";
    };
    TypedValue v;
    // DestinationPath wins over CLSID. A CLSID becomes a type-2 lookup: the folder of the module
    // named by the class's default InprocServer32 value.
    if (destination) {
        v = SplitTyped(*destination, 0);
    } else {
        v.type = 2;
        v.rest = class_path(*clsid);
    }
    auto folder = resolve_folder(ctx, v);
    if (!folder || folder->empty()) return false;
    path = *folder;
    return true;
}

int32_t CompareFlags(std::optional<int32_t> copy_flags, std::optional<int32_t> compare) {
    // A non-negative compare value replaces copy_flags outright. 1 and 11 mean newer version, 2
    // and 12 older time, and 3 and 13 other size. Any other value, including 0, means Always.
    if (compare && *compare >= 0) {
        switch (*compare) {
        case 1:
        case 11:
            return cmp::NewerVersion;
        case 2:
        case 12:
            return cmp::OlderTime;
        case 3:
        case 13:
            return cmp::OtherSize;
        default:
            return cmp::Always;
        }
    }
    return copy_flags.value_or(cmp::Always);
}

bool CFileVersionInfo::Load(const std::string& path) {
    // A failed load clears any info loaded before, so later queries find nothing.
    m_info = plat::read_version_info(path);
    return m_info.has_value();
}

bool CFileVersionInfo::Load(plat::detail::UniqueFd fd) {
    m_info = plat::read_version_info(std::move(fd));
    return m_info.has_value();
}

const std::vector<plat::Translation>& CFileVersionInfo::Translations() const {
    static const std::vector<plat::Translation> none;
    return m_info ? m_info->translations : none;
}

std::optional<std::string> CFileVersionInfo::QueryString(std::string_view name,
                                                         std::optional<plat::Translation> translation) const {
    if (!m_info) return std::nullopt;
    // Without a given translation the first one listed is used. An empty string is returned as
    // absent, just like a missing one.
    if (!translation) {
        if (m_info->translations.empty()) return std::nullopt;
        translation = m_info->translations.front();
    }
    auto v = m_info->query_string(name, *translation);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::string TargetPath(const CClientContext& ctx, std::string_view destination, std::string_view file_name) {
    // An empty destination installs into the folder that %PRODUCT% expands to.
    std::string folder = ctx.ExpandPath(destination.empty() ? std::string_view("%PRODUCT%") : destination);
    // The file the installation would write: compared where it will land.
    return plat::join_path(ResolveInstallPath(folder, ctx.product_folder), file_name);
}

bool DecideInstall(const CClientContext& ctx, const InstallTest& t) {
    // Negative flags mean install without looking at the target.
    if (t.flags < 0) return true;
    std::string target = TargetPath(ctx, t.destination, t.file_name);
    // A file that exists but cannot be opened counts as missing. Its date,
    // size and version are read from the one file opened: a regular file,
    // reached as the install will reach it, never a terminal or a pipe.
    plat::detail::UniqueFd fd;
    // A target that is missing or cannot be opened is installed unless SkipMissing is set.
    if (plat::open_to_read(target, fd) != plat::SysError::Success) return (t.flags & cmp::SkipMissing) == 0;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return (t.flags & cmp::SkipMissing) == 0;
    // Each requested test that matches turns this on. If no test bit is set, an existing target is
    // left alone.
    bool decision = false;
    if (t.flags & (cmp::OlderTime | cmp::SameTime)) {
        if (t.date) {
            // Stored dates have whole seconds; compare at that resolution.
            uint64_t have = plat::file_time_from_timespec(st.st_mtim).ticks / plat::kFileTimeTicksPerSecond;
            uint64_t want = t.date->ticks / plat::kFileTimeTicksPerSecond;
            if ((t.flags & cmp::OlderTime) && have < want) decision = true;
            if ((t.flags & cmp::SameTime) && have == want) decision = true;
        }
    }
    if (t.flags & cmp::OtherSize) {
        // t.size is read as an unsigned 32-bit value before the comparison.
        if (static_cast<uint64_t>(st.st_size) != static_cast<uint64_t>(static_cast<uint32_t>(t.size))) decision = true;
    }
    // This test comes last because loading takes the handle. A target with no FileVersion reads as
    // version 0, so NewerVersion then holds for any nonzero t.version.
    if (t.flags & (cmp::NewerVersion | cmp::SameVersion)) {
        CFileVersionInfo info;
        uint64_t have = 0;
        if (info.Load(std::move(fd))) have = ParseVersion(info.QueryString("FileVersion").value_or(std::string()));
        if ((t.flags & cmp::NewerVersion) && t.version > have) decision = true;
        if ((t.flags & cmp::SameVersion) && t.version == have) decision = true;
    }
    return decision;
}

} // namespace klc
