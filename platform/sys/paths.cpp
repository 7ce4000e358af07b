/*
 * Path string helpers that accept both '/' paths and drive-letter forms such as "C:" followed by
 * separators; is_separator decides which characters split names. None of them touches the file
 * system. native_path and windows_path convert between the two spellings, the query functions
 * split or test paths, and safe_file_name and safe_join check names that come from outside before
 * they are joined.
 */
#include "platform/sys/paths.h"

#include "platform/base/strings.h"

namespace plat {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive(std::string_view p) {
    return p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':';
}

size_t last_separator(std::string_view p) {
    for (size_t i = p.size(); i-- > 0;)
        if (is_separator(p[i])) return i;
    return std::string_view::npos;
}

} // namespace

// Example: "C:/a//b/" gives "/", then "a", one '/', "b", and the trailing '/' is dropped, so the
// result is "/a/b".
std::string native_path(std::string_view path) {
    if (path.empty()) return {};
    std::string out;
    out.reserve(path.size() + 1);
    // The drive letter is dropped and replaced by the root, so "C:a" also becomes "/a".
    if (has_drive(path)) {
        out.push_back('/');
        path.remove_prefix(2);
    }
    for (char c : path) {
        if (is_separator(c)) {
            if (out.empty() || out.back() != '/') out.push_back('/');
        } else {
            out.push_back(c);
        }
    }
    // A lone "/" is kept, so a root path stays rooted.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Only '/' is rewritten; drive letters and other characters pass through as they are.
std::string windows_path(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// "C:/x" is absolute, but "C:x" is not, because it has no separator after the drive.
bool is_absolute_path(std::string_view path) {
    if (!path.empty() && is_separator(path[0])) return true;
    return path.size() >= 3 && has_drive(path) && is_separator(path[2]);
}

// Only "/", "C:" and "C:/" (or another separator after the drive) match.
bool is_drive_root(std::string_view path) {
    if (path.size() == 1) return is_separator(path[0]);
    if (!has_drive(path)) return false;
    return path.size() == 2 || (path.size() == 3 && is_separator(path[2]));
}

// An absolute name replaces the folder, and no second separator is added when the folder already
// ends in one.
std::string join_path(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    if (name.empty()) return std::string(folder);
    if (is_absolute_path(name)) return std::string(name);
    std::string out(folder);
    if (!is_separator(out.back())) out.push_back('/');
    out.append(name);
    return out;
}

// "C:x" gives "x", and "a/" gives "".
std::string file_name(std::string_view path) {
    size_t p = last_separator(path);
    if (p == std::string_view::npos) return std::string(has_drive(path) ? path.substr(2) : path);
    return std::string(path.substr(p + 1));
}

bool is_below(std::string_view path, std::string_view folder) {
    return !folder.empty() && path.size() > folder.size() + 1 && path.starts_with(folder) &&
           path[folder.size()] == '/';
}

// Examples: "/a" gives "/", "C:/a" gives "C:/", "C:a" gives "C:", "a" gives "", and "/a/b" gives
// "/a".
std::string parent_path(std::string_view path) {
    size_t p = last_separator(path);
    if (p == std::string_view::npos) return has_drive(path) ? std::string(path.substr(0, 2)) : std::string();
    if (p == 0) return std::string(path.substr(0, 1));
    if (p == 2 && has_drive(path)) return std::string(path.substr(0, 3));
    return std::string(path.substr(0, p));
}

// The text after the last dot of the name: "a.tar.gz" gives "gz", and ".bashrc" gives "bashrc"
// (its stem is then "").
std::string file_extension(std::string_view path) {
    std::string name = file_name(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string file_stem(std::string_view path) {
    std::string name = file_name(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The nearest ':' or separator from the end splits the trimmed path; a ':' stays with the folder,
// a separator is dropped. "C:x" gives ("C:", "x"), "a/b" gives ("a", "b").
void split_path(std::string_view path, std::string& folder, std::string& name) {
    std::string_view p = trim_view(path);
    folder.clear();
    name.assign(p);
    for (size_t i = p.size(); i-- > 0;) {
        if (p[i] == ':') {
            folder.assign(p.substr(0, i + 1));
            name.assign(p.substr(i + 1));
            return;
        }
        if (is_separator(p[i])) {
            folder.assign(p.substr(0, i));
            name.assign(p.substr(i + 1));
            return;
        }
    }
}

// The scan stops at a separator or ':', so a dot in a folder name is not taken: "a.b/c" gives
// ("a.b/c", "").
void split_file_extension(std::string_view name, std::string& base, std::string& extension) {
    std::string_view n = trim_view(name);
    base.assign(n);
    extension.clear();
    for (size_t i = n.size(); i-- > 0;) {
        if (is_separator(n[i]) || n[i] == ':') return;
        if (n[i] == '.') {
            base.assign(n.substr(0, i));
            extension.assign(n.substr(i + 1));
            return;
        }
    }
}

// Returns the name trimmed; it fails for "", ".", "..", names over 255 bytes, separators, ':' and
// control characters.
std::optional<std::string> safe_file_name(std::string_view name) {
    std::string_view n = trim_view(name);
    if (n.empty() || n == "." || n == ".." || n.size() > 255) return std::nullopt;
    for (char c : n) {
        auto u = static_cast<unsigned char>(c);
        if (is_separator(c) || c == ':' || u < 0x20 || u == 0x7f) return std::nullopt;
    }
    return std::string(n);
}

std::optional<std::string> safe_join(std::string_view folder, std::string_view relative) {
    if (is_absolute_path(relative) || has_drive(relative)) return std::nullopt;
    std::string out(folder);
    bool any = false;
    size_t start = 0;
    // Using <= also runs the last element after the final separator. Empty and "." elements are
    // skipped, and any ".." or other rejected name fails the whole join.
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !is_separator(relative[end]))
            ++end;
        std::string_view element = relative.substr(start, end - start);
        if (!element.empty() && trim_view(element) != ".") {
            auto safe = safe_file_name(element);
            if (!safe) return std::nullopt;
            out = join_path(out, *safe);
            any = true;
        }
        start = end + 1;
    }
    // A relative path with no real element, such as "" or "./", gives nullopt rather than the
    // folder itself.
    if (!any) return std::nullopt;
    return out;
}

} // namespace plat
