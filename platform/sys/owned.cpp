#include "platform/sys/owned.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/base/strings.h"
#include "platform/sys/errors.h"
#include "platform/sys/files.h"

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
