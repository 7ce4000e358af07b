#pragma once
// Folders opened as descriptors, one name at a time, so that what a path
// names cannot be changed under an operation by another account: a link on
// the way is followed only when this process's own user or root made it
// (nobody else can make a link of theirs) and it lies in a folder no other
// account may change (where one could, it may have moved a root link of
// somewhere else in); any other link stops the walk. Every operation of files.h that writes, renames or removes works
// relative to the folder so opened, and never follows a link in the last
// name of its path.
//
// While a FolderHold lives (files.h), a folder of an absolute path is
// walked to once and kept: later operations in it get that very descriptor
// lent, so a folder renamed meanwhile is still the one the walk checked.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/unique_fd.h"

namespace plat::detail {

// A descriptor (O_PATH) of the folder `path` names (lent by the hold while
// one lives); invalid with errno set
// when a name on the way is missing (ENOENT), no folder (ENOTDIR), a link
// of another account (EACCES) or one of a loop of links (ELOOP).
UniqueFd open_folder(const std::string& path);

// The folder that holds the last name of `path`, opened as open_folder
// does, and that name in `leaf`; invalid (EINVAL) for a path without one.
UniqueFd open_parent(const std::string& path, std::string& leaf);

// The folder that holds the last name of the absolute `path` when a hold
// keeps it already, and that name in `leaf`; invalid otherwise (nothing is
// walked or opened): for a look at a file that costs less than the walk.
UniqueFd held_parent(const std::string& path, std::string& leaf);

// The same as open_parent, but a last name that is a link this process may
// follow (see above) is followed too: for files that are only read.
UniqueFd open_parent_following(const std::string& path, std::string& leaf);

// An access list as the kernel keeps it in the attribute kAccessList: a
// version, then entries of a tag, permission bits and an id.
inline constexpr const char* kAccessList = "system.posix_acl_access";
// The list a folder passes on to what is made in it.
inline constexpr const char* kDefaultAccessList = "system.posix_acl_default";
struct AccessEntry {
    uint16_t tag = 0;
    uint16_t perm = 0;
    uint32_t id = 0;
};
inline constexpr uint16_t kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10;

// The access list of the file or folder `fd` (any descriptor of it, O_PATH
// too); empty when it has none or it cannot be read.
std::string access_list_of(int fd);
std::vector<AccessEntry> access_entries(const std::string& list);

// True for the folder `dir` (any descriptor of it, O_PATH too; `st` its
// state) whose names an account other than root and this process's user
// may add, remove or rename: all may write in it, or a group other than
// root's (its members are not known to be only root and this user), or an
// account or group its access list names.
bool others_may_write(int dir, const struct stat& st);

// True for a folder (any descriptor of it, O_PATH too) that another account
// than root and this process's user owns or may write in: what stands in it
// is that account's to change.
bool shared_folder(int dir);

// True for a folder (any descriptor of it, O_PATH too) that gives the files
// made in it an access list of its own, or where that cannot be told.
bool passes_access_list(int dir);

// True for the link `link` (its lstat) in the folder `dir`, which this
// process may follow: its own user's or root's, in a folder that is not
// shared.
bool trusted_link(int dir, const struct stat& link);

// Lets go of the held folder `path` and of every held folder below it (of
// all of them for a path that is not absolute or passes "." or ".."): the
// client removed, renamed or replaced it, and its path is to be walked
// again. Descriptors already lent stay open until the hold ends.
void forget_folder(const std::string& path);

} // namespace plat::detail
