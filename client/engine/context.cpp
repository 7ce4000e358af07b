/*
 * Carries out the context's path services and the text parsers for versions and dates. Paths are
 * expanded against environment variables and made native. Relative log names and download folders
 * are placed below the product folder or the run folder, and the server list is searched in a
 * fixed order of folders. The single context is made on the first call to ClientContext() and
 * closes its run folder and journal when destroyed.
 */
#include "client/engine/context.h"

#include <cctype>
#include <unistd.h>

#include "platform/base/strings.h"
#include "platform/config/ini.h"
#include "platform/sys/environment.h"
#include "platform/sys/files.h"
#include "platform/sys/owned.h"
#include "platform/sys/paths.h"
#include "platform/sys/process.h"

namespace klc {

CClientContext::CClientContext() {
    char buf[4096];
    // The product folder defaults to the working folder at construction; a path longer than the
    // buffer leaves it empty.
    if (getcwd(buf, sizeof buf)) product_folder = buf;
}

CClientContext::~CClientContext() {
    CloseRunFolder();
    // The journal is closed while its mutex is held, since its members are shared with appending
    // threads.
    std::lock_guard guard(m_journal_mutex);
    CloseJournal();
}

CClientContext& ClientContext() {
    // A function-local static is built once, on the first call, safely across threads by the
    // language's rules, and destroyed at program exit.
    static CClientContext context;
    return context;
}

std::string CClientContext::ExpandPath(std::optional<std::string_view> text) const {
    return plat::expand_environment(text ? *text : std::string_view(temporary_folder));
}

std::string CClientContext::LogFilePath(std::optional<std::string_view> name) const {
    std::string n(name ? *name : std::string_view(log_file));
    // An empty name means no log and stays empty.
    if (n.empty()) return n;
    // A full path, with or without a drive, stands; anything else lies in the
    // product folder.
    if (plat::is_absolute_path(n) || n.find(':') != std::string::npos) return plat::native_path(n);
    return plat::join_path(plat::native_path(product_folder), plat::native_path(n));
}

std::optional<std::string> CClientContext::UpdateFolder(std::optional<std::string_view> base,
                                                        const std::string* product, const std::string* update,
                                                        bool create) const {
    std::string folder = plat::native_path(base ? ExpandPath(*base) : RunFolder());
    auto descend = [&](const std::string& name) -> bool {
        auto safe = plat::safe_file_name(name);
        // An unsafe name stops the whole lookup, so no partial folder is returned.
        if (!safe) return false;
        folder = plat::join_path(folder, *safe);
        // Made only in the client's own store: for this user alone.
        if (create) plat::make_folders(folder, 0700, 0700);
        return true;
    };
    if (product) {
        if (!descend(*product)) return std::nullopt;
        // An update is descended into only below a product; without a product the base folder is
        // returned.
        if (update && !descend(*update)) return std::nullopt;
    }
    return folder;
}

void CClientContext::CreateFolderPath(std::string_view path) {
    // Folders an update adds to a product are open to all to read and to
    // nobody else to write, whatever the umask the client was started with,
    // as a package's folders are made with the modes it records.
    std::string native = plat::native_path(path);
    if (!native.empty()) plat::make_folders(native, 0755, 0755);
}

bool CClientContext::FileExists(std::string_view path) {
    return !path.empty() && plat::path_exists(plat::native_path(path));
}

std::string CClientContext::GetModulePath() {
    return plat::current_program_path();
}

std::string CClientContext::ServerListPath() const {
    std::string name = plat::native_path(server_list_file);
    if (name.empty()) return GetModulePath();
    if (plat::is_absolute_path(name)) return name;
    // Tried in order: the program's folder, the product folder, the expanded SYSTEM variable; a
    // folder still holding '%' is an unset variable and is skipped.
    for (const std::string& folder : {plat::parent_path(GetModulePath()), plat::native_path(product_folder),
                                      plat::native_path(plat::expand_environment("%SYSTEM%"))}) {
        if (folder.empty() || folder.find('%') != std::string::npos) continue;
        std::string candidate = plat::join_path(folder, name);
        if (plat::is_file(candidate)) return candidate;
    }
    return name;
}

std::string CClientContext::ReadServerListValue(std::string_view section_and_key) const {
    size_t comma = section_and_key.find(',');
    // Only the first comma splits, so a key may contain commas; text without a comma yields an
    // empty value without reading the file.
    if (comma == std::string_view::npos) return {};
    std::string section = plat::trim(section_and_key.substr(0, comma));
    std::string key = plat::trim(section_and_key.substr(comma + 1));
    return plat::ini_get_string(ServerListPath(), section, key);
}

// --- version and date texts --------------------------------------------------

std::string VersionText(uint64_t v) {
    return plat::strprintf("%u.%u.%u.%u", unsigned(v >> 48), unsigned((v >> 32) & 0xFFFF),
                           unsigned((v >> 16) & 0xFFFF), unsigned(v & 0xFFFF));
}

std::optional<plat::FileTime> ParseDate(std::string_view text, bool to_utc) {
    int32_t fields[6] = {0, 0, 0, 0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        bool digits = false;
        int64_t v = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Digits beyond 100000 are still consumed but no longer added, so a long run cannot
            // overflow the field.
            if (v < 100000) v = v * 10 + (text[pos] - '0');
            digits = true;
            ++pos;
        }
        // Fields after the first one without digits stay 0: "12/30" gives month 12, day 30, year
        // 0.
        if (!digits) break;
        fields[i] = static_cast<int32_t>(v);
        if (pos >= text.size()) break;
        // Exactly one character is skipped, so two separators in a row leave the next field
        // without digits and end the parse.
        ++pos; // the separator, whatever it is
    }
    plat::CalendarTime c;
    c.month = fields[0];
    c.day = fields[1];
    c.year = fields[2];
    c.hour = fields[3];
    c.minute = fields[4];
    c.second = fields[5];
    // Year 49 becomes 2049, 50 becomes 1950, and a missing year 0 becomes 2000.
    if (c.year < 100) c.year += c.year >= 50 ? 1900 : 2000;
    // The designer writes 12/30/1899 00:00:00 for "no date".
    if (c.year == 1899 && c.month == 12 && c.day == 30 && c.hour == 0 && c.minute == 0 && c.second == 0)
        return std::nullopt;
    plat::FileTime ft;
    // Fields that form no real date are refused by the conversion, not here.
    if (!plat::file_time_from_calendar(c, to_utc, ft)) return std::nullopt;
    return ft;
}

} // namespace klc
