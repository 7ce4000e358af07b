#include "platform/sys/owned.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include "platform/base/strings.h"
#include "platform/sys/errors.h"
#include "platform/sys/files.h"
#include "platform/sys/held_folder.h"

namespace plat {

using detail::UniqueFd;

SysError make_folders(const std::string& path, mode_t mode, mode_t parents) {
    if (path.empty()) return SysError::InvalidParameter;
    std::vector<std::string> names;
    for (std::string& name : split(path, '/'))
        if (!name.empty() && name != ".") names.push_back(std::move(name));
    UniqueFd at(::open(path.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return sys_error_from_errno(errno);
    for (size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].c_str();
        // A folder that is there is taken as it is, also through a link the
        // machine's owner set up.
        UniqueFd next(::openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next.valid()) {
            if (errno != ENOENT) return errno == ENOTDIR ? SysError::AlreadyExists : sys_error_from_errno(errno);
            // Made closed: the mode it ends with is given below, through the
            // handle, so no umask widens or narrows it.
            const bool made = ::mkdirat(at.get(), name, 0700) == 0;
            if (!made && errno != EEXIST) return sys_error_from_errno(errno);
            next.reset(::openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0)));
            if (!next.valid()) return errno == ELOOP ? SysError::AccessDenied : sys_error_from_errno(errno);
            struct stat st {};
            if (made && (::fstat(next.get(), &st) != 0 || st.st_uid != ::geteuid()))
                return SysError::AccessDenied; // not the folder made here
            if (made && ::fchmod(next.get(), i + 1 == names.size() ? mode : parents) != 0)
                return sys_error_from_errno(errno);
        }
        at = std::move(next);
    }
    return SysError::Success;
}

namespace {

using detail::others_may_write;

bool owner_trusted(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

std::vector<std::string> path_names(const std::string& path) {
    std::vector<std::string> names;
    for (std::string& name : split(path, '/'))
        if (!name.empty() && name != ".") names.push_back(std::move(name));
    return names;
}

} // namespace

std::optional<UntrustedFolder> untrusted_folder_on_way(const std::string& own_from, const std::string& path) {
    struct Step {
        std::string name;
        bool own; // at or below own_from
    };
    const size_t own_depth = path_names(own_from).size();
    std::deque<Step> todo;
    for (std::string& name : path_names(path))
        todo.push_back({std::move(name), todo.size() + 1 >= own_depth});
    // Walked as the kernel walks a path, one name below the folder held,
    // so that each folder judged is the one the next name is looked up in.
    UniqueFd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat here {};
    if (!at.valid() || ::fstat(at.get(), &here) != 0) return std::nullopt;
    std::string shown; // the folder held, as walked ("" for "/")
    for (int links = 0; !todo.empty();) {
        const Step step = std::move(todo.front());
        todo.pop_front();
        if (step.name == "..") {
            // Back to a folder judged on the way down.
            UniqueFd up(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!up.valid() || ::fstat(up.get(), &here) != 0) return std::nullopt;
            at = std::move(up);
            shown.resize(shown.empty() ? 0 : shown.rfind('/'));
            continue;
        }
        const std::string where = shown + "/" + step.name;
        struct stat st {};
        // Missing (or no folder, which making it then fails on): nothing
        // of another account's lies further down.
        if (::fstatat(at.get(), step.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            if (!owner_trusted(st)) return UntrustedFolder{where, false};
            // In a folder others may write, only a sticky one keeps them
            // from putting a link of their own in its place.
            if (others_may_write(at.get(), here) && (here.st_mode & S_ISVTX) == 0)
                return UntrustedFolder{shown.empty() ? "/" : shown, true};
            if (++links > 40) return std::nullopt; // a loop, which making the folders fails on
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(at.get(), step.name.c_str(), target.data(), target.size());
            if (n <= 0) return std::nullopt;
            target.resize(static_cast<size_t>(n));
            const std::vector<std::string> names = path_names(target);
            // The link's last name stands where the link stood; the
            // folders on the way to it are above it.
            for (size_t k = names.size(); k-- > 0;)
                todo.push_front({names[k], k + 1 == names.size() && step.own});
            if (target.front() == '/') {
                at.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!at.valid() || ::fstat(at.get(), &here) != 0) return std::nullopt;
                shown.clear();
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return std::nullopt;
        UniqueFd next(::openat(at.get(), step.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Judged by the folder opened: one put in its place since is the
        // one looked at.
        if (!next.valid() || ::fstat(next.get(), &st) != 0) return std::nullopt;
        if (!owner_trusted(st)) return UntrustedFolder{where, false};
        if (step.own && others_may_write(next.get(), st)) return UntrustedFolder{where, true};
        at = std::move(next);
        here = st;
        shown = where;
    }
    return std::nullopt;
}

SysError open_own_file(const std::string& path, int flags, mode_t create_mode, UniqueFd& fd) {
    // Not blocked by a pipe put in its place; a plain file reads as ever.
    fd.reset(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, create_mode));
    if (!fd.valid()) {
        const int e = errno;
        if (e == ELOOP) return SysError::AccessDenied;
        return e == ENOENT ? SysError::FileNotFound : sys_error_from_errno(e);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        fd.reset();
        return SysError::AccessDenied;
    }
    // Back to blocking I/O for the file itself.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return SysError::Success;
}

SysError read_own_file(const std::string& path, std::string& bytes) {
    UniqueFd fd;
    if (SysError e = open_own_file(path, O_RDONLY, 0, fd); e != SysError::Success) return e;
    return read_whole_fd(fd.get(), bytes);
}

} // namespace plat
