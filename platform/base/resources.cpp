#include "platform/base/resources.h"

#include <cerrno>
#include <sys/resource.h>

#include "platform/base/strings.h"

namespace plat {

std::string resource_failure_text(int sys_error) {
    switch (sys_error) {
    case EMFILE:
    case ENFILE: {
        std::string text = "Too many files are open: the system's limit of open files is reached";
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            text += strprintf(" (%llu for this program)", static_cast<unsigned long long>(files.rlim_cur));
        return text;
    }
    case ENOMEM:
    case ENOBUFS:
        return "There is not enough memory";
    case ENOSPC:
    case EDQUOT:
        return "There is no space left on the disk";
    default:
        return {};
    }
}

} // namespace plat
