#include "platform/sys/held_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/sys/files.h"

namespace plat::detail {
namespace {

constexpr int kMaxLinks = 40;

UniqueFd open_start(bool absolute) {
    return UniqueFd(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Pushes the names of `path` onto `todo`, the first name last, so that
// popping takes them in order.
void push_names(const std::string& path, std::vector<std::string>& todo) {
    std::vector<std::string> names;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t slash = path.find('/', from);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > from) names.emplace_back(path, from, end - from);
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    todo.insert(todo.end(), names.rbegin(), names.rend());
}

// The folders held while a FolderHold lives, by the path they were walked
// to by: an absolute path, its names joined by single slashes, none of them
// "." or "..". What is held stays open until the last hold ends, also after
// it is dropped, so that a descriptor lent to an operation that is still
// running on another thread never names another file meanwhile.
struct Held {
    std::mutex mutex;
    std::atomic<int> holds{0};
    std::unordered_map<std::string, int> by_path;
    std::vector<int> dropped;
    // Whether a held folder is shared (shared_folder), by descriptor:
    // only root or this process's user can change what decides it for a
    // folder that is not (its owner, group and bits), and one that is stays so.
    std::unordered_map<int, bool> shared;
    // Whether a held folder passes an access list on to the files made in
    // it (passes_access_list): only its owner or root may change that.
    std::unordered_map<int, bool> passes;
};

Held& held() {
    static Held h;
    return h;
}

// The key of the folder the names `names` (last first, as push_names leaves
// them) lead to from the root; empty for names that cannot be one.
std::string held_key(bool absolute, const std::vector<std::string>& names) {
    if (!absolute) return {};
    std::string key;
    for (size_t i = names.size(); i-- > 0;) {
        if (names[i] == "." || names[i] == "..") return {};
        key += '/';
        key += names[i];
    }
    return key.empty() ? std::string("/") : key;
}

UniqueFd held_lookup(const std::string& key) {
    Held& h = held();
    if (key.empty() || h.holds.load(std::memory_order_acquire) == 0) return UniqueFd();
    std::lock_guard lock(h.mutex);
    const auto at = h.by_path.find(key);
    return at == h.by_path.end() ? UniqueFd() : UniqueFd::borrowed(at->second);
}

// Keeps the folder `dir`, walked to for `key`, while a hold lasts; what
// the caller gets then is lent by the hold.
UniqueFd held_keep(const std::string& key, UniqueFd dir) {
    Held& h = held();
    if (key.empty() || !dir.valid() || h.holds.load(std::memory_order_acquire) == 0) return dir;
    std::lock_guard lock(h.mutex);
    // Another thread may have walked there meanwhile: its folder stays.
    if (h.holds.load(std::memory_order_relaxed) == 0 || h.by_path.contains(key)) return dir;
    const int fd = dir.release();
    h.by_path.emplace(key, fd);
    return UniqueFd::borrowed(fd);
}

// Walks `todo` from `dir` to the folder its names lead to. With `leaf`, the
// last name is not entered but handed back (followed first, when
// `follow_leaf` and it is a link this process may follow).
UniqueFd walk(UniqueFd dir, std::vector<std::string> todo, std::string* leaf, bool follow_leaf) {
    int links = 0;
    while (!todo.empty()) {
        if (!dir.valid()) return dir;
        std::string name = std::move(todo.back());
        todo.pop_back();
        if (name == ".") {
            if (todo.empty() && leaf) {
                errno = EINVAL;
                return UniqueFd();
            }
            continue;
        }
        const bool last = todo.empty() && leaf;
        struct stat st {};
        if (last) {
            if (name == ".." || !follow_leaf || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(st.st_mode) || !trusted_link(dir.get(), st)) {
                if (name == "..") {
                    errno = EINVAL;
                    return UniqueFd();
                }
                *leaf = std::move(name);
                return dir;
            }
        } else {
            UniqueFd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.valid()) {
                dir = std::move(next);
                continue;
            }
            // A link opened without following it is no folder; anything
            // else is the answer.
            if (errno != ENOTDIR && errno != ELOOP) return UniqueFd();
            if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return UniqueFd();
            if (!S_ISLNK(st.st_mode)) {
                errno = ENOTDIR;
                return UniqueFd();
            }
            if (!trusted_link(dir.get(), st)) {
                errno = EACCES;
                return UniqueFd();
            }
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return UniqueFd();
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlinkat(dir.get(), name.c_str(), target.data(), target.size());
        if (n < 0) return UniqueFd();
        target.resize(static_cast<size_t>(n));
        if (target.empty()) {
            errno = ENOENT;
            return UniqueFd();
        }
        push_names(target, todo);
        if (target.front() == '/') dir = open_start(true);
    }
    if (leaf) {
        // A path of no names ("/" or ""): no last name to hand back.
        errno = EINVAL;
        return UniqueFd();
    }
    return dir;
}

// The whole path in one step, where no link at all stands on it: the
// kernel refuses any link, so what it opens is what the walk would reach.
// Invalid where a link stands on the way (or the kernel cannot say), for
// the walk to decide.
UniqueFd open_without_links(const std::string& folder) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return UniqueFd(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how)));
#else
    return UniqueFd();
#endif
}

// The folder the names `names` (last first) lead to from the root or the
// working folder: held already, opened in one step where no link stands on
// the way, or walked to, and held from then on while a hold lasts.
UniqueFd open_names(bool absolute, std::vector<std::string> names) {
    const std::string key = held_key(absolute, names);
    if (UniqueFd dir = held_lookup(key); dir.valid()) return dir;
    std::string folder = absolute ? "/" : ".";
    for (size_t i = names.size(); i-- > 0;)
        folder += (folder.back() == '/' ? "" : "/") + names[i];
    UniqueFd dir = open_without_links(folder);
    if (!dir.valid()) dir = walk(open_start(absolute), std::move(names), nullptr, false);
    return held_keep(key, std::move(dir));
}

UniqueFd open_parent_of(const std::string& path, std::string& leaf, bool follow_leaf) {
    if (path.empty()) {
        errno = ENOENT;
        return UniqueFd();
    }
    const bool absolute = path.front() == '/';
    std::vector<std::string> todo;
    push_names(path, todo);
    // No last name to hand back ("/", "x/.", "x/.."): the walk says why.
    if (todo.empty() || todo.front() == "." || todo.front() == "..")
        return walk(open_start(absolute), std::move(todo), &leaf, follow_leaf);
    // todo holds the names last first: its front is the last name.
    UniqueFd dir = open_names(absolute, std::vector<std::string>(todo.begin() + 1, todo.end()));
    if (!dir.valid()) return dir;
    struct stat st {};
    if (follow_leaf && ::fstatat(dir.get(), todo.front().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode) && trusted_link(dir.get(), st))
        return walk(open_start(absolute), std::move(todo), &leaf, true);
    leaf = std::move(todo.front());
    return dir;
}

// Whether the access list of the folder `dir` lets a named account other
// than root and this process's user, or a named group other than root's,
// write in it (as far as its mask lets them).
bool list_lets_others_write(int dir) {
    const std::vector<AccessEntry> entries = access_entries(access_list_of(dir));
    uint16_t mask = 7;
    for (const AccessEntry& e : entries)
        if (e.tag == kAclMask) mask = e.perm;
    constexpr uint16_t kWrite = 2;
    for (const AccessEntry& e : entries) {
        if ((e.perm & mask & kWrite) == 0) continue;
        if (e.tag == kAclUser && e.id != 0 && e.id != ::geteuid()) return true;
        if (e.tag == kAclGroup && e.id != 0) return true;
    }
    return false;
}

} // namespace

std::string access_list_of(int fd) {
    std::string list(256, '\0');
    for (;;) {
        ssize_t n = ::fgetxattr(fd, kAccessList, list.data(), list.size());
        if (n < 0 && errno == EBADF) // a descriptor that only names the file
            n = ::getxattr(("/proc/self/fd/" + std::to_string(fd)).c_str(), kAccessList, list.data(), list.size());
        if (n >= 0) {
            list.resize(static_cast<size_t>(n));
            return list;
        }
        if (errno != ERANGE || list.size() > (1u << 20)) return {};
        list.resize(list.size() * 4);
    }
}

std::vector<AccessEntry> access_entries(const std::string& list) {
    std::vector<AccessEntry> entries;
    for (size_t at = 4; at + 8 <= list.size(); at += 8) {
        AccessEntry& e = entries.emplace_back();
        std::memcpy(&e.tag, list.data() + at, 2);
        std::memcpy(&e.perm, list.data() + at + 2, 2);
        std::memcpy(&e.id, list.data() + at + 4, 4);
    }
    return entries;
}

bool others_may_write(int dir, const struct stat& st) {
    // Named entries of an access list write at most what its mask, the
    // group bits, lets them.
    return (st.st_mode & S_IWOTH) != 0 ||
           ((st.st_mode & S_IWGRP) != 0 && (st.st_gid != 0 || list_lets_others_write(dir)));
}

namespace {

// What `find` tells of the folder `dir`, kept in `known` for as long as a
// hold keeps that descriptor.
bool known_of(std::unordered_map<int, bool> Held::*known, int dir, bool (*find)(int dir)) {
    Held& h = held();
    const bool holding = h.holds.load(std::memory_order_acquire) != 0;
    if (holding) {
        std::lock_guard lock(h.mutex);
        if (const auto at = (h.*known).find(dir); at != (h.*known).end()) return at->second;
    }
    const bool found = find(dir);
    if (holding) {
        std::lock_guard lock(h.mutex);
        // Only a descriptor the hold keeps open names the same folder until it ends.
        for (const auto& [path, fd] : h.by_path)
            if (fd == dir) {
                (h.*known).emplace(dir, found);
                break;
            }
    }
    return found;
}

} // namespace

bool shared_folder(int dir) {
    return known_of(&Held::shared, dir, [](int d) {
        struct stat st {};
        return ::fstat(d, &st) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid()) || others_may_write(d, st);
    });
}

bool passes_access_list(int dir) {
    return known_of(&Held::passes, dir, [](int d) {
        const std::string at = "/proc/self/fd/" + std::to_string(d);
        // Unknown counts as passing one: the new file is looked at then.
        const ssize_t size = ::getxattr(at.c_str(), kDefaultAccessList, nullptr, 0);
        return size > 0 || (size < 0 && errno != ENODATA && errno != ENOTSUP);
    });
}

bool trusted_link(int dir, const struct stat& link) {
    return (link.st_uid == 0 || link.st_uid == ::geteuid()) && !shared_folder(dir);
}

UniqueFd held_parent(const std::string& path, std::string& leaf) {
    if (path.empty() || path.front() != '/' || held().holds.load(std::memory_order_acquire) == 0) return UniqueFd();
    std::vector<std::string> todo;
    push_names(path, todo);
    if (todo.empty() || todo.front() == "." || todo.front() == "..") return UniqueFd();
    UniqueFd dir = held_lookup(held_key(true, std::vector<std::string>(todo.begin() + 1, todo.end())));
    if (dir.valid()) leaf = std::move(todo.front());
    return dir;
}

UniqueFd open_folder(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return UniqueFd();
    }
    std::vector<std::string> names;
    push_names(path, names);
    return open_names(path.front() == '/', std::move(names));
}

UniqueFd open_parent(const std::string& path, std::string& leaf) {
    return open_parent_of(path, leaf, false);
}

UniqueFd open_parent_following(const std::string& path, std::string& leaf) {
    return open_parent_of(path, leaf, true);
}

void forget_folder(const std::string& path) {
    Held& h = held();
    if (h.holds.load(std::memory_order_acquire) == 0) return;
    std::vector<std::string> names;
    if (!path.empty()) push_names(path, names);
    // A path that is no key may name any held folder: all go.
    const std::string key = path.empty() ? std::string() : held_key(path.front() == '/', names);
    std::lock_guard lock(h.mutex);
    for (auto it = h.by_path.begin(); it != h.by_path.end();) {
        const std::string& held_path = it->first;
        const bool below = key.empty() || key == "/" ||
                           (held_path.starts_with(key) && (held_path.size() == key.size() || held_path[key.size()] == '/'));
        if (below) {
            h.dropped.push_back(it->second);
            it = h.by_path.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace plat::detail

namespace plat {

FolderHold::FolderHold() {
    detail::held().holds.fetch_add(1, std::memory_order_acq_rel);
}

FolderHold::~FolderHold() {
    detail::Held& h = detail::held();
    std::lock_guard lock(h.mutex);
    if (h.holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (const auto& [path, fd] : h.by_path)
        ::close(fd);
    for (const int fd : h.dropped)
        ::close(fd);
    h.by_path.clear();
    h.dropped.clear();
    h.shared.clear();
    h.passes.clear();
}

void FolderHold::drop_all() {
    detail::forget_folder({});
}

} // namespace plat
