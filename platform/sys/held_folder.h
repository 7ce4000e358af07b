#pragma once
// Folders opened as descriptors, one name at a time, so that what a path
// names cannot be changed under an operation by another account: a link on
// the way is followed only when this process's own user or root made it
// (nobody else can make a link of theirs), a link of anyone else stops the
// walk. Every operation of files.h that writes, renames or removes works
// relative to the folder so opened, and never follows a link in the last
// name of its path.
#include <string>

#include "platform/sys/unique_fd.h"

namespace plat::detail {

// A descriptor (O_PATH) of the folder `path` names; invalid with errno set
// when a name on the way is missing (ENOENT), no folder (ENOTDIR), a link
// of another account (EACCES) or one of a loop of links (ELOOP).
UniqueFd open_folder(const std::string& path);

// The folder that holds the last name of `path`, opened as open_folder
// does, and that name in `leaf`; invalid (EINVAL) for a path without one.
UniqueFd open_parent(const std::string& path, std::string& leaf);

// The same, but a last name that is a link this process may follow (see
// above) is followed too: for files that are only read.
UniqueFd open_parent_following(const std::string& path, std::string& leaf);

// True for a link this process may follow: its own user's, or root's.
bool trusted_link_owner(unsigned uid);

} // namespace plat::detail
