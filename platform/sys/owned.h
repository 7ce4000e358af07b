#pragma once
// What this process makes and keeps for itself, beside other accounts that
// may reach the same folders: folders made with the modes asked for whatever
// the umask, and files used only when they are this user's own.
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/base/types.h"
#include "platform/sys/unique_fd.h"

namespace plat {

// Makes the folders of `path` that are missing: the path's own folder with
// `mode`, those above it with `parents`, exactly, whatever the umask. Each
// is made closed, opened as the folder just made (a link put in its place
// is not followed) and given its mode through that handle, below the handle
// of the folder above it. Folders that exist are left as they are.
SysError make_folders(const std::string& path, mode_t mode, mode_t parents = 0755);

// A folder another account could change, found on the way to one this
// process keeps its own things in.
struct UntrustedFolder {
    std::string path;
    // Its owner is root or this user, but others may write to it; else it
    // is another account's.
    bool open_to_others = false;
};

// The first folder on the way from "/" to `path` (a full path, `own_from`
// one of its folders) that another account could change: above `own_from`
// one that is neither root's nor this user's (a shared folder such as /tmp
// holds others' files beside ours, and that is all); from `own_from` down
// also one that others may write (all, or a group other than root's). A
// link is followed only when it is root's or this user's and lies where
// nobody else can put another in its place. The walk ends at the first
// folder that is not there yet: what the process makes there is its own.
std::optional<UntrustedFolder> untrusted_folder_on_way(const std::string& own_from, const std::string& path);

// Opens a plain file of this user's own (`flags` as open takes them; with
// O_CREAT a missing file is made with `create_mode`, a mode no umask
// widens). A link is never followed: it, a file of another user and
// anything but a plain file give AccessDenied; a missing one FileNotFound.
SysError open_own_file(const std::string& path, int flags, mode_t create_mode, detail::UniqueFd& fd);
// The whole content of a plain file of this user's own (see open_own_file).
SysError read_own_file(const std::string& path, std::string& bytes);

} // namespace plat
