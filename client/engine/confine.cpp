/*
 * Turns path text from an INF file into a real location on this machine and decides whether an
 * update may change it. ResolveInstallPath maps drives, relative paths, "." and ".." as text only.
 * RealLocation then follows symbolic links, first through the kernel's own resolution and
 * otherwise element by element. InstallScope stores the real locations of its roots and its
 * protected files and folders, so Refusal always compares one real location with another, and it
 * caches each parent folder's real location. IsProtectedRegistryPath stands apart: a
 * case-insensitive match on key elements and value names.
 */
#include "client/engine/confine.h"

#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/engine/context.h"
#include "client/engine/product.h"
#include "platform/base/strings.h"
#include "platform/config/machine.h"
#include "platform/sys/environment.h"
#include "platform/sys/paths.h"

namespace klc {
namespace {

// Elements of a path, either separator, empty ones dropped.
std::vector<std::string> elements(std::string_view path) {
    // Running i up to path.size() inclusive treats the end like a separator, so the last element
    // is flushed; "a//b/" yields {"a","b"} because runs between adjacent separators are empty and
    // skipped.
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || plat::is_separator(path[i])) {
            if (i > start) out.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// "" stands for the root while a path is being built.
void drop_last(std::string& path) {
    size_t cut = path.rfind('/');
    // With no '/' the whole text goes, and with "/a" the cut at 0 leaves "", the root, so repeated
    // ".." never climbs above it.
    path.erase(cut == std::string::npos ? 0 : cut);
}

bool inside(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) return false;
    // Requires a '/' right after the root prefix, so "/opt/app/x" and "/opt/app" itself are inside
    // "/opt/app" but "/opt/apps" is not.
    return path.size() == root.size() || path[root.size()] == '/';
}

// Counted over the whole walk in RealLocation, not per element: the 41st link makes it give up.
constexpr int kMaxLinks = 40; // as the kernel allows

} // namespace

std::string ResolveInstallPath(std::string_view expanded, std::string_view base) {
    std::string start;
    std::string_view rest = expanded;
    // The | 0x20 folds an ASCII capital to lower case, so "C:" and "c:" both count as drives; the
    // letter itself is dropped, so "D:\x" and "C:\x" reach the same place under the machine root,
    // and "C:x" goes there too rather than below base.
    if (rest.size() >= 2 && ((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z') && rest[1] == ':') {
        // Every drive of the machine the path was written for is the
        // emulated machine here, never this machine's own root.
        start = plat::machine_root().string();
        rest.remove_prefix(2);
    } else if (rest.empty() || !plat::is_separator(rest[0])) {
        start = std::string(base);
    }
    std::string out;
    // Joining with "/" and splitting again normalizes either separator and doubled ones. Example:
    // base "/p" and text "a\..\..\b" give p, a, .., .., b, and out runs "/p", "/p/a", "/p", "",
    // "/b".
    for (const std::string& e : elements(start + "/" + std::string(rest))) {
        if (e == ".") continue;
        if (e == "..") {
            drop_last(out); // the root's parent is the root
            continue;
        }
        out += '/';
        out += e;
    }
    return out.empty() ? "/" : out;
}

std::optional<std::string> RealLocation(std::string_view full_path) {
    // Where the whole path leads somewhere, the kernel follows it in one
    // step and names where it led; the walk below also resolves a path whose
    // last names are not there yet.
    if (!full_path.empty() && full_path.front() == '/') {
        // O_PATH opens without needing read permission and works on folders too; the /proc/self/fd
        // entry then names what the kernel resolved.
        const int fd = ::open(std::string(full_path).c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            char real[PATH_MAX];
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), real, sizeof real);
            ::close(fd);
            const std::string_view named(real, n > 0 ? static_cast<size_t>(n) : 0);
            // readlink does not terminate the text, so n is its length; a result that fills the
            // buffer may be cut off, a name not starting with '/' is no file system path, and a
            // removed file is named with " (deleted)" appended, so all three fall through to the
            // walk.
            if (n > 0 && static_cast<size_t>(n) < sizeof real && named.front() == '/' &&
                !named.ends_with(" (deleted)"))
                return std::string(named);
        }
    }
    std::vector<std::string> pending = elements(full_path);
    // Reversed so the next element sits at the back for a cheap pop_back; a link's target elements
    // are later pushed reversed at the back, so they are walked before the remaining ones.
    std::reverse(pending.begin(), pending.end());
    std::string done;
    int links = 0;
    while (!pending.empty()) {
        std::string e = std::move(pending.back());
        pending.pop_back();
        if (e == ".") continue;
        if (e == "..") {
            drop_last(done);
            continue;
        }
        std::string next = done + "/" + e;
        struct stat st {};
        // A missing element, or anything that is not a link, is taken as text, so a path whose
        // tail does not exist yet still resolves.
        if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            done = std::move(next);
            continue;
        }
        if (++links > kMaxLinks) return std::nullopt;
        // For a link st_size is the target's length, but some file systems report 0, and 4096 is
        // then assumed; the extra byte lets a target that grew after lstat show up as n >= size
        // instead of being cut off.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<size_t>(n));
        // An absolute target restarts from the root; a relative one continues from the link's
        // folder, since done does not yet hold the link's own name. Example: in "/a", l pointing
        // to "../b/c" walks "..", "b", "c" and ends at "/b/c".
        if (!target.empty() && target[0] == '/') done.clear();
        std::vector<std::string> more = elements(target);
        pending.insert(pending.end(), more.rbegin(), more.rend());
    }
    return done.empty() ? "/" : done;
}

void InstallScope::AddRoot(std::string_view folder) {
    if (folder.empty()) return;
    // Resolved against "/", so a relative folder is taken from the root; a folder whose links fail
    // to resolve, or whose real location is "/", would admit nothing or everything and is dropped.
    auto real = RealLocation(ResolveInstallPath(folder, "/"));
    if (!real || *real == "/") return;
    m_roots.push_back(std::move(*real));
}

void InstallScope::AddProtectedFile(std::string_view path) {
    // Stored by real location, so another path that leads through links to the same file still
    // matches in Refusal.
    if (auto real = RealLocation(ResolveInstallPath(path, "/"))) m_protected.push_back(std::move(*real));
}

void InstallScope::AddProtectedFolder(std::string_view path) {
    if (auto real = RealLocation(ResolveInstallPath(path, "/")); real && *real != "/")
        m_protected_folders.push_back(std::move(*real));
}

std::optional<std::string> InstallScope::RealLocationOf(std::string_view path, std::optional<bool> link) const {
    const size_t cut = path.rfind('/');
    // A path with no folder part, or directly under the root, is resolved whole; otherwise only
    // the folder is resolved and the name appended.
    if (cut == std::string_view::npos || cut == 0) return RealLocation(path);
    const std::string_view folder = path.substr(0, cut);
    const std::string_view name = path.substr(cut + 1);
    // "." or ".." as the last name changes which folder is meant, so such paths skip the cache.
    if (name.empty() || name == "." || name == "..") return RealLocation(path);
    auto known = m_real_folders.find(folder);
    if (known == m_real_folders.end()) {
        auto real = RealLocation(folder);
        if (!real) return std::nullopt;
        // Only successful lookups are cached; a folder that fails to resolve is tried again on the
        // next call.
        known = m_real_folders.emplace(std::string(folder), std::move(*real)).first;
    }
    // A folder resolving to "/" gives "/name" rather than "//name".
    std::string real = known->second == "/" ? "/" + std::string(name) : known->second + "/" + std::string(name);
    struct stat st {};
    // A link at the last step is followed as RealLocation follows it.
    if (link ? *link : ::lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return RealLocation(real);
    return real;
}

std::string InstallScope::Refusal(std::string_view path, std::optional<bool> link) const {
    auto real = RealLocationOf(path, link);
    if (!real) return plat::strprintf("%.*s leads through too many links", int(path.size()), path.data());
    // Protected files and folders are checked before the roots, so one lying inside a root is
    // still refused.
    bool owned = false;
    for (const std::string& p : m_protected)
        owned = owned || *real == p;
    for (const std::string& folder : m_protected_folders)
        owned = owned || inside(*real, folder);
    if (owned)
        return plat::strprintf("%.*s belongs to the client and the machine", int(path.size()), path.data());
    for (const std::string& root : m_roots)
        if (inside(*real, root)) return {};
    // The real location is added only when it differs from the path asked about, that is when
    // links moved it.
    if (*real != path)
        return plat::strprintf("%.*s (%s) lies outside the product and the machine", int(path.size()),
                               path.data(), real->c_str());
    return plat::strprintf("%.*s lies outside the product and the machine", int(path.size()), path.data());
}

// Roots come first, then files, then folders; they are real locations already, and AddPart
// resolving them again leaves them as they are unless the file system changed.
std::vector<std::pair<std::string, std::string>> InstallScope::Parts() const {
    std::vector<std::pair<std::string, std::string>> parts;
    for (const std::string& r : m_roots)
        parts.emplace_back("root", r);
    for (const std::string& f : m_protected)
        parts.emplace_back("file", f);
    for (const std::string& f : m_protected_folders)
        parts.emplace_back("folder", f);
    return parts;
}

void InstallScope::AddPart(std::string_view kind, std::string_view path) {
    // A kind matches at most one branch.
    if (kind == "root") AddRoot(path);
    if (kind == "file") AddProtectedFile(path);
    if (kind == "folder") AddProtectedFolder(path);
}

InstallScope InstallScope::ForUpdate(const CClientContext& ctx, const CUpdate& update) {
    InstallScope scope;
    scope.AddRoot(plat::machine_root().string());
    // The person may have put the machine's folders elsewhere.
    for (const char* name : {"SYSTEM", "SYS", "WINDIR", "WIN", "TEMP", "PROGRAMFILES", "PROGRAM FILES"})
        if (auto value = plat::get_environment(name)) scope.AddRoot(*value);
    scope.AddRoot(ctx.product_folder);
    if (update.product_path_local && !update.product_path.empty()) {
        // A value in the registry names a product's folder, never the whole
        // home folder or anything above it.
        std::string folder = ResolveInstallPath(update.product_path, ctx.product_folder);
        auto home = plat::get_environment("HOME");
        auto real_home = home && !home->empty() ? RealLocation(*home) : std::nullopt;
        auto real = RealLocation(folder);
        // inside(home, real) holds when the candidate is the home folder or above it, as "/home"
        // for home "/home/u", and such a folder is dropped, as is one that does not resolve;
        // AddRoot resolves the text again.
        if (real && !(real_home && inside(*real_home, *real))) scope.AddRoot(folder);
    }
    // A backup folder the person chose; the default one lies in the
    // update's product folder and is checked like every other path.
    if (!ctx.backup_folder.empty() &&
        plat::to_lower(ctx.backup_folder).find("%product%") == std::string::npos)
        scope.AddRoot(ResolveInstallPath(ctx.ExpandPath(ctx.backup_folder), ctx.product_folder));

    std::string store = plat::registry_file().string();
    // Each name is protected whether or not it exists yet, since RealLocation resolves a missing
    // tail as text.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        scope.AddProtectedFile(store + suffix);
    // The batch lies in the expanded temporary folder, taken below the product folder when that
    // folder is relative.
    scope.AddProtectedFile(
        plat::join_path(ResolveInstallPath(ctx.ExpandPath(), ctx.product_folder), std::string(kBatchName)));
    scope.AddProtectedFolder(ctx.StoreFolder());
    return scope;
}

bool IsProtectedRegistryPath(std::string_view path) {
    auto r = ParseRegistryPath(path);
    if (!r) return false; // unusable: nothing is written anyway
    std::vector<std::string> keys;
    // Key elements and the value name are compared lower-cased, so any case matches, with either
    // separator.
    for (const std::string& e : elements(r->key))
        keys.push_back(plat::to_lower(e));
    std::string value = plat::to_lower(r->value_name);

    // The Run keys count anywhere after a "currentversion" element, not only right after it, so
    // CurrentVersion\Policies\Explorer\Run matches too, in any hive.
    bool after_current_version = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& k = keys[i];
        // Every key whose values the machine starts: Run, RunOnce, RunOnceEx,
        // RunServices, RunServicesOnce, also below Policies\Explorer.
        if (after_current_version && (k == "run" || k == "runonce" || k == "runonceex" ||
                                      k == "runservices" || k == "runservicesonce"))
            return true;
        if (k == "currentversion") after_current_version = true;
        // The client's settings and the path it publishes of itself.
        if (k == "marovia" && i + 1 < keys.size() && keys[i + 1] == "kestrelite") return true;
    }
    // The machine's folders that paths expand to.
    auto ends_with = [&](std::initializer_list<const char*> tail) {
        // Compares the last tail.size() key elements in order; keys shorter than the tail never
        // match.
        if (keys.size() < tail.size()) return false;
        size_t at = keys.size() - tail.size();
        for (const char* t : tail)
            if (keys[at++] != t) return false;
        return true;
    };
    if (ends_with({"microsoft", "windows", "currentversion"}) &&
        (value == "programfilesdir" || value == "commonfilesdir"))
        return true;
    if (ends_with({"microsoft", "windows nt", "currentversion"}) && value == "systemroot") return true;
    return false;
}

} // namespace klc
