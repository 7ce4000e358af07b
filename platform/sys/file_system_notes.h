#pragma once
// What a file system lacks that the files layer needs, and what the layer
// does instead. Network and user-space file systems refuse some calls a
// local one takes (a rename that must not replace, locks); the files layer
// keeps the same guarantee another way where it can and refuses where it
// cannot. The program hears of each lack once per file system, so that
// whoever reads its log learns why a run goes the way it goes there.
#include <sys/types.h>

#include <functional>
#include <string>

namespace plat {

enum class FileSystemLack {
    // A rename that must not replace is refused: the new name is made as a
    // second name of the file, which never replaces one, and the old name
    // goes after it.
    RenameNoReplace,
    // That, and second names are refused too: the new name is looked for in
    // the held folder right before a plain rename.
    RenameNoReplaceNorLink,
    // That, in a folder other accounts may write in, where a name free at
    // the look may be taken before the rename: nothing is moved there.
    RenameNoReplaceShared,
    // Locks are refused: a file another program holds open there cannot be
    // told from a free one, and is taken as free.
    Locks,
};

struct FileSystemNote {
    FileSystemLack lack;
    std::string folder; // the first folder on that file system where it was met
};

using FileSystemNoteHandler = std::function<void(const FileSystemNote& note)>;

// Who hears of what a file system lacks (none: nobody). Each lack of each
// file system is told once in the process's life; the handler is called on
// the thread that met it, outside any lock of the files layer.
void set_file_system_note_handler(FileSystemNoteHandler handler);

namespace detail {

// Tells the handler of `lack` met in `folder` on the file system `device`,
// unless it was told of that already.
void note_file_system(FileSystemLack lack, dev_t device, const std::string& folder);

} // namespace detail

} // namespace plat
