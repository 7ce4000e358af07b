/*
 * Turns the system errors that mean the machine ran out of open files, memory or disk space into
 * one sentence for each kind, and any other error into an empty string. resource_failure_text adds
 * the program's current limit on open files.
 */
#include "platform/base/resources.h"

#include <cerrno>
#include <sys/resource.h>

#include "platform/base/strings.h"

namespace plat {

const char* resource_failure_words(int sys_error) {
    switch (sys_error) {
    case EMFILE:
    case ENFILE:
        return "Too many files are open: the system's limit of open files is reached";
    case ENOMEM:
    case ENOBUFS:
        return "There is not enough memory";
    case ENOSPC:
    case EDQUOT:
        return "There is no space left on the disk";
    default:
        return "";
    }
}

std::string resource_failure_text(int sys_error) {
    std::string text = resource_failure_words(sys_error);
    rlimit files{};
    // Only a finite soft limit is named: EMFILE with a limit of 1024 adds " (1024 for this
    // program)".
    if ((sys_error == EMFILE || sys_error == ENFILE) && getrlimit(RLIMIT_NOFILE, &files) == 0 &&
        files.rlim_cur != RLIM_INFINITY)
        text += strprintf(" (%llu for this program)", static_cast<unsigned long long>(files.rlim_cur));
    return text;
}

} // namespace plat
