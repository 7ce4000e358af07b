#pragma once
// Files and folders as the designer and the client use them. Paths given
// here are native ("/" separated; see paths.h to convert Windows-style text).
//
// Whatever writes, renames or removes walks to the folder of its path one
// name at a time and works relative to it (see held_folder.h): a link on the
// way is followed only when this process's user or root made it, and the
// last name of a path is never followed when it is written, renamed,
// removed or given bits. So another account that owns a folder on the way
// cannot steer such an operation anywhere else with a link.
//
// Attributes are emulated on Linux:
//  - read-only: the owner has no write permission. delete_file and
//    copy_file onto such a file fail with AccessDenied, as the callers
//    expect; set_attributes without ReadOnly gives the write permission back.
//    Folders are never read-only (a folder without write permission would
//    refuse new files, which the original platform does not do).
//  - hidden, system, archive: kept in the extended attribute
//    "user.kl.attributes" of the file (a decimal number). A name that begins
//    with "." is always reported hidden as well. On a file system without
//    user extended attributes, setting them fails with AccessDenied.
//  - "file in use": another open file description holds an flock on the
//    file (see FileLock). Copying onto, deleting or renaming such a file gives
//    SharingViolation.
#include <sys/stat.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"
#include "platform/sys/file_time.h"
#include "platform/sys/unique_fd.h"

namespace plat {

// Attribute bits, with the values stored documents and INF files use.
namespace attr {
constexpr uint32_t ReadOnly = 0x01;
constexpr uint32_t Hidden = 0x02;
constexpr uint32_t System = 0x04;
constexpr uint32_t Directory = 0x10;
constexpr uint32_t Archive = 0x20;
constexpr uint32_t Normal = 0x80; // reported when no other bit is set
} // namespace attr

// --- tests ---------------------------------------------------------------
bool path_exists(const std::string& path); // file or folder
bool is_folder(const std::string& path);
bool is_file(const std::string& path); // anything that is not a folder
// The type and permission bits (st_mode) of what stands at `path`, a link
// itself rather than what it names; nullopt when nothing can be found there.
std::optional<uint32_t> entry_mode(const std::string& path);
// The state of what stands at a path, a last link not followed (as
// entry_mode): false where nothing is, or it could not be looked at.
bool entry_state(const std::string& path, struct stat& st);

// --- masks ---------------------------------------------------------------
// Folder-listing masks: "*" and "?" without regard to case; as on the
// original platform "*.*" matches every name, and a mask ending in ".*"
// also matches the name without any extension ("readme.*" matches "readme").
bool mask_match(std::string_view mask, std::string_view name);

// --- information ---------------------------------------------------------
std::optional<uint64_t> file_length(const std::string& path, SysError* err = nullptr);
std::optional<FileTime> file_modified(const std::string& path, SysError* err = nullptr);
SysError set_file_modified(const std::string& path, FileTime t);

// Attribute bits of a file or folder; nullopt when it cannot be read.
std::optional<uint32_t> get_attributes(const std::string& path, SysError* err = nullptr);
// Sets ReadOnly, Hidden, System and Archive as given (Directory and Normal
// are ignored). Clearing ReadOnly restores the owner's write permission.
SysError set_attributes(const std::string& path, uint32_t attributes);
// Clears ReadOnly where it is set and leaves the other attributes; Success
// when it was not set (or the file cannot be asked).
SysError clear_read_only(const std::string& path);

// True when another open file description holds an flock on the file.
bool file_in_use(const std::string& path);

// --- listing -------------------------------------------------------------
struct DirEntry {
    std::string name;        // the element only, never "." or ".."
    uint32_t attributes = 0; // as get_attributes
    uint64_t size = 0;       // 0 for folders
    FileTime modified;
    bool is_folder() const { return (attributes & attr::Directory) != 0; }
};

// Entries of `folder` whose names match `mask` ("*" for all), files and
// folders alike, sorted by name (byte order) so that results are stable.
// nullopt with the error when the folder cannot be read.
std::optional<std::vector<DirEntry>> list_folder(const std::string& folder, std::string_view mask = "*",
                                                 SysError* err = nullptr);

// The same for every entry, with only its name, whether it is a folder (a
// link is not) and whether its name hides it: what the folder's listing
// tells by itself, without a look at each entry.
std::optional<std::vector<DirEntry>> list_names(const std::string& folder, SysError* err = nullptr);

// --- changing ------------------------------------------------------------
// Copies bytes, then the modification time and the permission bits (with the
// owner and group, see CopyBits::Source), through a temporary file beside the
// target and a rename, so a failed copy never leaves half a target. With `overwrite` false an existing target
// gives FileExists. A read-only target gives AccessDenied, one in use SharingViolation; a missing source
// FileNotFound; a missing target folder PathNotFound.
SysError copy_file(const std::string& source, const std::string& target, bool overwrite = true);
// The same, but the source is read even while another process holds it
// locked: a backup of a file in use, which only its holder may change.
SysError copy_held_file(const std::string& source, const std::string& target, bool overwrite = true);

// Whose permission bits a copy takes, with the owner and group where the
// process may set them (as root; otherwise they are the process's own, and a
// set-user or set-group bit is dropped, as it would favour another user).
// The access list of the file whose bits are taken goes with them; where
// the new file cannot hold one, its bits are narrowed so that nobody gets
// more than the list gave.
enum class CopyBits {
    // The file copied: a saved copy, a file put back from one.
    Source,
    // The file the copy replaces, when there is one, else the source: new
    // bytes for an existing file, which stays as open to whom it was.
    Target,
    // The file copied, less its set-user and set-group bits: a backup, which
    // nobody is meant to run from where it lies.
    Backup,
};

// Which file stood at a path, told apart from any other put there since.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// What a replacement expects at its target, and what it gives the new file.
// With it, the target must still be the file the caller saved (or, without
// `was`, hold nothing) when the new file takes its name, else FileInvalid
// and nothing changes: a file another account put there since is never
// taken for the one that was checked. The new file takes the owner, group,
// bits and access list of `model`, the copy the caller saved, never of
// whatever the target's name leads to.
struct Replacing {
    std::optional<FileStamp> was;
    std::string model; // empty: the new file keeps its own
    // What the caller's own look found at a private source (a file of its
    // own that nothing else writes): a move takes it for the source's look
    // where no other account may change the source's folder.
    const struct stat* source_found = nullptr;
};

// Keeps a second name `saved` for the regular file at `path`, never
// following a link there, and tells which file that was. A second name is
// made where `link` allows it and the file has no set-user or set-group bit
// (which must not outlive its replacement through a name of the client's);
// otherwise, or across file systems, a copy with the file's own bits. An
// existing `saved` is replaced. A link or folder at `path` gives
// AccessDenied, a missing file FileNotFound.
// With `staged_temp` (a new name in the folder of `saved`), a copy that has
// to be made is left there unflushed and `*staged` set: the caller flushes
// it with others and renames it to `saved` (a second name needs neither).
// `found`, what the caller's own look found at `path`, spares the look at
// a second name where no other account may change the file's folder.
SysError save_file(const std::string& path, const std::string& saved, bool link, FileStamp* stamp = nullptr,
                   const std::string& staged_temp = {}, bool* staged = nullptr,
                   const struct stat* found = nullptr);

// A file in a folder another account may change (owns, or may write in) is
// not the product's to vouch for: whatever replaces, saves or puts back a
// file there never gives set-user or set-group bits, and the file found
// there keeps its own, as its other names may be anybody's program; only
// its name is replaced. True when the regular file at `path` has such bits
// that a replacement will therefore not carry over.
bool set_id_withheld(const std::string& path);

// True for a folder another account may change (owns, or may write in), or
// one that cannot be reached: no name the client makes there is its own.
bool shared_folder(const std::string& folder);

// Which file stands at `path` (a link itself, not what it names).
std::optional<FileStamp> stamp_of(const std::string& path);

// Adds the execute permission for everyone; a link is not followed.
SysError add_execute(const std::string& path);

// The same as copy_file (overwriting), through the temporary file
// `temp_path` beside the target, which the caller named before it exists:
// it is made new (an existing file of that name gives FileExists and stays
// untouched), so a caller that noted the name first can remove exactly that
// file after a crash. The bits are set on the temporary file, before it
// takes the target's name.
// With `over_readers`, a target another process holds locked is replaced
// all the same: the new file takes the name, the holder keeps reading the
// old one (a copy made at a start, to replace what was in use).
SysError copy_file_through(const std::string& source, const std::string& target, const std::string& temp_path,
                           bool read_held = false, CopyBits bits = CopyBits::Source,
                           const Replacing* replacing = nullptr, bool over_readers = false);

// The file whose owner, bits and access list a new file takes: the one at
// `path`, a regular file, only while it is still the file `was` names.
struct BitsModel {
    std::string path;
    FileStamp was;
};

// Copies `source` to the new file `temp_path` (an existing one gives
// FileExists and stays untouched) with its bytes, time and the bits `bits`
// names, or those of `bits_model` (FileInvalid, and nothing made, when it
// is no longer that file), as copy_file_through makes its temporary file,
// but neither flushes nor renames it: one of a group whose files are
// flushed together and then renamed into place (move_file with `made`).
// Everything the file gets it gets through the descriptor it was made
// with; `made` tells which file that is, for every later step by its name.
// `found`, what the caller's own look found at `source`, stands for it
// where no other account may change the source's folder.
SysError copy_file_staged(const std::string& source, const std::string& temp_path, FileStamp& made,
                          bool read_held = false, CopyBits bits = CopyBits::Source,
                          const BitsModel* bits_model = nullptr, const struct stat* found = nullptr);

// What stands at `path` in place of the file `made` that the process made
// there, in words for a log ("a symbolic link", "a FIFO", "a second name of
// another file (2 names)", ...); empty while the name still holds that
// file, with no other name.
std::string found_instead(const std::string& path, const FileStamp& made);

// Removes `path` only while it holds the file `made` (FileInvalid, and
// nothing removed, otherwise).
SysError remove_made(const std::string& path, const FileStamp& made);

// Removes the name `path` in a folder only the client may change, without
// looking at what it holds (a folder stays; a link goes, never followed).
SysError remove_name(const std::string& path);

// Gives the file at `path` the permission bits of `model` (and its owner and
// group, as CopyBits says), so that renaming it over `model` changes only the
// bytes. Success, and nothing changed, when `model` is not there or is no
// regular file (a link is not followed), or is not the file `expect` names.
SysError take_bits_of(const std::string& model, const std::string& path, const FileStamp* expect = nullptr);

// Renames or moves (across file systems: copy, then delete). With
// `replacing`, the target is checked and the moved file given its bits as
// copy_file_through does; the copy across file systems is the caller's to
// make alike. With
// `overwrite` false an existing target gives FileExists. `copy`, when given,
// makes the copy across file systems in place of copy_file: a caller that
// names every temporary file before it exists passes its own. A caller
// whose source is its own file, which nobody else opens, passes
// `source_private` and spares the look for another holder of it.
// With `made`, the source is a file the caller made (copy_file_staged) and
// gave its bits already: it moves only while its name still holds that
// file, else FileInvalid and nothing changes. Without it, a source in a
// folder another account may change is never given bits by its name.
using MoveCopy = std::function<SysError(const std::string& source, const std::string& target)>;
SysError move_file(const std::string& source, const std::string& target, bool overwrite = false,
                   const MoveCopy& copy = {}, bool source_private = false,
                   const Replacing* replacing = nullptr, const FileStamp* made = nullptr);

// Puts a folder's names (files made, renamed or removed in it) on the disk.
void sync_folder(const std::string& folder);

// Deletes one file (never a folder: AccessDenied). Read-only: AccessDenied;
// in use: SharingViolation; missing: FileNotFound. A link is removed itself.
// A set-user or set-group bit is taken off the file first, so that a name
// another account made for it elsewhere does not keep it.
SysError delete_file(const std::string& path);

// Deletes every file (not folder) in the folder of `pattern` whose name
// matches its last element ("/tmp/x/*.tmp"). `deleted` counts the files
// removed. The result is Success when every match was deleted (also when
// nothing matched), else the first error met; the other matches are still
// tried.
SysError delete_files(const std::string& pattern, int32_t* deleted = nullptr);

// Creates a folder; with `recursive` its missing parents too. An existing
// folder is Success; an existing file AlreadyExists.
SysError create_folder(const std::string& path, bool recursive = true);
// Removes an empty folder (DirNotEmpty otherwise).
SysError remove_folder(const std::string& path);
// Removes a folder with everything in it, read-only files included. Symbolic
// links are removed, never followed.
SysError remove_folder_tree(const std::string& path);
// Removes files (never folders; links themselves), several at once: freeing
// a file's blocks mostly waits on the disk. What cannot be removed stays.
void remove_files(const std::vector<std::string>& paths);

// --- whole files ---------------------------------------------------------
// Opens a file to read it, walked to as the writes are (a link followed
// only where held_folder.h allows, at the end of the path too): never as
// the process's controlling terminal and never waiting on a pipe, and only
// a regular file: anything else, a folder or a link not to be followed
// gives AccessDenied; a missing file FileNotFound, a missing folder on the
// way PathNotFound. The descriptor reads blocking, as files do.
SysError open_to_read(const std::string& path, detail::UniqueFd& fd);

// The whole content of a file, opened with open_to_read.
SysError read_whole_file(const std::string& path, std::string& bytes);
// The same of a file already open, from where it stands to its end.
SysError read_whole_fd(int fd, std::string& bytes);

// Writes the bytes to a temporary file in the target's folder, flushes it to
// disk and renames it over the target. On any failure the temporary file is
// removed and an existing target is left exactly as it was. A new file gets
// permission 0666 less the umask; an existing target keeps its permission and
// its hidden, system and archive bits. A read-only target or a folder gives
// AccessDenied. A symbolic link is written through: the file it names (made
// when missing) gets the bytes and the link stays; a loop of links gives
// BadPathname.
// `cause`, when given, receives the errno value behind a failure, for a
// message that names the system's own reason ("No space left on device");
// 0 on success.
SysError write_file_atomic(const std::string& path, std::string_view bytes, int* cause = nullptr);
// The same for content that is not at hand as bytes: `fill` writes it into
// the temporary file, named by its path and open as `fd`, and answers Success
// when it is complete. Whatever `fill` opens on the file it closes again
// before it returns; any other answer is the result, and the target stays.
// A failure of `fill` leaves `cause` 0: the fill knows its own reason.
using AtomicFill = std::function<SysError(const std::string& temp_path, int fd)>;
SysError write_file_atomic(const std::string& path, const AtomicFill& fill, int* cause = nullptr);
// The same through a temporary file the caller named, in the same folder as
// `path` (see copy_file_through).
SysError write_file_through(const std::string& path, const std::string& temp_path, std::string_view bytes,
                            int* cause = nullptr);
SysError write_file_through(const std::string& path, const std::string& temp_path, const AtomicFill& fill,
                            int* cause = nullptr);

// Writes every byte to an open descriptor, going on after interruptions and
// short writes: DiskFull when the disk is full, WriteFault for any other
// failure.
SysError write_all(int fd, const char* data, size_t size);
SysError write_all(int fd, std::string_view bytes);

// For a file written in a long stream that whoever takes it over flushes:
// once a few megabytes more than `started` are out (`written` in all), asks
// the disk to start on them without waiting, so that the flush finds little
// left to write, and moves `started` on.
void start_write_back(int fd, int64_t& started, int64_t written);

// Creates a new empty file "<prefix><unique>.tmp" in `folder` and returns
// its path (the file stays, as callers then fill and rename it).
std::optional<std::string> make_temp_file(const std::string& folder, std::string_view prefix,
                                          SysError* err = nullptr);

// Makes a new file for writing, `mode` (less the umask), under a free name:
// `prefix` and six letters and digits, relative to the folder `dir` (or to
// the working folder, AT_FDCWD, for a path). The name is made with O_EXCL,
// never through a link, and another is drawn while one is taken; the letters
// come from a generator each thread seeds once from the kernel, so that a
// name costs no call into the kernel. `name` receives the name made;
// invalid, with errno set, when none could be made.
detail::UniqueFd make_free_file(int dir, const std::string& prefix, mode_t mode, std::string& name);

// The folder for temporary files: $TMPDIR, else "/tmp".
std::string temp_folder();

// --- held folders --------------------------------------------------------
// While one lives, each folder the operations above walk to by an absolute
// path is walked to once and kept open, and every later operation in it
// works relative to that descriptor: an install that writes thousands of
// files in a few folders checks each folder once, and a folder another
// account renames meanwhile is still the one that was checked. What the
// process itself removes, renames or replaces through these operations is
// walked to again. Holds nest; the last to end closes what they held, and
// it ends only after every operation that ran under it (on any thread).
class FolderHold {
  public:
    FolderHold();
    ~FolderHold();
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

    // Walks to every folder again from here on: after something other than
    // these operations (a program the process ran, a module it loaded) may
    // have moved folders about.
    static void drop_all();
};

// --- locking -------------------------------------------------------------
// Holds an flock on a file for as long as the object lives; while it does,
// the file counts as in use for other open file descriptions.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens (with `create`, creates) the file and locks it, shared or
    // exclusive, without waiting. SharingViolation when another holds it.
    SysError lock(const std::string& path, bool exclusive = true, bool create = false);
    // The same, but waits for the other holders to let go. `path` may name a
    // folder: processes that rewrite files in one folder hold its lock to
    // serialise their read-modify-write cycles.
    SysError wait_lock(const std::string& path, bool exclusive = true);
    void unlock();
    bool locked() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

  private:
    SysError acquire(const std::string& path, bool exclusive, bool create, bool wait);

    int m_fd{-1};
};

} // namespace plat
