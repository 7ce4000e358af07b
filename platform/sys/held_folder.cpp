#include "platform/sys/held_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

UniqueFd open_parent_of(const std::string& path, std::string& leaf, bool follow_leaf) {
    if (path.empty()) {
        errno = ENOENT;
        return UniqueFd();
    }
    std::vector<std::string> todo;
    push_names(path, todo);
    if (!todo.empty() && todo.front() != "." && todo.front() != "..") {
        // todo holds the names last first: its front is the last name.
        std::string folder = path.front() == '/' ? "/" : ".";
        for (size_t i = todo.size(); i-- > 1;)
            folder += (folder.back() == '/' ? "" : "/") + todo[i];
        if (UniqueFd dir = open_without_links(folder); dir.valid()) {
            struct stat st {};
            if (!follow_leaf || ::fstatat(dir.get(), todo.front().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(st.st_mode) || !trusted_link(dir.get(), st)) {
                leaf = todo.front();
                return dir;
            }
        }
    }
    return walk(open_start(path.front() == '/'), std::move(todo), &leaf, follow_leaf);
}

} // namespace

bool others_may_write(const struct stat& st) {
    return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
}

bool shared_folder_stat(const struct stat& st) {
    return (st.st_uid != 0 && st.st_uid != ::geteuid()) || others_may_write(st);
}

bool shared_folder(int dir) {
    struct stat st {};
    return ::fstat(dir, &st) != 0 || shared_folder_stat(st);
}

bool trusted_link(int dir, const struct stat& link) {
    return (link.st_uid == 0 || link.st_uid == ::geteuid()) && !shared_folder(dir);
}

UniqueFd open_folder(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return UniqueFd();
    }
    if (UniqueFd dir = open_without_links(path); dir.valid()) return dir;
    std::vector<std::string> todo;
    push_names(path, todo);
    return walk(open_start(path.front() == '/'), std::move(todo), nullptr, false);
}

UniqueFd open_parent(const std::string& path, std::string& leaf) {
    return open_parent_of(path, leaf, false);
}

UniqueFd open_parent_following(const std::string& path, std::string& leaf) {
    return open_parent_of(path, leaf, true);
}

} // namespace plat::detail
