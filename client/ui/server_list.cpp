/*
 * Reads the client's INI settings for CIniFile. ReadSection scans the file text itself to keep a
 * section's lines in their order and form, then trims them, drops comments and joins them with
 * CRLF under a 4096-byte budget. ReadString goes through the platform INI reader and cuts values
 * to 1024 bytes. ReadServer builds a server entry from the section "Server<n+1>", answering
 * whether both its INI file and its name are present.
 */
#include "client/ui/server_list.h"

#include <sstream>
#include <vector>

#include "platform/base/strings.h"
#include "platform/config/ini.h"
#include "platform/sys/files.h"

namespace klc {
namespace {

constexpr size_t kSectionLimit = 4096;
constexpr size_t kValueLimit = 1024;

// The lines of one section exactly as the file holds them (without line ends).
std::vector<std::string> RawSectionLines(const std::string& path, std::string_view section) {
    std::vector<std::string> lines;
    std::string bytes;
    // A file that cannot be read yields no lines.
    if (plat::read_whole_file(path, bytes) != plat::SysError::Success) return lines;
    std::istringstream in(bytes);
    std::string line;
    bool inside = false;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The UTF-8 byte-order mark is only looked for at the start of the first line.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        std::string_view t = plat::trim_view(line);
        if (t.starts_with('[')) {
            // Reading ends at the next header after the section, so only the first matching
            // section is taken.
            if (inside) break;
            size_t close = t.find(']');
            // A header without ']' matches nothing; names compare trimmed and case-insensitively,
            // so "[ Options ]" matches "options".
            inside = close != std::string_view::npos &&
                     plat::iequals(plat::trim_view(t.substr(1, close - 1)), section);
            continue;
        }
        // Lines are kept untrimmed here; ReadSection trims them.
        if (inside) lines.push_back(line);
    }
    return lines;
}

} // namespace

std::string CIniFile::ReadSection(std::optional<std::string_view> section) const {
    std::vector<std::string> lines = RawSectionLines(Path(), section.value_or(m_section));
    // Blank lines before the next section belong to no text.
    while (!lines.empty() && plat::trim_view(lines.back()).empty())
        lines.pop_back();
    std::string text;
    size_t used = 0;
    for (const std::string& raw : lines) {
        // Each line counts with one more byte for its line end; the line that pushes the sum past
        // 4096 and all after it are dropped.
        used += raw.size() + 1;
        if (used > kSectionLimit) break;
        std::string line = plat::trim(raw);
        // Comment lines add nothing at all; a line of one character or none still adds a CRLF but
        // no text, e.g. "x" gives only "\r\n".
        if (line.size() > 1 && !line.starts_with(';')) text += line;
        if (line.starts_with(';')) continue;
        text += "\r\n";
    }
    return text;
}

std::string CIniFile::ReadString(std::string_view key, std::string_view def,
                                 std::optional<std::string_view> section) const {
    std::string value = plat::ini_get_string(Path(), section.value_or(m_section), key, def);
    // Values longer than 1024 bytes are cut at 1024.
    if (value.size() > kValueLimit) value.resize(kValueLimit);
    return value;
}

bool CIniFile::ReadServer(int32_t n, CServerEntry& entry) const {
    // n counts from 0, so entry 0 reads section "Server1".
    std::string section = plat::strprintf("Server%d", n + 1);
    std::string inf = ReadString("INFFile", {}, section);
    if (inf.empty()) return false;
    entry.url = inf;
    entry.name = ReadString("Name", {}, section);
    std::string path = ReadString("Path", {}, section);
    // With a Path, the url becomes the path and the INI file name joined by "/", e.g. "updates"
    // and "list.inf" give "updates/list.inf".
    if (!path.empty()) entry.url = path + "/" + inf;
    entry.user_name.clear();
    entry.password.clear();
    // An entry with an INI file but no name reports false.
    return !entry.name.empty();
}

} // namespace klc
