/*
 * Takes an address apart into scheme, user name, password, host, port, path, file name and query,
 * and joins the parts again. ParseText does the work for both Parse and ApplyPart. It cuts off the
 * query, splits a scheme at the first "//", then divides the rest at its first slash into a host
 * part and a path with a file name. A host part that does not stand for a server goes in front of
 * the path, or becomes the file name. A relative path is resolved against the stored path, so each
 * parse builds on the object's previous state.
 */
#include "client/engine/url.h"

#include <algorithm>
#include <iterator>

#include "platform/base/strings.h"

namespace klc {

namespace {

// Indexed by scheme code less one.
constexpr const char* kSchemes[] = {"file:", "http:", "ftp:", "https:"};
// Four; SetScheme and SchemeCode use code i + 1 for index i.
constexpr int32_t kSchemeCount = static_cast<int32_t>(std::size(kSchemes));

bool IsPortNumber(std::string_view text) {
    // At most five ASCII digits, so stoi can neither throw nor overflow. "0" and "65536" to
    // "99999" fail the range check: "8080" passes, "70000" does not.
    if (text.empty() || text.size() > 5) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const int value = std::stoi(std::string(text));
    return value > 0 && value <= 65535;
}

// The host heuristics for a name written without "//": "user@host" and names
// such as "www.vendor.com/dir" (a dot after the first character and another
// dot after it) stand for a server.
bool LooksLikeHost(std::string_view text) {
    if (text.size() < 2) return false;
    const size_t at = text.find('@', 1);
    if (at != std::string_view::npos) return true;
    const size_t dot = text.find('.', 1);
    return dot != std::string_view::npos && text.find('.', dot + 1) != std::string_view::npos;
}

} // namespace

void CUrl::SetScheme(int32_t code) {
    scheme = (code >= 1 && code <= kSchemeCount) ? kSchemes[code - 1] : "";
}

int32_t CUrl::SchemeCode() const {
    for (int32_t i = 0; i < kSchemeCount; ++i)
        if (plat::iequals(scheme, kSchemes[i])) return i + 1;
    return SCHEME_UNKNOWN;
}

uint16_t CUrl::PortNumber() const {
    // "80" gives 80; "http" or an empty port gives 0.
    return IsPortNumber(port) ? static_cast<uint16_t>(std::stoi(port)) : 0;
}

uint32_t CUrl::Parse(std::string_view text, uint32_t mask) {
    return ParseText(text, mask, false);
}

uint32_t CUrl::ParseText(std::string_view input, uint32_t mask, bool file_name_only) {
    uint32_t found = 0;
    std::string text(input);

    // The query is cut first, so a "/" or "//" inside it never moves the later splits. Its bit is
    // reported even when the mask does not store it.
    const size_t question = text.find('?');
    if (question != std::string::npos) {
        if (mask & URL_QUERY) query = text.substr(question + 1);
        found |= URL_QUERY;
        text.resize(question);
    }
    // "C|\dir\a.txt" reads as "C:/dir/a.txt".
    std::replace(text.begin(), text.end(), '\\', '/');
    std::replace(text.begin(), text.end(), '|', ':');

    bool marker = false;
    const size_t slashes = text.find("//");
    // Only the first "//" counts. Text before it is the scheme (with its colon, e.g. "http:"). A
    // leading "//" sets the marker and keeps the stored scheme.
    if (slashes != std::string::npos) {
        if (slashes > 0) {
            if (mask & URL_SCHEME) scheme = text.substr(0, slashes);
            found |= URL_SCHEME;
        }
        marker = true;
        found |= URL_MARKER;
        text.erase(0, slashes + 2);
    }

    std::string host_part = text;
    std::string path_part;
    bool has_path = false;
    std::string file;
    bool has_file = false;
    // "host/a/b.txt" gives host part "host", path "/a/" and file "b.txt". A trailing slash gives
    // an empty file that still clears the stored file name.
    const size_t first_slash = text.find('/');
    if (first_slash != std::string::npos) {
        host_part = text.substr(0, first_slash);
        path_part = text.substr(first_slash);
        const size_t last_slash = path_part.rfind('/');
        file = path_part.substr(last_slash + 1);
        has_file = true;
        path_part.resize(last_slash + 1);
        has_path = true;
    }

    // Text of the host part that turns out to be a folder or file name.
    auto put_in_front = [&](const std::string& name) {
        // Prepended to the path, this leaves a relative path, which is then resolved against the
        // stored one.
        if (has_path) {
            path_part = name + path_part;
        } else {
            file = name;
            has_file = true;
        }
    };

    std::string host_text;
    bool has_host = false;
    std::string port_text;
    if (!host_part.empty()) {
        // The last colon is the one tried as a port separator.
        size_t colon = host_part.rfind(':');
        // The colons of a bracketed IPv6 address are not a port's.
        const size_t bracket = host_part.starts_with('[') ? host_part.find(']') : std::string::npos;
        // "[::1]" has no port; in "[::1]:80" the colon after "]" is still a port's.
        if (bracket != std::string::npos && colon != std::string::npos && colon < bracket)
            colon = std::string::npos;
        // In "user:pw@host" the colon belongs to the credentials, not to a port.
        const bool at_after_colon =
            colon != std::string::npos && host_part.find('@', colon) != std::string::npos;
        if (colon == std::string::npos || at_after_colon) {
            const bool is_host = marker || (!file_name_only && (host_part.find('@', 1) != std::string::npos ||
                                                                (has_path && LooksLikeHost(host_part))));
            if (is_host) {
                host_text = host_part;
                has_host = true;
            } else {
                put_in_front(host_part);
            }
        } else {
            // "host:8080" splits into host and port. "C:readme.txt" keeps host "C:" and puts
            // "readme.txt" in front of the path, or makes it the file name.
            const std::string after = host_part.substr(colon + 1);
            if (IsPortNumber(after)) {
                port_text = after;
                host_text = host_part.substr(0, colon);
            } else {
                // A drive such as "C:" stays with the host; the rest is a name.
                if (!after.empty()) put_in_front(after);
                host_text = host_part.substr(0, colon + 1);
            }
            has_host = true;
        }
    }

    if (has_host) {
        // The host names a server: what belonged to the previous one goes.
        std::string user, pass;
        // "u:p@h" gives user "u", password "p" and host "h". The credentials end at the last "@",
        // and the user name at their first ":".
        const size_t at = host_text.rfind('@');
        if (at != std::string::npos) {
            const std::string credentials = host_text.substr(0, at);
            host_text.erase(0, at + 1);
            const size_t colon = credentials.find(':');
            user = credentials.substr(0, colon);
            if (colon != std::string::npos) pass = credentials.substr(colon + 1);
        }
        // Every selected field is written, even with empty text, so a new host clears the stored
        // port, user and password. Only non-empty ones report their bit.
        if (mask & URL_HOST) {
            host = host_text;
            found |= URL_HOST;
        }
        if (mask & URL_PORT) port = port_text;
        if (!port_text.empty()) found |= URL_PORT;
        if (mask & URL_USER) user_name = user;
        if (!user.empty()) found |= URL_USER;
        if (mask & URL_PASSWORD) password = pass;
        if (!pass.empty()) found |= URL_PASSWORD;
    }

    if (has_path) {
        // With stored path "/pub/", the text "dir/a.txt" gives path_part "dir/", which becomes
        // "/pub/dir/". The stored path is used even when the mask does not select it.
        if (!path_part.starts_with('/')) path_part = (path.empty() ? std::string("/") : path) + path_part;
        if (mask & URL_PATH) path = path_part;
        found |= URL_PATH;
    }
    if (has_file) {
        if (mask & URL_FILE) file_name = file;
        if (!file.empty()) found |= URL_FILE;
    }
    return found & mask;
}

uint32_t CUrl::ApplyPart(std::string_view input, int32_t kind) {
    std::string text(input);
    if (kind == APPLY_SERVER) {
        // A backslash, or a single leading slash, means a local path. Otherwise "//" is put in
        // front, so "server:21" parses as a host with a port.
        const bool local_path =
            text.find('\\') != std::string::npos || (text.starts_with('/') && !text.starts_with("//"));
        if (local_path)
            kind = APPLY_PATH;
        else if (text.find("//") == std::string::npos)
            text = "//" + text;
    }
    // The trailing separator keeps the last name in the path instead of making it the file name:
    // "pub" becomes "pub/".
    if (kind == APPLY_PATH && !text.empty() && !text.ends_with('/') && !text.ends_with('\\')) text += '\\';
    // Only a file name is kept from being read as a host.
    return ParseText(text, URL_ALL, kind == APPLY_FILE);
}

std::string CUrl::Format(uint32_t mask) const {
    std::string out;
    // The parts are joined as stored: the scheme holds its colon and the path its slashes.
    if (mask & URL_SCHEME) out += scheme;
    if (mask & URL_MARKER) out += "//";
    // The user name appears only when not empty, and the password only together with it.
    if ((mask & URL_USER) && !user_name.empty()) {
        out += user_name;
        if ((mask & URL_PASSWORD) && !password.empty()) out += ":" + password;
        out += "@";
    }
    if (mask & URL_HOST) out += host;
    if ((mask & URL_PORT) && !port.empty()) out += ":" + port;
    if (mask & URL_PATH) out += path;
    if (mask & URL_FILE) out += file_name;
    if ((mask & URL_QUERY) && !query.empty()) out += "?" + query;
    return out;
}

std::string CUrl::ObjectName() const {
    // For the file scheme the host is included, since a drive such as "C:" is parsed into the
    // host.
    return Format(SchemeCode() == SCHEME_FILE ? (URL_HOST | URL_PATH | URL_FILE) : (URL_PATH | URL_FILE));
}

bool CUrl::SameServer(const CUrl& other) const {
    // Hosts are compared without regard to case and credentials exactly. Ports are compared as
    // numbers, so "080" matches "80".
    return plat::iequals(host, other.host) && user_name == other.user_name && password == other.password &&
           SchemeCode() == other.SchemeCode() && PortNumber() == other.PortNumber();
}

void CUrl::FillRequest(CRequestInfo& request) const {
    // An unknown scheme goes as 0, and so does a port text that is not a port.
    request.host = host;
    request.scheme = SchemeCode();
    request.port = PortNumber();
    request.user_name = user_name;
    request.password = password;
}

} // namespace klc
