#include "platform/sys/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/lanes.h"
#include "platform/base/strings.h"
#include "platform/sys/errors.h"
#include "platform/sys/file_system_notes.h"
#include "platform/sys/held_folder.h"
#include "platform/sys/paths.h"
#include "platform/sys/unique_fd.h"

namespace plat {

using detail::forget_folder;
using detail::open_folder;
using detail::open_parent;
using detail::UniqueFd;

namespace {

// Where the emulated hidden, system and archive bits live.
constexpr const char* kAttrXattr = "user.kl.attributes";
constexpr uint32_t kStoredBits = attr::Hidden | attr::System | attr::Archive;
// A file made new, for writing: never through a link, never one that is there.
constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

template <typename T> void set_err(SysError* err, T value) {
    if (err) *err = value;
}

bool is_read_only_mode(const struct stat& st) {
    return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR);
}

uint32_t stored_bits_fd(int fd) {
    char buf[16] = {};
    ssize_t n = fgetxattr(fd, kAttrXattr, buf, sizeof buf - 1);
    if (n <= 0) return 0;
    return static_cast<uint32_t>(std::strtoul(buf, nullptr, 10)) & kStoredBits;
}

// Gives a freshly written file the stored bits of the one it replaces.
void store_bits_fd(int fd, uint32_t bits) {
    if (bits == 0) return;
    std::string text = std::to_string(bits);
    ::fsetxattr(fd, kAttrXattr, text.data(), text.size(), 0);
}

uint32_t stored_bits(const std::string& path) {
    char buf[16] = {};
    ssize_t n = getxattr(path.c_str(), kAttrXattr, buf, sizeof buf - 1);
    if (n <= 0) return 0;
    return static_cast<uint32_t>(std::strtoul(buf, nullptr, 10)) & kStoredBits;
}

// A name that hides its file, as a leading dot does.
bool hiding_name(const std::string& name) {
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

uint32_t attributes_of(const std::string& name, const struct stat& st, uint32_t stored) {
    uint32_t a = stored;
    if (S_ISDIR(st.st_mode)) a |= attr::Directory;
    if (is_read_only_mode(st)) a |= attr::ReadOnly;
    if (hiding_name(name)) a |= attr::Hidden;
    return a == 0 ? attr::Normal : a;
}

FileTime mtime_of(const struct stat& st) {
    return file_time_from_timespec(st.st_mtim);
}

// The folder a path lies in, "." for a bare name.
std::string folder_of(const std::string& path) {
    std::string p = parent_path(path);
    return p.empty() ? std::string(".") : p;
}

// What `path` names, a last link followed as stat follows it: looked at in
// its folder while a hold keeps that folder (so that a look sees what the
// writes there will see, and the kernel walks one name, not the path), else
// by the path.
int stat_path(const std::string& path, struct stat& st, int flags = 0) {
    std::string leaf;
    if (UniqueFd dir = detail::held_parent(path, leaf); dir.valid())
        return ::fstatat(dir.get(), leaf.c_str(), &st, flags);
    return ::fstatat(AT_FDCWD, path.c_str(), &st, flags);
}

bool folder_exists(const std::string& path) {
    struct stat st {};
    return stat_path(path, st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is FileNotFound, but a missing folder on the way to it is
// PathNotFound, as callers tell the two apart.
SysError not_found_error(const std::string& path) {
    return folder_exists(folder_of(path)) ? SysError::FileNotFound : SysError::PathNotFound;
}

SysError errno_error(const std::string& path, int e) {
    if (e == ENOENT) return not_found_error(path);
    return sys_error_from_errno(e);
}

mode_t process_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

// A new temporary file in the folder `dir` (held) beside the name `leaf`,
// named so that listings by mask do not mistake it for the target:
// ".<name>.XXXXXX". A name the caller chose (`chosen`, a name in that
// folder) is made new instead, never opened when it exists.
UniqueFd make_sibling_temp_at(int dir, const std::string& leaf, std::string& temp_leaf,
                              const std::string& chosen = {}) {
    if (!chosen.empty()) {
        temp_leaf = chosen;
        return UniqueFd(::openat(dir, chosen.c_str(), kNewFile, 0600));
    }
    std::string name = leaf;
    if (name.size() > 200) name.resize(200);
    return make_free_file(dir, "." + name + ".", 0600, temp_leaf);
}

// The same for a target given by its path; `temp_path` receives the
// temporary file's path.
UniqueFd make_sibling_temp(const std::string& target, std::string& temp_path, const std::string& chosen = {}) {
    std::string leaf;
    UniqueFd dir = open_parent(chosen.empty() ? target : chosen, leaf);
    if (!dir.valid()) return UniqueFd();
    std::string temp_leaf;
    UniqueFd fd = make_sibling_temp_at(dir.get(), file_name(target), temp_leaf, chosen.empty() ? std::string() : leaf);
    temp_path = join_path(folder_of(chosen.empty() ? target : chosen), temp_leaf);
    return fd;
}

// What a failed write of the copy means to the caller: a full disk is told
// apart, as it is the one a person can do something about.
SysError copy_write_error(int e) {
    return e == ENOSPC || e == EDQUOT ? SysError::DiskFull : SysError::WriteFault;
}

// Whether copy_file_range cannot serve this pair of files at all (another
// file system, an old kernel, a file system without it), so that a buffer
// has to do: any other failure is the copy's own.
bool kernel_copy_unserved(int e) {
    return e == EXDEV || e == ENOSYS || e == EINVAL || e == EOPNOTSUPP || e == EBADF;
}

// Whether copy_file_range serves the copy between two file systems (source,
// target). A pair it refused as such once is not asked again for every
// file of an install.
class KernelCopy {
  public:
    KernelCopy(dev_t from, dev_t to) : m_pair(from, to) {
        std::lock_guard lock(mutex());
        m_usable = !refused().contains(m_pair);
    }
    bool usable() const { return m_usable; }
    // The kernel did not serve the pair (errno `e`): a buffer does the rest.
    void refuse(int e) {
        m_usable = false;
        if (e != EXDEV) return;
        std::lock_guard lock(mutex());
        refused().insert(m_pair);
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::set<std::pair<dev_t, dev_t>>& refused() {
        static std::set<std::pair<dev_t, dev_t>> pairs;
        return pairs;
    }
    std::pair<dev_t, dev_t> m_pair;
    bool m_usable = true;
};

// A buffer for a copy of `size` bytes at most, not filled in first.
std::unique_ptr<char[]> copy_buffer(size_t& size) {
    size = std::clamp<size_t>(size, 4096, size_t{1} << 20);
    return std::unique_ptr<char[]>(new char[size]);
}

// The whole stream of `from`, from where it stands to its end, appended to
// `to`: for what cannot tell its data from its holes.
SysError copy_stream(int from, int to, KernelCopy& kernel) {
    // The kernel copies between the files itself (or shares the blocks where
    // the file system can); a pair it cannot serve goes through a buffer.
    while (kernel.usable()) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
        if (n == 0) return SysError::Success;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == ENOSPC || errno == EDQUOT) return SysError::DiskFull;
        if (!kernel_copy_unserved(errno)) return SysError::ReadFault;
        kernel.refuse(errno);
    }
    size_t size = size_t{1} << 20;
    std::unique_ptr<char[]> buf = copy_buffer(size);
    for (;;) {
        ssize_t n = ::read(from, buf.get(), size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SysError::ReadFault;
        }
        if (n == 0) return SysError::Success;
        if (SysError e = write_all(to, buf.get(), static_cast<size_t>(n)); e != SysError::Success) return e;
    }
}

// The bytes [at, end) of `from` to the same place in `to`. `kernel` says
// whether copy_file_range still serves the pair; it is cleared for the
// extents after the first it cannot serve. A source that ends early (cut
// short while it is copied) ends the range there.
SysError copy_extent(int from, int to, off_t at, off_t end, KernelCopy& kernel) {
    while (at < end && kernel.usable()) {
        loff_t in = at;
        loff_t out = at;
        const ssize_t n = ::copy_file_range(
            from, &in, to, &out, static_cast<size_t>(std::min<off_t>(end - at, off_t{1} << 30)), 0);
        if (n == 0) return SysError::Success;
        if (n > 0) {
            at += n;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == ENOSPC || errno == EDQUOT) return SysError::DiskFull;
        if (!kernel_copy_unserved(errno)) return SysError::ReadFault;
        kernel.refuse(errno);
    }
    size_t size = static_cast<size_t>(std::min<off_t>(end - at, off_t{1} << 20));
    std::unique_ptr<char[]> buf;
    while (at < end) {
        if (!buf) buf = copy_buffer(size);
        const ssize_t n =
            ::pread(from, buf.get(), static_cast<size_t>(std::min<off_t>(end - at, off_t(size))), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SysError::ReadFault;
        }
        if (n == 0) return SysError::Success;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, buf.get() + done, static_cast<size_t>(n - done), at + done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return copy_write_error(errno);
            }
            done += w;
        }
        at += n;
    }
    return SysError::Success;
}

// Copies the file `from` into the new, empty file `to`. Only the data of a
// sparse file is copied and its holes stay holes, as `cp` keeps them: a
// backup of a file of 2 GiB that holds a few blocks takes a few blocks.
// Where the source cannot tell its holes from its data, all of it is
// copied. `st` is the state of `from`, `to_device` the file system of `to`.
SysError copy_bytes(int from, const struct stat& st, int to, dev_t to_device) {
    KernelCopy kernel(st.st_dev, to_device);
    // A file of no length may still read as data (what the kernel makes up
    // as it is read): it is read to its end.
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return copy_stream(from, to, kernel);
    const off_t size = st.st_size;
    // Blocks for all of its length: no hole to look for (most files).
    if (st.st_blocks * 512 >= size) return copy_extent(from, to, 0, size, kernel);
    off_t at = ::lseek(from, 0, SEEK_DATA);
    if (at < 0 && errno != ENXIO) return copy_stream(from, to, kernel); // no holes known here
    while (at >= 0 && at < size) {
        off_t hole = ::lseek(from, at, SEEK_HOLE);
        if (hole < 0) return SysError::ReadFault;
        hole = std::min(hole, size);
        if (SysError e = copy_extent(from, to, at, hole, kernel); e != SysError::Success) return e;
        if (hole >= size) break;
        at = ::lseek(from, hole, SEEK_DATA);
        if (at < 0 && errno != ENXIO) return SysError::ReadFault;
    }
    // ENXIO: nothing but hole from here to the end, which the length keeps.
    if (::ftruncate(to, size) != 0) return copy_write_error(errno);
    return SysError::Success;
}

} // namespace

void sync_folder(const std::string& folder) {
    UniqueFd held = open_folder(folder);
    if (!held.valid()) return;
    UniqueFd dir(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

namespace {

// The file a write to `path` lands in. A symbolic link is followed to the
// file it names, also when that file does not exist yet, so that writing
// through a link changes its target and the link stays a link. nullopt for a
// loop of links.
std::optional<std::string> write_target(const std::string& path) {
    std::filesystem::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return p.string();
        std::filesystem::path link = std::filesystem::read_symlink(p, ec);
        if (ec) return p.string();
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return std::nullopt;
}

// The permission bits an access list (as the kernel keeps it) grants at
// most through the owning group: its group entry within its mask. Named
// users and groups are not counted; they go with a list the new file
// cannot hold.
mode_t acl_group_bits(const std::string& acl, mode_t mode) {
    uint16_t group = (mode >> 3) & 7, mask = 7;
    for (const detail::AccessEntry& e : detail::access_entries(acl)) {
        if (e.tag == detail::kAclGroupObj) group = e.perm & 7;
        if (e.tag == detail::kAclMask) mask = e.perm & 7;
    }
    return (mode & ~mode_t{070}) | mode_t((group & mask) << 3);
}

// Gives an open file the owner and group of `model` where the process may,
// then its permission bits, and the access list of `model_fd` (when given)
// or none. A set-user or set-group bit whose owner or group could not
// follow is dropped: it would run the file as somebody else; `bits` Backup
// drops them always, and so does a file that lies (or is about to take its
// name) in a folder another account may change (`shared`): whatever such an
// account put at a name there is no model for what the process runs as.
// Where the file cannot hold the model's access list, its group bits are
// narrowed to what the list gave the owning group.
// `known` is the file's own state where the caller has just taken it;
// `bare`: the file was just made in a folder that passes it no access list.
// The errno value behind a failure, 0 on success.
int take_bits_fd(int fd, const struct stat& model, int model_fd, CopyBits bits, bool shared,
                 const struct stat* known = nullptr, bool bare = false) {
    struct stat own {};
    if (known)
        own = *known;
    else if (::fstat(fd, &own) != 0)
        return errno;
    mode_t mode = model.st_mode & 07777;
    if (bits == CopyBits::Backup || shared) mode &= ~mode_t{S_ISUID | S_ISGID};
    if (own.st_uid != model.st_uid || own.st_gid != model.st_gid) {
        if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
            if (errno != EPERM && errno != EINVAL) return errno;
            mode &= ~mode_t{S_ISUID};
            // The group alone may still be one of the process's own.
            if (own.st_gid != model.st_gid && ::fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0)
                mode &= ~mode_t{S_ISGID};
        }
        own.st_mode = ~mode_t{0}; // a change of owner may have taken set-id bits: set them again
    }
    const std::string acl = model_fd >= 0 ? detail::access_list_of(model_fd) : std::string();
    if (!acl.empty()) {
        if (::fchmod(fd, mode) != 0) return errno;
        own.st_mode = mode;
        if (::fsetxattr(fd, detail::kAccessList, acl.data(), acl.size(), 0) == 0) return 0;
        mode = acl_group_bits(acl, mode);
    } else if (!bare && ::fremovexattr(fd, detail::kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP) {
        // A list the new file inherited from its folder goes; the model had
        // none. A file system that refuses to remove what it does not keep
        // (some FUSE ones) has nothing to remove.
        const int e = errno;
        if (!detail::access_list_of(fd).empty()) return e;
    }
    // Removing a list leaves the bits as they were.
    if ((own.st_mode & 07777) == mode) return 0;
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Takes the set-user and set-group bits off the file `leaf` in `dir`, when
// it is still the file `expected` names; false when it is not, or they
// could not be taken.
bool clear_set_id_at(int dir, const std::string& leaf, const struct stat& expected) {
    UniqueFd fd(::openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_dev == expected.st_dev &&
           st.st_ino == expected.st_ino && ::fchmod(fd.get(), st.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) == 0;
}

// The same before a file is replaced or removed, when `expected` is a
// set-id file: it must not stay a set-id program under a name another
// account made for it. A link or anything else is left alone, and so is a
// file in a folder another account may change: it is not the product's to
// vouch for (its other names may be anybody's program), only its name goes.
void disarm_at(int dir, const std::string& leaf, const struct stat& expected) {
    if (!S_ISREG(expected.st_mode) || !(expected.st_mode & (S_ISUID | S_ISGID))) return;
    if (detail::shared_folder(dir)) return;
    clear_set_id_at(dir, leaf, expected);
}

// Tells the program once of what the file system of `fd` (a folder's or a
// file's descriptor) lacks, naming `folder`, or else the folder `fd` is as
// the kernel names it.
void note_lack(FileSystemLack lack, int fd, std::string folder = {}) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    if (folder.empty()) {
        folder.resize(4096);
        const ssize_t n =
            ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), folder.data(), folder.size());
        folder.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    detail::note_file_system(lack, st.st_dev, folder);
}

// Whether a lock was refused because the file system takes none (NFS
// without its lock service, some FUSE ones), not because another holds it.
bool locks_refused(int e) {
    return e == ENOLCK || e == EOPNOTSUPP || e == ENOSYS || e == EINVAL;
}

// Whether another open file description holds a lock on the file open as
// `fd` (in the folder `dir`).
bool locked_elsewhere(int fd, int dir) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        // Where nobody can lock, nobody holds a lock either. (NFS, which
        // locks ranges in their place, takes no exclusive lock on a file
        // open only to read: EBADF.)
        if (locks_refused(e) || e == EBADF) note_lack(FileSystemLack::Locks, dir);
        return e == EWOULDBLOCK;
    }
    return false; // the lock goes with the descriptor
}

bool in_use_at(int dir, const std::string& leaf) {
    UniqueFd fd(::openat(dir, leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    return fd.valid() && locked_elsewhere(fd.get(), dir);
}

// Whether what stands at `leaf` of `dir` (`st`, or nothing when `exists` is
// false) is what a replacement expects.
bool as_expected(const Replacing* replacing, bool exists, const struct stat& st) {
    if (!replacing) return true;
    if (!replacing->was) return !exists;
    return exists && S_ISREG(st.st_mode) && st.st_dev == replacing->was->device &&
           st.st_ino == replacing->was->inode;
}

// Whether `leaf` in `dir` still holds the file the process made there
// (`made`): a regular file with that one name. In a folder another account
// may write in, that account may have swapped the name for a file of its
// own, a link or a second name of somebody else's file; only the very file
// made is renamed, removed or given anything by its name.
bool holds_made(int dir, const char* leaf, const FileStamp& made, struct stat* found = nullptr) {
    struct stat st {};
    struct stat& at = found ? *found : st;
    if (::fstatat(dir, leaf, &at, AT_SYMLINK_NOFOLLOW) != 0) {
        at = {};
        return false;
    }
    return S_ISREG(at.st_mode) && at.st_nlink == 1 && static_cast<uint64_t>(at.st_dev) == made.device &&
           static_cast<uint64_t>(at.st_ino) == made.inode;
}

// What a caller's own look found at a name in the folder `dir` (`found`),
// when it stands for the process's look there: a regular file, in a folder
// only root and the process's user may change. Null otherwise.
const struct stat* caller_look(const struct stat* found, int dir) {
    return found && S_ISREG(found->st_mode) && !detail::shared_folder(dir) ? found : nullptr;
}

FileStamp stamp_of_stat(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Removes `leaf` from `dir` only while it holds the file made there.
void unlink_made(int dir, const std::string& leaf, const FileStamp& made) {
    if (holds_made(dir, leaf.c_str(), made)) ::unlinkat(dir, leaf.c_str(), 0);
}

// Checks shared by everything that replaces or removes an existing file.
SysError check_replaceable(int dir, const std::string& leaf, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return SysError::AccessDenied;
    if (!S_ISLNK(st.st_mode) && is_read_only_mode(st)) return SysError::AccessDenied;
    if (in_use_at(dir, leaf)) return SysError::SharingViolation;
    return SysError::Success;
}

// The error for a path whose folder could not be walked to (errno).
SysError walk_error(const std::string& path, int e) {
    if (e == ENOENT) return SysError::PathNotFound;
    return e == EINVAL ? SysError::InvalidParameter : sys_error_from_errno(e);
}

} // namespace

SysError write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == ENOSPC ? SysError::DiskFull : SysError::WriteFault;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return SysError::Success;
}

SysError write_all(int fd, std::string_view bytes) {
    return write_all(fd, bytes.data(), bytes.size());
}

void start_write_back(int fd, int64_t& started, int64_t written) {
    constexpr int64_t kWriteBack = 8 * 1024 * 1024;
    if (written - started < kWriteBack) return;
    ::sync_file_range(fd, static_cast<off_t>(started), static_cast<off_t>(written - started),
                      SYNC_FILE_RANGE_WRITE);
    started = written;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat_path(path, st) == 0;
}

std::optional<uint32_t> entry_mode(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat_path(path, st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return static_cast<uint32_t>(st.st_mode);
}

bool entry_state(const std::string& path, struct stat& st) {
    return !path.empty() && stat_path(path, st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool is_folder(const std::string& path) {
    return !path.empty() && folder_exists(path);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat_path(path, st) == 0 && !S_ISDIR(st.st_mode);
}

bool mask_match(std::string_view mask, std::string_view name) {
    if (mask.empty() || mask == "*" || mask == "*.*") return true;
    if (wildcard_match(mask, name)) return true;
    return mask.size() > 2 && mask.substr(mask.size() - 2) == ".*" &&
           wildcard_match(mask.substr(0, mask.size() - 2), name);
}

std::optional<uint64_t> file_length(const std::string& path, SysError* err) {
    struct stat st {};
    if (stat_path(path, st) != 0) {
        set_err(err, errno_error(path, errno));
        return std::nullopt;
    }
    set_err(err, SysError::Success);
    return S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
}

std::optional<FileTime> file_modified(const std::string& path, SysError* err) {
    struct stat st {};
    if (stat_path(path, st) != 0) {
        set_err(err, errno_error(path, errno));
        return std::nullopt;
    }
    set_err(err, SysError::Success);
    return mtime_of(st);
}

SysError set_file_modified(const std::string& path, FileTime t) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timespec_from_file_time(t);
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return walk_error(path, errno);
    if (::utimensat(dir.get(), leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno_error(path, errno);
    return SysError::Success;
}

std::optional<uint32_t> get_attributes(const std::string& path, SysError* err) {
    struct stat st {};
    if (path.empty() || stat_path(path, st) != 0) {
        set_err(err, path.empty() ? SysError::InvalidParameter : errno_error(path, errno));
        return std::nullopt;
    }
    set_err(err, SysError::Success);
    return attributes_of(file_name(native_path(path)), st, stored_bits(path));
}

SysError set_attributes(const std::string& path, uint32_t attributes) {
    if (path.empty()) return SysError::InvalidParameter;
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return walk_error(path, errno);
    // Opened without following a link: the bits go to this file alone.
    UniqueFd fd(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return errno_error(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno_error(path, errno);
    const bool dir_entry = S_ISDIR(st.st_mode);
    const mode_t writable = st.st_mode | S_IWUSR;
    SysError result = SysError::Success;
    const uint32_t stored = attributes & kStoredBits;
    if (stored != 0) {
        std::string text = std::to_string(stored);
        if (::fsetxattr(fd.get(), kAttrXattr, text.data(), text.size(), 0) != 0)
            result = errno == ENOTSUP ? SysError::AccessDenied : sys_error_from_errno(errno);
    } else if (::fremovexattr(fd.get(), kAttrXattr) != 0 && errno != ENODATA && errno != ENOTSUP) {
        result = sys_error_from_errno(errno);
    }
    if (!dir_entry) {
        mode_t mode =
            (attributes & attr::ReadOnly) ? (writable & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : writable;
        if (::fchmod(fd.get(), mode & 07777) != 0 && result == SysError::Success)
            result = errno_error(path, errno);
    }
    return result;
}

SysError clear_read_only(const std::string& path) {
    const std::optional<uint32_t> attributes = get_attributes(path);
    if (!attributes || !(*attributes & attr::ReadOnly)) return SysError::Success;
    return set_attributes(path, *attributes & ~attr::ReadOnly);
}

bool file_in_use(const std::string& path) {
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    return dir.valid() && in_use_at(dir.get(), leaf);
}

namespace {

// Calls `each` with the folder's descriptor and every entry of `folder` but
// "." and "..", then sorts what it gathered by name (byte order), so that
// results are stable.
std::optional<std::vector<DirEntry>> gather_entries(
    const std::string& folder, SysError* err,
    const std::function<void(int fd, const dirent& d, std::vector<DirEntry>& out)>& each) {
    UniqueFd dfd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dfd.valid()) {
        int e = errno;
        set_err(err, e == ENOENT || e == ENOTDIR ? SysError::PathNotFound : sys_error_from_errno(e));
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(dfd.get());
    if (!dir) {
        set_err(err, sys_error_from_errno(errno));
        return std::nullopt;
    }
    const int fd = dfd.release(); // now owned by `dir`
    std::vector<DirEntry> out;
    while (dirent* d = ::readdir(dir)) {
        if (std::string_view(d->d_name) == "." || std::string_view(d->d_name) == "..") continue;
        each(fd, *d, out);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    set_err(err, SysError::Success);
    return out;
}

} // namespace

std::optional<std::vector<DirEntry>> list_folder(const std::string& folder, std::string_view mask,
                                                 SysError* err) {
    return gather_entries(folder, err, [&](int fd, const dirent& d, std::vector<DirEntry>& out) {
        std::string name = d.d_name;
        if (!mask_match(mask, name)) return;
        struct stat st {};
        if (::fstatat(fd, d.d_name, &st, 0) != 0 && ::fstatat(fd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return; // vanished while listing
        DirEntry e;
        e.attributes = attributes_of(name, st, stored_bits(join_path(folder, name)));
        e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        e.modified = mtime_of(st);
        e.name = std::move(name);
        out.push_back(std::move(e));
    });
}

std::optional<std::vector<DirEntry>> list_names(const std::string& folder, SysError* err) {
    return gather_entries(folder, err, [](int fd, const dirent& d, std::vector<DirEntry>& out) {
        struct stat st {};
        if (d.d_type != DT_UNKNOWN)
            st.st_mode = d.d_type == DT_DIR ? S_IFDIR : d.d_type == DT_LNK ? S_IFLNK : S_IFREG;
        else if (::fstatat(fd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return; // vanished while listing
        DirEntry e;
        e.name = d.d_name;
        e.attributes = (S_ISDIR(st.st_mode) ? attr::Directory : 0u) | (hiding_name(e.name) ? attr::Hidden : 0u);
        out.push_back(std::move(e));
    });
}

namespace {

// The regular file whose bits a new file takes, opened without following a
// link (`st` its state); invalid for anything else. `shared` tells that it
// lies in a folder another account may change.
UniqueFd open_model(const std::string& path, struct stat& st, bool* shared = nullptr) {
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (shared) *shared = !dir.valid() || detail::shared_folder(dir.get());
    UniqueFd fd(dir.valid() ? ::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                            : -1);
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
    return fd;
}

// Copies the open file `in` (`sst`) to `target` through a temporary file in
// the target's folder, held for the whole copy, and a rename.
// With `staged`, the copy stays under `chosen_temp`, unflushed: the caller
// flushes it with others and gives it its name later.
// With `bits_model`, the copy takes the bits of that file instead (when it
// is still the file named there); `made` receives which file was made.
SysError copy_open_file(int in, const struct stat& sst, const std::string& target, bool overwrite,
                        const std::string& chosen_temp, CopyBits bits, const Replacing* replacing,
                        bool over_readers = false, bool staged = false, const BitsModel* bits_model = nullptr,
                        FileStamp* made = nullptr) {
    std::string leaf;
    UniqueFd dir = open_parent(target, leaf);
    if (!dir.valid()) return walk_error(target, errno);
    struct stat tst {};
    const struct stat* model = &sst;
    int model_fd = in;
    // A staged copy is made at its own new name, which the file's making
    // tells is free.
    const bool exists = !staged && ::fstatat(dir.get(), leaf.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0;
    if (!staged && !exists && errno != ENOENT) return errno_error(target, errno);
    if (!as_expected(replacing, exists, tst)) return SysError::FileInvalid;
    if (exists) {
        if (!overwrite) return SysError::FileExists;
        if (tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino)
            return SysError::SharingViolation; // a file cannot replace itself
        if (SysError e = check_replaceable(dir.get(), leaf, tst);
            e != SysError::Success && !(over_readers && e == SysError::SharingViolation))
            return e;
        // A link is never a model: what it names is not the file replaced.
        // Nor is a file with another name elsewhere, which anyone could
        // have made for a file of theirs.
        if (bits == CopyBits::Target && S_ISREG(tst.st_mode) && tst.st_nlink == 1) {
            model = &tst;
            model_fd = -1;
        }
    }
    UniqueFd model_file;
    struct stat mst {};
    if (bits_model) {
        model_file = open_model(bits_model->path, mst);
        if (!model_file.valid() || stamp_of_stat(mst) != bits_model->was) return SysError::FileInvalid;
        model = &mst;
        model_fd = model_file.get();
    } else if (replacing && !replacing->model.empty()) {
        model_file = open_model(replacing->model, mst);
        if (!model_file.valid()) return SysError::FileInvalid;
        model = &mst;
        model_fd = model_file.get();
    } else if (model == &tst) {
        // The bits of the file replaced, with its access list.
        model_file.reset(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat now {};
        if (model_file.valid() && ::fstat(model_file.get(), &now) == 0 && now.st_dev == tst.st_dev &&
            now.st_ino == tst.st_ino)
            model_fd = model_file.get();
    }

    std::string chosen_leaf;
    if (!chosen_temp.empty()) {
        if (folder_of(chosen_temp) != folder_of(target)) return SysError::InvalidParameter;
        chosen_leaf = file_name(chosen_temp);
    }
    std::string temp;
    UniqueFd out = make_sibling_temp_at(dir.get(), leaf, temp, chosen_leaf);
    if (!out.valid()) return errno == EEXIST ? SysError::FileExists : sys_error_from_errno(errno);
    // Everything the new file gets, it gets through this descriptor: its
    // name may be another account's to swap from now on.
    struct stat ost {};
    if (::fstat(out.get(), &ost) != 0) {
        const int failed = errno;
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return sys_error_from_errno(failed);
    }
    const FileStamp own = stamp_of_stat(ost);
    if (made) *made = own;
    SysError e = copy_bytes(in, sst, out.get(), ost.st_dev);
    if (e == SysError::Success) {
        timespec times[2] = {sst.st_atim, sst.st_mtim};
        store_bits_fd(out.get(), stored_bits_fd(in));
        if (const int failed =
                take_bits_fd(out.get(), *model, model_fd, bits, detail::shared_folder(dir.get()), &ost,
                             !detail::passes_access_list(dir.get()));
            failed != 0)
            e = sys_error_from_errno(failed);
        else if (::futimens(out.get(), times) != 0 || (!staged && ::fsync(out.get()) != 0))
            e = sys_error_from_errno(errno);
    }
    if (staged) {
        if (e != SysError::Success) unlink_made(dir.get(), temp, own);
        return e;
    }
    // Checked again right before the new file takes the name: the copy
    // may have taken a while.
    struct stat again {};
    const bool still = ::fstatat(dir.get(), leaf.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0;
    if (e == SysError::Success && !as_expected(replacing, still, again)) e = SysError::FileInvalid;
    // Only the file made takes the target's name.
    if (e == SysError::Success && !holds_made(dir.get(), temp.c_str(), own)) e = SysError::FileInvalid;
    if (e == SysError::Success && still) disarm_at(dir.get(), leaf, again);
    if (e == SysError::Success && ::renameat(dir.get(), temp.c_str(), dir.get(), leaf.c_str()) != 0)
        e = sys_error_from_errno(errno);
    if (e != SysError::Success) {
        unlink_made(dir.get(), temp, own);
        return e;
    }
    // A link replaced no longer leads to the folder it may have led to.
    if (still && S_ISLNK(again.st_mode)) forget_folder(target);
    return SysError::Success;
}

} // namespace

// Opens a file to be read: a link this process may follow is followed.
static UniqueFd open_source(const std::string& source, int flags) {
    flags |= O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    std::string leaf;
    // Mostly a file, opened as it is; a link is followed as the walk may.
    UniqueFd fd;
    int failed = 0;
    if (UniqueFd dir = detail::open_parent(source, leaf); dir.valid()) {
        fd.reset(::openat(dir.get(), leaf.c_str(), flags));
        failed = fd.valid() ? 0 : errno;
    }
    if (fd.valid() || (failed != 0 && failed != ELOOP)) {
        errno = failed;
        return fd;
    }
    UniqueFd dir = detail::open_parent_following(source, leaf);
    if (!dir.valid()) return dir;
    return UniqueFd(::openat(dir.get(), leaf.c_str(), flags));
}

namespace {

SysError copy_file_from(const std::string& source, const std::string& target, bool overwrite, bool read_held,
                        const std::string& chosen_temp = {}, CopyBits bits = CopyBits::Source,
                        const Replacing* replacing = nullptr, bool over_readers = false, bool staged = false,
                        const BitsModel* bits_model = nullptr, FileStamp* made = nullptr,
                        const struct stat* found = nullptr) {
    if (source.empty() || target.empty()) return SysError::InvalidParameter;
    UniqueFd in;
    struct stat sst {};
    if (found) {
        // The file the caller looked at is the file its name opens.
        std::string leaf;
        UniqueFd dir = detail::open_parent(source, leaf);
        if (const struct stat* looked = dir.valid() ? caller_look(found, dir.get()) : nullptr) {
            in.reset(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
            if (in.valid()) sst = *looked;
        }
    }
    if (!in.valid()) {
        in = open_source(source, O_RDONLY | O_NONBLOCK);
        if (!in.valid()) return errno == ELOOP ? SysError::AccessDenied : errno_error(source, errno);
        if (::fstat(in.get(), &sst) != 0) return sys_error_from_errno(errno);
    }
    // Only a regular file's bytes are copied: never a terminal's, a pipe's
    // or a device's.
    if (!S_ISREG(sst.st_mode)) return SysError::AccessDenied;
    // A source held exclusively by another process is being written: its
    // bytes are not to be trusted, as the original platform refuses it too.
    if (!read_held && ::flock(in.get(), LOCK_SH | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EWOULDBLOCK) return SysError::SharingViolation;
        if (!locks_refused(e)) return sys_error_from_errno(e);
        // Where nobody can lock, nobody holds the file to write it either.
        note_lack(FileSystemLack::Locks, in.get(), folder_of(source));
    }
    return copy_open_file(in.get(), sst, target, overwrite, chosen_temp, bits, replacing, over_readers,
                          staged, bits_model, made);
}

} // namespace

SysError copy_file(const std::string& source, const std::string& target, bool overwrite) {
    return copy_file_from(source, target, overwrite, false);
}

SysError copy_held_file(const std::string& source, const std::string& target, bool overwrite) {
    return copy_file_from(source, target, overwrite, true);
}

SysError copy_file_through(const std::string& source, const std::string& target, const std::string& temp_path,
                           bool read_held, CopyBits bits, const Replacing* replacing, bool over_readers) {
    if (temp_path.empty()) return SysError::InvalidParameter;
    return copy_file_from(source, target, true, read_held, temp_path, bits, replacing, over_readers);
}

SysError copy_file_staged(const std::string& source, const std::string& temp_path, FileStamp& made,
                          bool read_held, CopyBits bits, const BitsModel* bits_model, const struct stat* found) {
    if (temp_path.empty()) return SysError::InvalidParameter;
    return copy_file_from(source, temp_path, false, read_held, temp_path, bits, nullptr, false, true,
                          bits_model, &made, found);
}

std::string found_instead(const std::string& path, const FileStamp& made) {
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    struct stat st {};
    if (!dir.valid()) return "no folder it can be reached through";
    if (holds_made(dir.get(), leaf.c_str(), made, &st)) return {};
    if (st.st_mode == 0) return "nothing";
    switch (st.st_mode & S_IFMT) {
    case S_IFLNK:
        return "a symbolic link";
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    default:
        break;
    }
    const bool same = stamp_of_stat(st) == made;
    if (st.st_nlink > 1)
        return same ? "the file it made with a second name elsewhere"
                    : "a second name of another file (" + std::to_string(st.st_nlink) + " names)";
    return "another file, of user " + std::to_string(st.st_uid);
}

SysError remove_made(const std::string& path, const FileStamp& made) {
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return walk_error(path, errno);
    if (!holds_made(dir.get(), leaf.c_str(), made)) return SysError::FileInvalid;
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0) return errno_error(path, errno);
    return SysError::Success;
}

SysError remove_name(const std::string& path) {
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return walk_error(path, errno);
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0) return errno_error(path, errno);
    return SysError::Success;
}

SysError take_bits_of(const std::string& model, const std::string& path, const FileStamp* expect) {
    if (model.empty() || path.empty()) return SysError::InvalidParameter;
    struct stat mst {};
    bool model_shared = false;
    UniqueFd mfd = open_model(model, mst, &model_shared);
    if (!mfd.valid()) return SysError::Success;
    if (expect && (mst.st_dev != expect->device || mst.st_ino != expect->inode)) return SysError::Success;
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return walk_error(path, errno);
    UniqueFd fd(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!fd.valid()) return errno_error(path, errno);
    if (const int failed = take_bits_fd(fd.get(), mst, mfd.get(), CopyBits::Source,
                                        model_shared || detail::shared_folder(dir.get()));
        failed != 0)
        return sys_error_from_errno(failed);
    return SysError::Success;
}

namespace {

// Whether a rename was refused for its flags alone: NFS takes none, and
// many FUSE file systems none that they do not know.
bool rename_flags_refused(int e) {
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// Whether a second name was refused by the file system rather than for the
// file (a missing one, a name taken).
bool links_refused(int e) {
    return e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK;
}

// Gives `from` in `from_dir` (`st` its state) the name `to` in `to_dir`,
// which no file may have, where the file system refuses a rename that must
// not replace. A second name never replaces one: it is made first, and the
// old name goes after it (a kill between leaves both names of one file,
// which is all a copy across file systems leaves too). Where second names
// are refused as well (and for a folder, which has none), the name is looked
// for right before a plain rename: only in a folder where nobody but root
// and this user can take it in between, so never in one another account
// may write in. `folder` names `to_dir` in the note. 0 or an errno value.
int rename_without_replacing(int from_dir, const std::string& from, const struct stat& st, int to_dir,
                             const std::string& to, const std::string& folder) {
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
            if (::unlinkat(from_dir, from.c_str(), 0) != 0) {
                const int e = errno;
                ::unlinkat(to_dir, to.c_str(), 0);
                return e;
            }
            note_lack(FileSystemLack::RenameNoReplace, to_dir, folder);
            return 0;
        }
        const int e = errno;
        if (e == EEXIST) note_lack(FileSystemLack::RenameNoReplace, to_dir, folder);
        if (!links_refused(e)) return e;
    }
    if (detail::shared_folder(to_dir)) {
        note_lack(FileSystemLack::RenameNoReplaceShared, to_dir, folder);
        return EACCES;
    }
    struct stat there {};
    if (::fstatat(to_dir, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return errno;
    note_lack(FileSystemLack::RenameNoReplaceNorLink, to_dir, folder);
    return 0;
}

} // namespace

SysError move_file(const std::string& source, const std::string& target, bool overwrite, const MoveCopy& copy,
                   bool source_private, const Replacing* replacing, const FileStamp* made) {
    if (source.empty() || target.empty()) return SysError::InvalidParameter;
    std::string sleaf, tleaf;
    UniqueFd sdir = open_parent(source, sleaf);
    if (!sdir.valid()) return walk_error(source, errno);
    constexpr int kLook = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    // A private file that is to take the bits of the file saved from the
    // target is opened at once: what it is, and what is given them, is
    // that one descriptor. The target is opened likewise: while it is still
    // the file saved, it is the model, and its descriptor also tells
    // whether another process holds it.
    const bool modelled = replacing && replacing->was && !replacing->model.empty() && !made;
    struct stat sst {};
    UniqueFd sfd;
    if (modelled && source_private) {
        sfd.reset(::openat(sdir.get(), sleaf.c_str(), kLook));
        if (const struct stat* looked = caller_look(replacing->source_found, sdir.get()); sfd.valid() && looked)
            sst = *looked;
        else if (sfd.valid() && ::fstat(sfd.get(), &sst) != 0)
            sfd.reset();
    }
    // A file the process made in a folder only root and its user may change
    // is the one its stamp names; where another account may have swapped
    // it, it is looked at, here and once more right before the rename.
    const bool source_shared = made && detail::shared_folder(sdir.get());
    if (!sfd.valid()) {
        if (made && !source_shared) {
            sst.st_mode = S_IFREG;
            sst.st_nlink = 1;
            sst.st_dev = static_cast<dev_t>(made->device);
            sst.st_ino = static_cast<ino_t>(made->inode);
        } else if (made) {
            if (!holds_made(sdir.get(), sleaf.c_str(), *made, &sst)) return SysError::FileInvalid;
        } else if (::fstatat(sdir.get(), sleaf.c_str(), &sst, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno_error(source, errno);
        }
    }
    if (!S_ISDIR(sst.st_mode) && !source_private && in_use_at(sdir.get(), sleaf)) return SysError::SharingViolation;
    UniqueFd tdir = open_parent(target, tleaf);
    if (!tdir.valid()) return walk_error(target, errno);
    struct stat tst {};
    // Where nothing may stand at the target, it is not looked for first:
    // the rename that never replaces tells.
    bool exists = false;
    UniqueFd tfd;
    if (modelled) {
        tfd.reset(::openat(tdir.get(), tleaf.c_str(), kLook));
        exists = tfd.valid() && ::fstat(tfd.get(), &tst) == 0;
        if (!exists || !S_ISREG(tst.st_mode)) tfd.reset();
    }
    // Nor where the client's own new file is not to replace anything.
    if (!exists && (!replacing || replacing->was) && (overwrite || !made)) {
        exists = ::fstatat(tdir.get(), tleaf.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) return errno_error(target, errno);
    }
    if (!as_expected(replacing, exists, tst)) return SysError::FileInvalid;
    const bool target_shared = detail::shared_folder(tdir.get());
    if (exists) {
        if (tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino) return SysError::Success;
        if (!overwrite) return SysError::FileExists;
        if (!tfd.valid()) {
            if (SysError e = check_replaceable(tdir.get(), tleaf, tst); e != SysError::Success) return e;
        } else if (is_read_only_mode(tst)) {
            return SysError::AccessDenied;
        } else if (locked_elsewhere(tfd.get(), tdir.get())) {
            return SysError::SharingViolation;
        }
    }
    if (replacing && !replacing->model.empty() && S_ISREG(sst.st_mode) && !made) {
        // The moved file takes the saved file's owner, bits and access list
        // before it takes the name: by its name only where nobody else can
        // swap it (a file made elsewhere got them through its descriptor).
        if (detail::shared_folder(sdir.get())) return SysError::FileInvalid;
        struct stat mst = tst;
        UniqueFd mfd = tfd.valid() ? std::move(tfd) : open_model(replacing->model, mst);
        if (!mfd.valid()) return SysError::FileInvalid;
        if (!sfd.valid()) {
            sfd.reset(::openat(sdir.get(), sleaf.c_str(), kLook));
            if (!sfd.valid()) return errno_error(source, errno);
            struct stat now {};
            if (::fstat(sfd.get(), &now) != 0 || stamp_of_stat(now) != stamp_of_stat(sst))
                return SysError::FileInvalid;
            sst = now;
        }
        // A file made in a folder that passes no access list on has none
        // to remove.
        if (const int failed = take_bits_fd(sfd.get(), mst, mfd.get(), CopyBits::Source, target_shared, &sst,
                                            !detail::passes_access_list(sdir.get()));
            failed != 0)
            return sys_error_from_errno(failed);
    } else if (target_shared && made && !source_shared && !holds_made(sdir.get(), sleaf.c_str(), *made, &sst)) {
        return SysError::FileInvalid; // its bits decide the branch below
    } else if (target_shared && S_ISREG(sst.st_mode) && (sst.st_mode & (S_ISUID | S_ISGID))) {
        // A set-id file moved into a folder another account may change
        // (a saved copy put back there) loses those bits first; one with
        // other names is not this move's to change.
        if (sst.st_nlink != 1 || !clear_set_id_at(sdir.get(), sleaf, sst)) return SysError::AccessDenied;
    }
    if (exists) disarm_at(tdir.get(), tleaf, tst);
    const unsigned flags = overwrite && !(replacing && !replacing->was) ? 0u : RENAME_NOREPLACE;
    // A folder or link moved, or one replaced, leads elsewhere now.
    if (!S_ISREG(sst.st_mode) || (exists && !S_ISREG(tst.st_mode))) {
        forget_folder(source);
        forget_folder(target);
    }
    // Looked at once more right before it takes the name where another
    // account may have swapped it since.
    if (source_shared && !holds_made(sdir.get(), sleaf.c_str(), *made))
        return SysError::FileInvalid;
    // The name may still be swapped between that look and the rename. So
    // there the copy takes a file's name by exchanging the two, and is looked
    // at in its new place: a name swapped meanwhile is exchanged back, and
    // the target is left holding what it held.
    if (source_shared && exists && flags == 0) {
        if (::renameat2(sdir.get(), sleaf.c_str(), tdir.get(), tleaf.c_str(), RENAME_EXCHANGE) == 0) {
            if (!holds_made(tdir.get(), tleaf.c_str(), *made)) {
                ::renameat2(sdir.get(), sleaf.c_str(), tdir.get(), tleaf.c_str(), RENAME_EXCHANGE);
                return SysError::FileInvalid;
            }
            // The replaced file's name, now at the copy's.
            ::unlinkat(sdir.get(), sleaf.c_str(), 0);
            return SysError::Success;
        }
        if (!rename_flags_refused(errno)) return errno_error(target, errno);
    }
    int err = ::renameat2(sdir.get(), sleaf.c_str(), tdir.get(), tleaf.c_str(), flags) == 0 ? 0 : errno;
    if (err != 0 && flags != 0 && rename_flags_refused(err))
        err = rename_without_replacing(sdir.get(), sleaf, sst, tdir.get(), tleaf, folder_of(target));
    if (err == 0 && source_shared && !holds_made(tdir.get(), tleaf.c_str(), *made)) {
        // Where nothing stood, the name swapped in goes back where it came
        // from (or, taken there again, goes).
        if (!exists && ::renameat2(tdir.get(), tleaf.c_str(), sdir.get(), sleaf.c_str(), RENAME_NOREPLACE) != 0)
            ::unlinkat(tdir.get(), tleaf.c_str(), 0);
        return SysError::FileInvalid;
    }
    if (err == 0) return SysError::Success;
    // A target folder that is not there is told apart only when it matters.
    if (err == ENOENT && !folder_exists(folder_of(target))) return SysError::PathNotFound;
    if (err == EEXIST) return replacing ? SysError::FileInvalid : SysError::FileExists;
    if (err != EXDEV) return errno_error(target, err);
    if (S_ISDIR(sst.st_mode)) return SysError::AccessDenied; // folders move only within one file system
    if (SysError e = copy ? copy(source, target) : copy_file(source, target, overwrite); e != SysError::Success)
        return e;
    if (::unlinkat(sdir.get(), sleaf.c_str(), 0) != 0) return sys_error_from_errno(errno);
    return SysError::Success;
}

SysError delete_file(const std::string& path) {
    struct stat st {};
    if (path.empty()) return SysError::InvalidParameter;
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return walk_error(path, errno);
    if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error(path, errno);
    if (SysError e = check_replaceable(dir.get(), leaf, st); e != SysError::Success) return e;
    disarm_at(dir.get(), leaf, st);
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0) return errno_error(path, errno);
    if (S_ISLNK(st.st_mode)) forget_folder(path);
    return SysError::Success;
}

namespace {

// Makes `to` in `to_dir` a second name of `from` (as linkat takes them),
// replacing a name that is there; false when it could not be made.
bool link_over(int from_dir, const std::string& from, int to_dir, const std::string& to, int flags) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), flags) == 0) return true;
        if (errno != EEXIST || ::unlinkat(to_dir, to.c_str(), 0) != 0) return false;
    }
    return false;
}

} // namespace

SysError save_file(const std::string& path, const std::string& saved, bool link, FileStamp* stamp,
                   const std::string& staged_temp, bool* staged, const struct stat* found) {
    if (staged) *staged = false;
    if (path.empty() || saved.empty()) return SysError::InvalidParameter;
    std::string leaf, sleaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return walk_error(path, errno);
    UniqueFd sdir = link ? open_parent(saved, sleaf) : UniqueFd();
    struct stat st {};
    // The second name is made from the name itself, which linkat never
    // follows when it is a link; what it then holds, in the caller's own
    // folder, is the very file linked, and only a plain file without set-id
    // bits is kept so. Anything else takes the way below.
    // What the caller found there, where it stands for a look, is what was linked.
    const struct stat* looked = caller_look(found, dir.get());
    if (sdir.valid() && link_over(dir.get(), leaf, sdir.get(), sleaf, 0)) {
        if (looked) st = *looked;
        if ((looked || ::fstatat(sdir.get(), sleaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) && S_ISREG(st.st_mode) &&
            !(st.st_mode & (S_ISUID | S_ISGID))) {
            if (stamp) *stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
            return SysError::Success;
        }
        ::unlinkat(sdir.get(), sleaf.c_str(), 0);
    }
    // The very file the name holds now, opened without following a link; its
    // second name or its copy is made from this descriptor, never by name.
    UniqueFd fd(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return errno == ELOOP ? SysError::AccessDenied : errno_error(path, errno);
    if (::fstat(fd.get(), &st) != 0) return sys_error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return SysError::AccessDenied;
    if (stamp) *stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (!sdir.valid()) sdir = open_parent(saved, sleaf);
    if (!sdir.valid()) return walk_error(saved, errno);
    if (link && !(st.st_mode & (S_ISUID | S_ISGID)) &&
        link_over(AT_FDCWD, "/proc/self/fd/" + std::to_string(fd.get()), sdir.get(), sleaf, AT_SYMLINK_FOLLOW))
        return SysError::Success;
    // A file in a folder another account may change is no model for set-id
    // bits: its copy, which the new file and a put-back take their bits
    // from, has none.
    const CopyBits bits = detail::shared_folder(dir.get()) ? CopyBits::Backup : CopyBits::Source;
    if (!staged_temp.empty()) {
        if (folder_of(staged_temp) != folder_of(saved)) return SysError::InvalidParameter;
        const SysError e = copy_open_file(fd.get(), st, staged_temp, false, staged_temp, bits, nullptr, false, true);
        if (staged && e == SysError::Success) *staged = true;
        return e;
    }
    return copy_open_file(fd.get(), st, saved, true, {}, bits, nullptr);
}

bool set_id_withheld(const std::string& path) {
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    struct stat st {};
    return dir.valid() && ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_ISUID | S_ISGID)) && detail::shared_folder(dir.get());
}

bool shared_folder(const std::string& folder) {
    UniqueFd dir = open_folder(folder);
    return !dir.valid() || detail::shared_folder(dir.get());
}

std::optional<FileStamp> stamp_of(const std::string& path) {
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    struct stat st {};
    if (!dir.valid() || ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

SysError add_execute(const std::string& path) {
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return walk_error(path, errno);
    UniqueFd fd(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return errno_error(path, errno);
    if (!S_ISREG(st.st_mode)) return SysError::AccessDenied;
    if (::fchmod(fd.get(), (st.st_mode & 07777) | 0111) != 0) return sys_error_from_errno(errno);
    return SysError::Success;
}

SysError delete_files(const std::string& pattern, int32_t* deleted) {
    if (deleted) *deleted = 0;
    const std::string folder = folder_of(pattern);
    const std::string mask = file_name(pattern);
    if (mask.empty()) return SysError::InvalidParameter;
    SysError err = SysError::Success;
    auto entries = list_folder(folder, mask, &err);
    if (!entries) return err;
    SysError first = SysError::Success;
    for (const DirEntry& e : *entries) {
        if (e.is_folder()) continue;
        SysError r = delete_file(join_path(folder, e.name));
        if (r == SysError::Success) {
            if (deleted) ++*deleted;
        } else if (first == SysError::Success) {
            first = r;
        }
    }
    return first;
}

SysError create_folder(const std::string& path, bool recursive) {
    if (path.empty()) return SysError::InvalidParameter;
    // A folder that is there already is left as it is: nothing is made, so
    // nothing can be steered, and no descriptor is spent on the way.
    struct stat there {};
    if (stat_path(path, there) == 0 && S_ISDIR(there.st_mode)) return SysError::Success;
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) {
        const int e = errno;
        if (e == EINVAL) return is_folder(path) ? SysError::Success : SysError::InvalidParameter; // "/"
        if (e != ENOENT) return sys_error_from_errno(e);
        if (!recursive) return SysError::PathNotFound;
        const std::string parent = parent_path(path);
        if (parent.empty() || parent == path) return SysError::PathNotFound;
        if (SysError pe = create_folder(parent, true); pe != SysError::Success) return pe;
        dir = open_parent(path, leaf);
        if (!dir.valid()) return walk_error(path, errno);
    }
    struct stat st {};
    if (::fstatat(dir.get(), leaf.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        // A folder, or a link to one this process may follow.
        if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
            !detail::trusted_link(dir.get(), st))
            return SysError::AccessDenied;
        return SysError::Success;
    }
    if (::mkdirat(dir.get(), leaf.c_str(), 0777) == 0) {
        // Whatever stood at the name before is gone.
        forget_folder(path);
        return SysError::Success;
    }
    if (errno == EEXIST) return SysError::AlreadyExists;
    return sys_error_from_errno(errno);
}

SysError remove_folder(const std::string& path) {
    if (path.empty()) return SysError::InvalidParameter;
    std::string leaf;
    UniqueFd dir = open_parent(path, leaf);
    if (!dir.valid()) return errno == ENOENT ? SysError::PathNotFound : sys_error_from_errno(errno);
    if (::unlinkat(dir.get(), leaf.c_str(), AT_REMOVEDIR) == 0) {
        forget_folder(path);
        return SysError::Success;
    }
    if (errno == EEXIST || errno == ENOTEMPTY) return SysError::DirNotEmpty;
    if (errno == ENOTDIR) return SysError::PathNotFound;
    return errno_error(path, errno);
}

void remove_files(const std::vector<std::string>& paths) {
    const size_t lanes = lanes_for(paths.size(), 32);
    run_lanes(lanes, [&](size_t lane) {
        for (size_t i = lane; i < paths.size(); i += lanes)
            if (::unlink(paths[i].c_str()) == 0) forget_folder(paths[i]); // it may have been a link
    });
}

SysError remove_folder_tree(const std::string& path) {
    if (path.empty()) return SysError::InvalidParameter;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno_error(path, errno);
    if (!S_ISDIR(st.st_mode)) return SysError::PathNotFound;
    // The folder's own files first, several at once; what is left (folders
    // in it) after them.
    if (DIR* dir = ::opendir(path.c_str())) {
        std::vector<std::string> files;
        while (const dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name == "." || name == "..") continue;
            const std::string full = join_path(path, name);
            struct stat est {};
            const bool folder = d->d_type == DT_DIR ||
                                (d->d_type == DT_UNKNOWN && ::lstat(full.c_str(), &est) == 0 && S_ISDIR(est.st_mode));
            if (!folder) files.push_back(full);
        }
        ::closedir(dir);
        remove_files(files);
    }
    std::error_code ec;
    forget_folder(path);
    std::filesystem::remove_all(path, ec);
    return ec ? sys_error_from_errno(ec.value()) : SysError::Success;
}

SysError open_to_read(const std::string& path, UniqueFd& fd) {
    if (path.empty()) return SysError::InvalidParameter;
    fd = open_source(path, O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) {
        const int e = errno;
        if (e == ELOOP || e == EACCES) return SysError::AccessDenied;
        return e == ENOENT ? not_found_error(path) : walk_error(path, e);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.reset();
        return SysError::AccessDenied;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return SysError::Success;
}

SysError read_whole_file(const std::string& path, std::string& bytes) {
    UniqueFd fd;
    if (SysError e = open_to_read(path, fd); e != SysError::Success) return e;
    return read_whole_fd(fd.get(), bytes);
}

SysError read_whole_fd(int fd, std::string& bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return sys_error_from_errno(errno);
    if (S_ISDIR(st.st_mode)) return SysError::AccessDenied;
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SysError::ReadFault;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    bytes = std::move(out);
    return SysError::Success;
}

namespace {

// Writes bytes as the fill of an atomic write, keeping the errno of a
// failed write for the caller's `cause`.
SysError write_bytes_through(const std::string& path, const std::string& temp_path, std::string_view bytes,
                             int* cause) {
    int written = 0;
    const SysError e = write_file_through(
        path, temp_path,
        [bytes, &written](const std::string&, int fd) {
            const SysError w = write_all(fd, bytes.data(), bytes.size());
            if (w != SysError::Success) written = errno;
            return w;
        },
        cause);
    if (cause && e != SysError::Success && *cause == 0) *cause = written;
    return e;
}

} // namespace

SysError write_file_atomic(const std::string& path, std::string_view bytes, int* cause) {
    return write_bytes_through(path, {}, bytes, cause);
}

SysError write_file_atomic(const std::string& path, const AtomicFill& fill, int* cause) {
    return write_file_through(path, {}, fill, cause);
}

SysError write_file_through(const std::string& path, const std::string& temp_path, std::string_view bytes,
                            int* cause) {
    if (temp_path.empty()) {
        if (cause) *cause = EINVAL;
        return SysError::InvalidParameter;
    }
    return write_bytes_through(path, temp_path, bytes, cause);
}

SysError write_file_through(const std::string& path, const std::string& temp_path, const AtomicFill& fill,
                            int* cause) {
    int failed = 0; // the errno behind the answer
    const SysError e = [&] {
        if (path.empty() || !fill) {
            failed = EINVAL;
            return SysError::InvalidParameter;
        }
        const std::optional<std::string> resolved = write_target(path);
        if (!resolved) {
            failed = ELOOP;
            return SysError::BadPathname;
        }
        const std::string& target = *resolved;
        mode_t mode = 0666 & ~process_umask();
        uint32_t bits = 0;
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            // Refused before anything is written, for the reason an open
            // for writing would give.
            if (S_ISDIR(st.st_mode) || is_read_only_mode(st)) {
                failed = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
                return SysError::AccessDenied;
            }
            mode = st.st_mode & 07777;
            bits = stored_bits(target);
        } else if (!folder_exists(folder_of(target))) {
            failed = ENOENT;
            return SysError::PathNotFound;
        }
        // A chosen name lies beside the path as given; a link is not followed
        // to another folder then, so the rename never crosses folders.
        if (!temp_path.empty() && folder_of(temp_path) != folder_of(target)) {
            failed = EINVAL;
            return SysError::InvalidParameter;
        }
        std::string temp;
        UniqueFd out = make_sibling_temp(target, temp, temp_path);
        if (!out.valid()) {
            failed = errno;
            return failed == EEXIST ? SysError::FileExists : sys_error_from_errno(failed);
        }
        SysError r = fill(temp, out.get());
        store_bits_fd(out.get(), bits);
        if (r == SysError::Success && (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0)) {
            failed = errno;
            r = failed == ENOSPC ? SysError::DiskFull : SysError::WriteFault;
        }
        if (r == SysError::Success && ::rename(temp.c_str(), target.c_str()) != 0) {
            failed = errno;
            r = sys_error_from_errno(failed);
        }
        if (r != SysError::Success) {
            ::unlink(temp.c_str());
            return r;
        }
        sync_folder(folder_of(target));
        return SysError::Success;
    }();
    if (cause) *cause = e == SysError::Success ? 0 : failed;
    return e;
}

std::optional<std::string> make_temp_file(const std::string& folder, std::string_view prefix, SysError* err) {
    std::string templ = join_path(folder.empty() ? "." : folder, std::string(prefix) + "XXXXXX.tmp");
    UniqueFd fd(::mkostemps(templ.data(), 4, O_CLOEXEC));
    if (!fd.valid()) {
        set_err(err, errno == ENOENT ? SysError::PathNotFound : sys_error_from_errno(errno));
        return std::nullopt;
    }
    set_err(err, SysError::Success);
    return templ;
}

namespace {

std::string temp_name_suffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local uint64_t state = [] {
        uint64_t seed = 0;
        if (::getentropy(&seed, sizeof seed) != 0)
            seed = static_cast<uint64_t>(::random()) ^ (uint64_t(::getpid()) << 32);
        return seed | 1; // xorshift never leaves 0
    }();
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    uint64_t bits = state * 0x2545F4914F6CDD1Dull;
    std::string suffix;
    for (int i = 0; i < 6; ++i, bits /= 62)
        suffix += kChars[bits % 62];
    return suffix;
}

} // namespace

UniqueFd make_free_file(int dir, const std::string& prefix, mode_t mode, std::string& name) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = prefix + temp_name_suffix();
        UniqueFd fd(::openat(dir, name.c_str(), kNewFile, mode));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return UniqueFd();
}

std::string temp_folder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? std::string(t) : std::string("/tmp");
}

FileLock::~FileLock() {
    unlock();
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        unlock();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

SysError FileLock::lock(const std::string& path, bool exclusive, bool create) {
    return acquire(path, exclusive, create, false);
}

SysError FileLock::wait_lock(const std::string& path, bool exclusive) {
    return acquire(path, exclusive, false, true);
}

SysError FileLock::acquire(const std::string& path, bool exclusive, bool create, bool wait) {
    unlock();
    const int flags = O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
    UniqueFd fd(::open(path.c_str(), O_RDWR | flags, 0666));
    if (!fd.valid() && (errno == EACCES || errno == EISDIR))
        fd.reset(::open(path.c_str(), O_RDONLY | flags, 0666));
    if (!fd.valid()) return errno_error(path, errno);
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    while (::flock(fd.get(), operation) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return SysError::SharingViolation;
        if (!locks_refused(errno)) return sys_error_from_errno(errno);
        // Where nobody can lock, nobody holds a lock to wait for: the file
        // is open, and taken as held.
        note_lack(FileSystemLack::Locks, fd.get());
        break;
    }
    m_fd = fd.release();
    return SysError::Success;
}

void FileLock::unlock() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace plat
