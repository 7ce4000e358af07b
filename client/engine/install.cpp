// Installing an update: every file's action with a backup first, and a
// rollback that puts back every file the update touched when a step fails.
#include "client/engine/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "client/engine/download_ahead.h"
#include "client/engine/errors.h"
#include "client/engine/page_transfer.h"
#include "client/engine/recovery.h"
#include "client/engine/transfer.h"
#include "common/sha256.h"
#include "platform/base/lanes.h"
#include "platform/base/strings.h"
#include "platform/com/loader.h"
#include "platform/config/registry.h"
#include "platform/sys/environment.h"
#include "platform/sys/file_time.h"
#include "platform/sys/files.h"
#include "platform/sys/owned.h"
#include "platform/sys/paths.h"
#include "platform/sys/process.h"

namespace klc {

struct CUpdateInstaller::Paths {
    std::string source;
    std::string location;
    std::string target;
    std::string backup;
    std::string rename_source;
    std::string rename_backup;
};

namespace {

// The copy a move across file systems makes: through a temporary name the
// journal holds first.
plat::MoveCopy NotedCopy(CClientContext& ctx, plat::CopyBits bits = plat::CopyBits::Source,
                        const plat::Replacing* replacing = nullptr) {
    return [&ctx, bits, replacing](const std::string& source, const std::string& target) {
        return ctx.CopyFileNoted(source, target, false, bits, replacing);
    };
}

std::string text_of(int32_t id) {
    return LoadClientString(id).value_or(std::string());
}

bool is_read_only(const std::string& path) {
    auto attributes = plat::get_attributes(path);
    return attributes && (*attributes & plat::attr::ReadOnly);
}

// What a state found at a path (null: nothing) is.
std::filesystem::file_type type_of(const struct stat* st) {
    using Type = std::filesystem::file_type;
    if (!st) return Type::not_found;
    switch (st->st_mode & S_IFMT) {
    case S_IFREG:
        return Type::regular;
    case S_IFDIR:
        return Type::directory;
    case S_IFLNK:
        return Type::symlink;
    case S_IFBLK:
        return Type::block;
    case S_IFCHR:
        return Type::character;
    case S_IFIFO:
        return Type::fifo;
    case S_IFSOCK:
        return Type::socket;
    default:
        return Type::unknown;
    }
}

// What stands at a path, without following a link.
std::filesystem::file_type entry_type(const std::string& path) {
    struct stat st {};
    return type_of(plat::entry_state(path, st) ? &st : nullptr);
}

bool absent(std::filesystem::file_type type) {
    return type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none;
}

// Puts bytes the run downloaded or unpacked itself in place of the target.
// They are nobody else's, so they are moved rather than copied a second time:
// flushed to the disk first, then renamed over the target in one step, so a
// crash leaves the old file or the whole new one. Another file system gets a
// copy, which flushes as well; its temporary file beside the target is named
// in the journal before it exists, so a kill during it leaves nothing the
// next start does not know of. Either way the new file takes the permission
// bits, owner and access list of the one it replaces before it takes its
// name: of the file saved from the target, never of whatever the name leads
// to now, and only while the target is still that file.
plat::SysError move_own_file(CClientContext& ctx, const std::string& source, const std::string& target,
                             bool flushed, const plat::Replacing* replacing,
                             const plat::FileStamp* made = nullptr) {
    constexpr plat::CopyBits kBits = plat::CopyBits::Target;
    if (!flushed) {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return ctx.CopyFileNoted(source, target, false, kBits, replacing); // it reports why
        flushed = ::fsync(fd) == 0;
        ::close(fd);
        if (!flushed) return plat::SysError::WriteFault;
    }
    return plat::move_file(source, target, true, NotedCopy(ctx, kBits, replacing), true, replacing, made);
}

// Whether flushing the whole file system puts a file's bytes on the disk as
// surely as flushing the file: so for the local file systems that write
// their own data and journal with it; a network or user-space one may keep
// it elsewhere, and is flushed file by file.
bool flushes_whole(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // XFS
    case 0x9123683EUL: // Btrfs
    case 0xF2F52010UL: // F2FS
        return true;
    default:
        return false;
    }
}

// A file to flush: the update's own download, or a copy it made (`made`),
// which is flushed only while its name still holds that very file.
struct FlushFile {
    std::string path;
    std::optional<plat::FileStamp> made;
};

// Opens a file to flush it: never through a link, a terminal or a pipe
// another account put at its name, and a copy only while it is the one made.
plat::detail::UniqueFd open_to_flush(const FlushFile& f) {
    plat::detail::UniqueFd fd;
    struct stat st {};
    if (plat::open_to_read(f.path, fd) != plat::SysError::Success || ::fstat(fd.get(), &st) != 0) return {};
    if (f.made && (st.st_nlink != 1 || plat::FileStamp{static_cast<uint64_t>(st.st_dev),
                                                       static_cast<uint64_t>(st.st_ino)} != *f.made))
        return {};
    return fd;
}

// Flushes files to the disk and tells which of them are flushed. Many files
// on one file system are flushed by flushing that file system once: one
// commit of its journal for the whole group, where a flush of each file pays
// its own wait. Which file system that is, a copy made tells by itself;
// for the rest it is asked of each file's folder once. The rest go a few
// threads at once, each starting the write-back of its share and then
// waiting for it, so that the disk sees the whole group's writes together
// and one file's wait hides the next one's.
std::vector<size_t> flush_files(const std::vector<FlushFile>& files) {
    constexpr size_t kWholeFileSystem = 32;
    std::vector<char> done(files.size(), 0);
    std::map<dev_t, std::vector<size_t>> on_device;
    std::map<std::string, std::optional<dev_t>> folders;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].made) {
            on_device[static_cast<dev_t>(files[i].made->device)].push_back(i);
            continue;
        }
        auto [at, fresh] = folders.try_emplace(plat::parent_path(files[i].path));
        if (fresh)
            if (struct stat st {}; ::stat(at->first.c_str(), &st) == 0) at->second = st.st_dev;
        if (at->second) on_device[*at->second].push_back(i);
    }
    std::vector<size_t> single;
    for (const auto& [device, on] : on_device) {
        if (on.size() < kWholeFileSystem) {
            single.insert(single.end(), on.begin(), on.end());
            continue;
        }
        const plat::detail::UniqueFd fd = open_to_flush(files[on.front()]);
        struct stat st {};
        const bool flushed = fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_dev == device &&
                             flushes_whole(fd.get()) && ::syncfs(fd.get()) == 0;
        if (flushed)
            for (size_t i : on)
                done[i] = 1;
        else
            single.insert(single.end(), on.begin(), on.end());
    }
    // A few hundred descriptors at a time at most.
    constexpr size_t kOpenAtOnce = 256;
    for (size_t from = 0; from < single.size(); from += kOpenAtOnce) {
        const size_t count = std::min(kOpenAtOnce, single.size() - from);
        const size_t lanes = plat::lanes_for(count, 8);
        plat::run_lanes(lanes, [&](size_t lane) {
            std::vector<plat::detail::UniqueFd> fds;
            for (size_t k = from + lane; k < from + count; k += lanes) {
                fds.push_back(open_to_flush(files[single[k]]));
                if (fds.back().valid()) ::sync_file_range(fds.back().get(), 0, 0, SYNC_FILE_RANGE_WRITE);
            }
            for (size_t j = 0, k = from + lane; k < from + count; ++j, k += lanes)
                if (fds[j].valid()) done[single[k]] = ::fdatasync(fds[j].get()) == 0;
        });
    }
    std::vector<size_t> flushed;
    for (size_t i = 0; i < files.size(); ++i)
        if (done[i]) flushed.push_back(i);
    return flushed;
}

// Keeps the bytes of a file the update is about to replace. Targets are only
// ever replaced by renaming a complete file over them or removed, never
// written in place, so a second name for the same file keeps its old bytes
// without copying them. A read-only file may have its attribute cleared
// before it is replaced, which a second name would share: it is copied, as
// is a file on another file system. A file in use gives SharingViolation,
// as its copy would. `looked` tells that the caller has just found the file
// neither in use nor read-only. `stamp` tells which file was saved.
plat::SysError save_for_rollback(const std::string& path, const std::string& saved,
                                 std::optional<plat::FileStamp>& stamp, const struct stat* looked = nullptr) {
    if (!looked && plat::file_in_use(path)) return plat::SysError::SharingViolation;
    plat::FileStamp saved_from;
    const plat::SysError e =
        plat::save_file(path, saved, looked || !is_read_only(path), &saved_from, {}, nullptr, looked);
    if (e == plat::SysError::Success) stamp = saved_from;
    return e;
}

bool is_set_id(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_ISUID | S_ISGID));
}

} // namespace

std::string SetIdWithheldNote(const std::string& target) {
    if (!plat::set_id_withheld(target)) return {};
    return target + " lies in a folder another account may change: only its name is replaced, and the new file "
                    "gets no set-id bit.";
}

CUpdateInstaller::CUpdateInstaller(CClientContext& ctx, IClientHost& host) : m_ctx(ctx), m_host(host) {}

CUpdateInstaller::~CUpdateInstaller() {
    // An update that changed nothing yet has nothing to put back; one that
    // did stays open in the journal for the next start.
    if (m_touched.empty() && m_reboot_sources.empty()) CloseRecord();
}

int32_t CUpdateInstaller::Fault(InstallStep step, const std::string& path) {
    return m_fault ? m_fault(step, path) : 0;
}

int32_t CUpdateInstaller::Fail(int32_t code, int32_t sys_error) {
    m_ctx.last_system_error = sys_error;
    return code;
}

bool CUpdateInstaller::AskContinue(int32_t code, const std::string& detail, const std::string& item) {
    if (code >= 0) return true;
    m_result = code;
    m_ctx.last_result = code;
    ErrorMessage msg = ComposeErrorMessage(code, m_stage, m_ctx.last_system_error, item);
    // The reason the client knows (a wrong password, a damaged archive) is
    // what the reader needs first; the code's general text follows it.
    m_ctx.WriteLog(detail.empty() ? msg.log : detail + ". " + msg.log, 1);
    if (code == ERR_CANCELLED) m_stopped = true; // a cancel ends the whole run
    if (m_stopped) return false;
    if (m_ctx.automatic_mode) return true;
    if (!m_host.AskContinue(code, msg.message + "\n" + text_of(IDS_ASK_TERMINATE))) {
        m_stopped = true;
        return false;
    }
    return true;
}

bool CUpdateInstaller::PolicyBackup(const CFileEntry& e) const {
    return e.backup > 1 || (e.backup > 0 && m_ctx.backup_mode > 0);
}

bool CUpdateInstaller::PolicyDeletesBackup(const CFileEntry& e) const {
    return (m_ctx.backup_mode == 1 && e.backup == 1) || (m_ctx.backup_mode == 0 && e.backup == 2);
}

bool CUpdateInstaller::Prepare(CProduct& product, CUpdate& update) {
    // The backup folder is usually "%PRODUCT%": the update's own product path.
    plat::set_environment("PRODUCT", update.product_path);
    // Pieces lie in a folder that outlives the run, where the next run may
    // resume them once the server proves they are still the same files.
    const std::string root = m_ctx.DownloadRoot();
    const bool shared = root != m_ctx.StoreFolder();
    auto download = m_ctx.UpdateFolder(root, &product.name, &update.name, !shared);
    auto backup = m_ctx.UpdateFolder(m_ctx.backup_folder, &product.name, &update.name, false);
    if (!download || !backup) return false;
    // Below a working folder others may share, each folder is made and
    // checked in turn, before anything is put into it: nobody else may swap
    // an update's files between their download and their install.
    if (shared) {
        for (const std::string& folder : {plat::parent_path(*download), *download}) {
            if (!MakeOwnFolder(folder)) {
                m_ctx.WriteLog(plat::strprintf("... %s is not a folder of this user's own: the update is not "
                                               "loaded there.",
                                               folder.c_str()),
                               1);
                return false;
            }
        }
    }
    m_download_folder = *download;
    ChooseUnpackFolders(update);
    // The same folder with its drive and ".." resolved on this machine.
    m_backup_folder = plat::join_path(
        plat::join_path(ResolveInstallPath(m_ctx.ExpandPath(m_ctx.backup_folder), m_ctx.product_folder),
                        plat::file_name(plat::parent_path(*backup))),
        plat::file_name(*backup));
    m_scope = InstallScope::ForUpdate(m_ctx, update);
    // Saved copies always lie in the store, where the next start finds them
    // whatever the working folder is then; each install gets a folder of
    // its own, so copies an earlier run had to keep are never overwritten.
    if (!m_journal.IsOpen() || m_record_for != &update) {
        m_rollback_folder = NewRollbackFolder(m_ctx, product.name, update.name);
        m_next_saved = 0;
    }
    m_touched.clear();
    m_touched_at.clear();
    m_made_folders.clear();
    m_dated.clear();
    m_flushed_sources.clear();
    m_staged.clear();
    m_devices.clear();
    m_shared.clear();
    m_registered.clear();
    m_reboot_sources.clear();
    m_installed_targets.clear();
    OpenRecord(product, update);
    return true;
}

void CUpdateInstaller::OpenRecord(const CProduct& product, const CUpdate& update) {
    if (m_journal.IsOpen() && m_record_for == &update) return;
    CloseRecord();
    m_record_for = &update;
    m_journal.Begin(product.name, update.name, m_rollback_folder, m_backup_folder, m_scope);
}

void CUpdateInstaller::CloseRecord() {
    m_journal.Close();
    m_record_for = nullptr;
}

void CUpdateInstaller::ChooseUnpackFolders(const CUpdate& update) {
    m_unpacked_flat.clear();
    std::map<std::string, std::set<std::string>> archives; // file name: the archives it comes from
    std::set<std::string> taken;                           // names the download folder holds otherwise
    for (const CFileEntry& e : update.files) {
        taken.insert(e.pieces.begin(), e.pieces.end());
        if (e.pieces.empty())
            taken.insert(e.file_name);
        else if (e.NeedsUnpack())
            archives[e.file_name].insert(e.pieces.front());
    }
    for (const auto& [name, from] : archives) {
        // A hidden name would be kept as the mark of a file left for the
        // next start.
        if (from.size() == 1 && !taken.contains(name) && name != CTransferEngine::kRecordBookName &&
            !name.starts_with('.') && plat::safe_file_name(name) == name)
            m_unpacked_flat.insert(name);
    }
}

std::string CUpdateInstaller::UnpackFolderOf(const CFileEntry& e) const {
    if (m_unpacked_flat.contains(e.file_name)) return m_download_folder;
    const std::string base = e.pieces.empty() ? std::string() : plat::file_stem(e.pieces.front());
    return base.empty() ? m_download_folder : plat::join_path(m_download_folder, base);
}

CUpdateInstaller::Paths CUpdateInstaller::PathsOf(const CFileEntry& e) const {
    Paths p;
    if (e.pieces.empty())
        p.source = plat::join_path(m_download_folder, e.file_name);
    else if (e.NeedsUnpack())
        p.source = plat::join_path(UnpackFolderOf(e), e.file_name);
    else
        p.source = plat::join_path(m_download_folder, e.pieces.front());
    p.location = ResolveInstallPath(m_ctx.ExpandPath(e.destination.empty() ? "%PRODUCT%" : e.destination),
                                    m_ctx.product_folder);
    p.target = plat::join_path(p.location, e.file_name);
    p.backup = plat::join_path(m_backup_folder, e.file_name);
    if (!e.pieces.empty()) {
        p.rename_source = plat::join_path(p.location, e.pieces.front());
        p.rename_backup = plat::join_path(m_backup_folder, e.pieces.front());
    }
    return p;
}

// --- single operations ---------------------------------------------------------

int32_t CUpdateInstaller::CopyFileWithRetry(const std::string& source, const std::string& target) {
    m_waiting_source.clear();
    for (;;) {
        std::string text = plat::strprintf("File %s ", target.c_str());
        if (!m_ctx.automatic_mode && !m_stopped && is_read_only(target) &&
            m_host.AskOverwriteReadOnly(text + text_of(IDS_READ_ONLY)))
            plat::clear_read_only(target);

        // The file this update saved from the target is the one it may
        // replace, and gives the new file its owner and bits.
        plat::Replacing replacing;
        const Touched* touched = FindTouched(target);
        if (touched) replacing = {touched->stamp, touched->saved};
        // Only a set-id file found there has bits to withhold.
        if (const struct stat* was = touched && touched->existed ? Look(target) : nullptr;
            was && S_ISREG(was->st_mode) && (was->st_mode & (S_ISUID | S_ISGID)))
            if (const std::string note = SetIdWithheldNote(target); !note.empty()) m_ctx.WriteLog("... " + note, 1);
        const plat::Replacing* expect = touched ? &replacing : nullptr;
        if (IsMovable(source)) replacing.source_found = Look(source);
        int32_t injected = Fault(STEP_COPY, target);
        // Its group's copy beside the target, flushed, is what moves.
        const auto staged = m_staged.find(source);
        bool copy_swapped = false;
        plat::SysError e =
            injected                   ? static_cast<plat::SysError>(injected)
            : staged != m_staged.end() ? MoveStaged(staged->second, target, expect, &copy_swapped)
            : IsMovable(source)
                ? move_own_file(m_ctx, source, target, m_flushed_sources.contains(source), expect)
                : m_ctx.CopyFileNoted(source, target, false, plat::CopyBits::Target, expect);
        if (e == plat::SysError::Success) {
            if (staged != m_staged.end()) {
                m_journal.Unstaged(staged->second.temp);
                m_staged.erase(staged);
            }
            m_journal.Touched(plat::parent_path(target));
            return 0;
        }
        m_ctx.last_system_error = static_cast<int32_t>(e);
        if (e == plat::SysError::FileInvalid && !copy_swapped)
            m_ctx.WriteLog(plat::strprintf("... %s is no longer the file the update saved: nothing is "
                                           "installed over it.",
                                           target.c_str()),
                           1);
        if (e != plat::SysError::SharingViolation && static_cast<int32_t>(e) != 33) return ERR_COPY;

        text += text_of(IDS_FILE_IN_USE);
        int32_t answer = m_stopped ? IN_USE_SKIP : m_host.AskFileInUse(text);
        switch (answer) {
        case IN_USE_SKIP:
            return 1;
        case IN_USE_COPY_ON_RESTART: {
            // A file that could not be left for restart was not installed at
            // all: that is a failure, not a skip.
            int32_t r = RegisterCopyOnReboot(source, target);
            return r < 0 ? r : 1;
        }
        case IN_USE_RETRY:
            continue;
        default:
            m_stopped = true;
            m_result = ERR_COPY;
            m_ctx.last_result = ERR_COPY;
            m_ctx.WriteLog(ComposeErrorMessage(ERR_COPY, m_stage, m_ctx.last_system_error).log, 1);
            return ERR_COPY;
        }
    }
}

bool CUpdateInstaller::IsMovable(const std::string& source) const {
    return m_movable_sources.contains(source);
}

int32_t CUpdateInstaller::BackupFile(const std::string& file, const std::string& backup) {
    std::string text = plat::strprintf("File %s ", backup.c_str());
    if (plat::path_exists(backup) && !m_yes_for_all) {
        if (m_ctx.automatic_mode || m_stopped) return 1;
        switch (m_host.AskBackupExists(text + text_of(IDS_BACKUP_EXISTS))) {
        case OVERWRITE_NO:
            return 1;
        case OVERWRITE_TERMINATE:
            m_stopped = true;
            m_result = ERR_BACKUP;
            m_ctx.last_result = ERR_BACKUP;
            m_ctx.WriteLog(ComposeErrorMessage(ERR_BACKUP, m_stage, m_ctx.last_system_error).log, 1);
            return ERR_BACKUP;
        case OVERWRITE_YES_FOR_ALL:
            m_yes_for_all = true;
            break;
        default:
            break;
        }
    }
    plat::make_folders(plat::parent_path(backup), 0755);
    // Backups lie in folders of the client's own, made by it: in a folder
    // another account owns, that account could take the backup of a private
    // file, or put a link for a later removal to follow.
    std::vector<std::string> made = {plat::parent_path(backup)};
    if (!m_backup_folder.empty()) made.push_back(plat::parent_path(m_backup_folder));
    for (const std::string& folder : made)
        if (!IsOwnFolder(folder)) {
            m_ctx.WriteLog(plat::strprintf("... %s is not a folder of this user's own: no backup is made there.",
                                           folder.c_str()),
                           1);
            return Fail(ERR_BACKUP, static_cast<int32_t>(plat::SysError::AccessDenied));
        }
    plat::clear_read_only(backup);
    Forget(backup);
    int32_t injected = Fault(STEP_BACKUP, backup);
    // A file another process holds is read all the same: its copy on
    // restart replaces it later, and the backup is all that keeps it. A
    // set-id bit is not kept: nobody is to run a backup where it lies.
    plat::SysError e = injected ? static_cast<plat::SysError>(injected)
                                : m_ctx.CopyFileNoted(file, backup, true, plat::CopyBits::Backup);
    if (e != plat::SysError::Success) return Fail(ERR_BACKUP, static_cast<int32_t>(e));
    return 0;
}

int32_t CUpdateInstaller::RegisterCopyOnReboot(const std::string& source, const std::string& target) {
    // The batch lies in the machine's own folder: in a temporary folder
    // others share, anyone could change what it copies.
    CopyOnRestartBatch batch = StoreBatch(m_ctx);
    // The bytes wait in a folder of their own that no later run writes: the
    // download folder is used again by the next release, whose update files
    // are numbered anew, and would hand the copy another file's bytes.
    const std::string root = batch.WaitingRoot();
    std::string folder;
    for (int attempt = 0; attempt < 16 && folder.empty(); ++attempt) {
        folder = plat::join_path(root, CClientContext::RandomName(6));
        if (plat::path_exists(folder)) folder.clear();
    }
    if (folder.empty()) return Fail(ERR_SKIP, static_cast<int32_t>(plat::SysError::FileExists));
    const std::string waiting = plat::join_path(folder, plat::file_name(target));
    // Noted before its folder is made and it moves there, so a killed run's
    // waiting file, or its empty folder, is found again.
    m_journal.NoteWaiting(waiting);
    plat::make_folders(root, 0700);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        return Fail(ERR_SKIP, static_cast<int32_t>(error == EEXIST ? plat::SysError::FileExists
                                                                   : plat::SysError::AccessDenied));
    }
    plat::SysError moved = plat::move_file(source, waiting, false, NotedCopy(m_ctx));
    // While it waits, the new file is open to nobody the file it replaces
    // is closed to: it takes that file's bits, as the checks saw it.
    if (const Touched* t = FindTouched(target); moved == plat::SysError::Success && t && t->stamp)
        plat::take_bits_of(target, waiting, &*t->stamp);
    std::string digest =
        moved == plat::SysError::Success ? kl::Sha256OfFile(waiting).value_or(std::string()) : std::string();
    if (digest.empty()) {
        DiscardWaiting(waiting);
        return Fail(ERR_SKIP, static_cast<int32_t>(
                                  moved == plat::SysError::Success ? plat::SysError::ReadFault : moved));
    }
    // The commit vouches for the waiting file too.
    m_journal.Touched(folder);
    m_journal.Touched(root);
    batch.Add({waiting, target, digest, m_ctx.LogFilePath()});
    m_reboot_sources.push_back(waiting);
    m_waiting_source = waiting;
    int32_t e = batch.Save(m_ctx);
    if (e != 0) return Fail(ERR_SKIP, e);
    int32_t sys = 0;
    if (!RegisterStoreBatch(batch, &sys)) return Fail(ERR_SKIP, sys);
    m_ctx.reboot_pending = true;
    auto attributes = plat::get_attributes(waiting);
    plat::set_attributes(waiting, attributes.value_or(0) | plat::attr::Hidden);
    return 0;
}

int32_t CUpdateInstaller::RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                                     bool wait) {
    if (argv.empty() || argv.front().empty())
        return Fail(ERR_EXECUTE, static_cast<int32_t>(plat::SysError::InvalidParameter));
    if (int32_t injected = Fault(STEP_EXECUTE, argv.front())) return Fail(ERR_EXECUTE, injected);
    plat::Process process;
    plat::StartOptions options;
    options.working_folder = folder;
    plat::SysError e = process.start(argv, options);
    if (e != plat::SysError::Success) return Fail(ERR_EXECUTE, static_cast<int32_t>(e));
    if (wait) process.wait(plat::kInfinite, &m_ctx.cancel_event);
    // The program may have moved folders about: each is walked to again.
    plat::FolderHold::drop_all();
    ForgetAll();
    return 0;
}

int32_t CUpdateInstaller::SelfRegister(const std::string& file) {
    if (int32_t injected = Fault(STEP_REGISTER, file)) return Fail(ERR_REGISTER, injected);
    // Only a module that says it registers itself is loaded at all.
    CFileVersionInfo info;
    bool declares = false;
    if (info.Load(file) && !info.Translations().empty()) {
        auto raw = plat::read_version_info(file);
        declares = raw && raw->query_string("OLESelfRegister", info.Translations().front()).has_value();
    }
    if (!declares) return Fail(ERR_REGISTER, static_cast<int32_t>(plat::SysError::InvalidData));
    // The store before and after tells a rollback what the registration
    // wrote, also when it failed halfway.
    Registration registration{file, RegistryImage::Take(), {}};
    // Both images are kept beside the journal too, so that the next start
    // undoes the registration of a run killed before its update was final.
    // They lie in the rollback folder, which goes with the update's entry.
    std::string image_path;
    if (m_journal.IsOpen()) {
        plat::make_folders(m_rollback_folder, 0700, 0700);
        image_path = plat::join_path(m_rollback_folder, "registry." + std::to_string(m_registered.size()));
        if (plat::write_file_atomic(image_path + ".before", registration.before.Text()) !=
            plat::SysError::Success)
            return Fail(ERR_REGISTER, static_cast<int32_t>(plat::SysError::WriteFault));
        m_journal.NoteRegistration(file, image_path);
    }
    // The module stays loaded: its registration may have left work behind (a
    // thread, a handler, state it still points to) that must not lose its code.
    plat::HRESULT hr = plat::call_library_registration(file, false);
    plat::FolderHold::drop_all(); // the module ran code of its own
    ForgetAll();
    if (hr == plat::CO_E_DLLNOTFOUND) return Fail(ERR_REGISTER, 193);
    if (hr == plat::CO_E_ERRORINDLL) return Fail(ERR_REGISTER, 127);
    registration.after = RegistryImage::Take();
    if (!image_path.empty()) plat::write_file_atomic(image_path + ".after", registration.after.Text());
    m_registered.push_back(std::move(registration));
    TestStopPoint("registered");
    if (hr != 0) return Fail(ERR_REGISTER, hr);
    return 0;
}

int32_t CUpdateInstaller::MoveFileTo(const std::string& existing, const std::string& target) {
    int32_t injected = Fault(STEP_RENAME, target);
    plat::SysError e = injected ? static_cast<plat::SysError>(injected)
                                : plat::move_file(existing, target, true, NotedCopy(m_ctx));
    if (e != plat::SysError::Success) return Fail(ERR_RENAME, static_cast<int32_t>(e));
    return 0;
}

int32_t WriteSuccessValue(CClientContext& ctx, const std::string& text) {
    size_t comma = text.find(',');
    if (comma == std::string::npos) return ERR_ON_SUCCESS;
    if (IsProtectedRegistryPath(text.substr(0, comma))) {
        ctx.WriteLog(plat::strprintf("... %s starts programs or steers the client: refused.",
                                     text.substr(0, comma).c_str()),
                     1);
        ctx.last_system_error = static_cast<int32_t>(plat::SysError::AccessDenied);
        return ERR_ON_SUCCESS;
    }
    int32_t sys = 0;
    if (!CClientContext::WriteRegistryText(text.substr(0, comma), text.substr(comma + 1), &sys)) {
        ctx.last_system_error = sys;
        return ERR_ON_SUCCESS;
    }
    // Recorded means on the disk: a power cut must not bring the old
    // release's value back under the new release's files.
    plat::registry().flush();
    return 0;
}

int32_t CUpdateInstaller::ApplyOnSuccess(const std::string& text) {
    return WriteSuccessValue(m_ctx, text);
}

namespace {

// The run's own downloads below `folder`: files to remove, and folders to
// remove after them, innermost first. A hidden entry is kept, only shown
// again. A name is removed whatever its bits, so only the listing's names
// are read. False when `folder` cannot be read.
bool CollectDownloads(const std::string& folder, std::vector<std::string>& files,
                      std::vector<std::string>& folders) {
    auto entries = plat::list_names(folder);
    if (!entries) return false;
    for (const auto& entry : *entries) {
        std::string path = plat::join_path(folder, entry.name);
        if (entry.attributes & plat::attr::Hidden) {
            const uint32_t attributes = plat::get_attributes(path).value_or(0);
            plat::set_attributes(path, attributes & ~(plat::attr::ReadOnly | plat::attr::Hidden));
            continue;
        }
        if (entry.is_folder()) {
            // An archive's unpack folder.
            CollectDownloads(path, files, folders);
            folders.push_back(std::move(path));
        } else {
            files.push_back(std::move(path));
        }
    }
    return true;
}

} // namespace

bool CUpdateInstaller::DeleteFolderFiles(const std::string& folder, bool ask) {
    if (ask && !m_host.AskDeleteTempFiles()) return false;
    std::vector<std::string> files, folders;
    if (!CollectDownloads(folder, files, folders)) return false;
    // Nobody else holds them: they go without asking, several at once.
    plat::remove_files(files);
    for (const std::string& f : folders)
        plat::remove_folder(f);
    return true;
}

// --- installation ---------------------------------------------------------------

int32_t CUpdateInstaller::Remember(const std::string& path, const std::string& policy_backup,
                                   bool drop_backup) {
    if (Touched* noted = FindTouched(path)) {
        // Noted with its group: the file's own line is only written now,
        // its group's flushed note covers the step already.
        if (!noted->noted) {
            m_journal.NoteFile(noted->path, noted->existed, noted->saved, noted->drop, true);
            noted->noted = true;
            TestStopPoint("saved");
        }
        return 0;
    }
    Touched t;
    t.path = path;
    t.drop = drop_backup && !policy_backup.empty();
    t.existed = plat::is_file(path);
    bool drop = drop_backup && !policy_backup.empty();
    const auto held = m_ctx.held_files.find(path);
    if (held != m_ctx.held_files.end()) {
        // An interrupted install left this file half done and it could not
        // be put back yet: its saved copy is what the file was before either
        // install, so this install keeps that copy as its own and the older
        // entry lets go of the file.
        t.existed = held->second.existed;
        t.saved = held->second.saved;
        t.taken_over = true;
        t.adopted = held->second.own_copy;
        // Half done already: a rollback puts it back even if this run never
        // gets to write it.
        t.changed = true;
        drop = held->second.own_copy;
        t.stamp = plat::stamp_of(path);
    } else if (t.existed) {
        // A set-id program is saved by the client itself: its backup does
        // not keep the bit, and a put-back must.
        if (!policy_backup.empty() && !is_set_id(path)) {
            t.saved = policy_backup;
            t.stamp = plat::stamp_of(path);
        } else {
            drop = false;
            t.drop = false;
            // Without a backup of its own the update still keeps a copy, so a
            // failed update never leaves a file half-replaced.
            plat::make_folders(m_rollback_folder, 0700, 0700);
            t.saved = plat::join_path(m_rollback_folder, std::to_string(m_next_saved++));
            // Noted with its file before the copy exists: should the file's
            // own line be lost, this one still tells what to put back.
            m_journal.NoteSave(t.saved, path);
            plat::SysError e = save_for_rollback(path, t.saved, t.stamp);
            // A file in use cannot be saved, but it cannot be replaced either:
            // its copy is skipped or left for the next start.
            if (e == plat::SysError::SharingViolation) {
                t.saved.clear();
                t.stamp = plat::stamp_of(path);
            } else if (e != plat::SysError::Success) {
                return Fail(ERR_BACKUP, static_cast<int32_t>(e));
            } else {
                // The copy's name is on the disk before the file can change,
                // which may reach its own disk sooner than the journal's.
                plat::sync_folder(m_rollback_folder);
            }
        }
    }
    // Noted before the file changes: a run killed from here on is put back
    // by the next start from what the note names.
    m_journal.NoteFile(t.path, t.existed, t.saved, drop);
    if (held != m_ctx.held_files.end()) {
        const std::string record = held->second.record;
        m_ctx.held_files.erase(held);
        const bool last = std::none_of(m_ctx.held_files.begin(), m_ctx.held_files.end(),
                                       [&](const auto& h) { return h.second.record == record; });
        CUpdateJournal::Release(m_ctx, record, path, last);
    }
    m_touched_at[t.path] = m_touched.size();
    m_touched.push_back(std::move(t));
    TestStopPoint("saved");
    return 0;
}

CUpdateInstaller::Touched* CUpdateInstaller::FindTouched(const std::string& path) {
    const auto at = m_touched_at.find(path);
    return at == m_touched_at.end() || at->second >= m_touched.size() || m_touched[at->second].path != path
               ? nullptr
               : &m_touched[at->second];
}

void CUpdateInstaller::MarkChanged(const std::string& path) {
    Forget(path);
    if (Touched* t = FindTouched(path)) t->changed = true;
}

const struct stat* CUpdateInstaller::Look(const std::string& path) {
    auto [at, fresh] = m_found.try_emplace(path);
    if (fresh && !Unlisted(path)) {
        // Looked up in its folder where a hold keeps it (see plat::entry_state).
        struct stat st {};
        if (plat::entry_state(path, st)) at->second = st;
    }
    return at->second ? &*at->second : nullptr;
}

void CUpdateInstaller::Forget(const std::string& path) {
    m_found.erase(path);
    if (m_backup_names && plat::parent_path(path) == m_backup_folder) m_backup_names->insert(plat::file_name(path));
}

void CUpdateInstaller::ForgetAll() {
    m_found.clear();
    m_backup_names.reset();
}

bool CUpdateInstaller::Unlisted(const std::string& path) {
    if (!m_list_backups || m_backup_folder.empty() || plat::parent_path(path) != m_backup_folder) return false;
    if (!m_backup_names) {
        // One listing costs what a few looks do; most names are not there.
        // A folder not made yet holds nothing; one that cannot be listed is
        // looked in name by name.
        plat::SysError e = plat::SysError::Success;
        const auto names = plat::list_names(m_backup_folder, &e);
        if (!names && e != plat::SysError::PathNotFound && e != plat::SysError::FileNotFound) {
            m_list_backups = false;
            return false;
        }
        m_backup_names.emplace();
        if (names)
            for (const plat::DirEntry& entry : *names)
                m_backup_names->insert(entry.name);
    }
    return !m_backup_names->contains(plat::file_name(path));
}

std::optional<dev_t> CUpdateInstaller::DeviceOf(const std::string& folder) {
    if (const auto known = m_devices.find(folder); known != m_devices.end()) return known->second;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt; // asked again once it is made
    return m_devices[folder] = st.st_dev;
}

bool CUpdateInstaller::SavesBeside(const std::string& folder, std::optional<dev_t> there,
                                   std::optional<dev_t> store) {
    if (!there || !store || there == store) return false;
    auto [at, fresh] = m_shared.try_emplace(folder, true);
    if (fresh) at->second = plat::shared_folder(folder);
    return !at->second;
}

bool CUpdateInstaller::Groupable(CFileEntry& e, bool* target_exists, bool* backup) {
    if (backup) *backup = false;
    if (e.action != ACTION_COPY || !e.ShouldInstall(m_ctx)) return false;
    const Paths p = PathsOf(e);
    if (!IsMovable(p.source) || type_of(Look(p.source)) != std::filesystem::file_type::regular) return false;
    if (FindTouched(p.target) || m_ctx.held_files.contains(p.target)) return false;
    const struct stat* target = Look(p.target);
    if (target_exists) *target_exists = target != nullptr;
    if (!target) return true; // nothing to back up or save
    // A file that asks a question goes alone. One in use is found so where
    // it is replaced (plat::move_file), which asks as for any other file.
    if (!S_ISREG(target->st_mode) || !(target->st_mode & S_IWUSR)) return false;
    if (!PolicyBackup(e)) return true;
    // A set-id program is saved by the client itself (see Remember); a
    // backup there already is left as it is by a run nobody is asked in,
    // and a question to a person otherwise.
    if (target->st_mode & (S_ISUID | S_ISGID)) return false;
    if (Look(p.backup)) return !m_yes_for_all && (m_ctx.automatic_mode || m_stopped);
    if (backup) *backup = true;
    return true;
}

size_t CUpdateInstaller::NoteGroup(CUpdate& update, size_t first) {
    // Enough files to share one flush of their file system; the group's
    // notes wait in memory until it.
    constexpr size_t kGroupFiles = 4096;
    struct Member {
        size_t index;
        Paths p;
        bool exists = false;
        bool backup = false;
    };
    std::vector<Member> members;
    std::set<std::string> names;                // targets and backups the group writes
    std::map<std::string, bool> backup_folders; // by folder: the client's own
    for (size_t i = first; i < update.files.size() && members.size() < kGroupFiles; ++i) {
        Member m{i, PathsOf(update.files[i])};
        if (!Groupable(update.files[i], &m.exists, &m.backup) || !names.insert(m.p.target).second) break;
        if (m.backup) {
            // Backups lie in folders of the client's own (see BackupFile).
            const std::string folder = plat::parent_path(m.p.backup);
            auto [at, fresh] = backup_folders.try_emplace(folder, false);
            if (fresh) {
                plat::make_folders(folder, 0755);
                at->second = IsOwnFolder(folder) &&
                             (m_backup_folder.empty() || IsOwnFolder(plat::parent_path(m_backup_folder)));
            }
            if (!at->second || !names.insert(m.p.backup).second) break;
        }
        members.push_back(std::move(m));
    }
    if (members.empty()) return first + 1;

    // A file's date from the catalogue is its download's, in the client's
    // own folder, before the group's flush: the file takes it to its target
    // with its bytes, and nothing is changed by the target's name after.
    for (const Member& m : members) {
        const CFileEntry& e = update.files[m.index];
        if (!e.date || plat::set_file_modified(m.p.source, *e.date) != plat::SysError::Success) continue;
        if (const auto found = m_found.find(m.p.source); found != m_found.end() && found->second)
            found->second->st_mtim = plat::timespec_from_file_time(*e.date);
        m_dated[m.p.source] = *e.date;
    }

    // The notes of the group before this one close once their folders are
    // on the disk; the group's own temporary files lie beside their targets,
    // whose folders are made first.
    m_journal.SettleStaged();
    std::string made;
    for (const Member& m : members)
        if (m.p.location != made) MakeLocation(made = m.p.location);
    const bool saves = std::any_of(members.begin(), members.end(), [](const Member& m) { return m.exists; });
    if (saves) plat::make_folders(m_rollback_folder, 0700, 0700);
    const std::optional<dev_t> store = saves ? DeviceOf(m_rollback_folder) : std::nullopt;

    // Copies the group makes under temporary names: the new bytes of a
    // target on another file system than its download, backups, and saved
    // copies across file systems.
    enum class Kind { Bytes, Backup, Saved };
    struct Staged {
        Kind kind;
        size_t member;
        size_t touched;
        std::string temp;
        bool made = false;
        plat::FileStamp stamp{}; // which file was made, when it is the client's to check
        bool stamped = false;
    };
    std::vector<Staged> staged;
    std::vector<std::string> sources; // moved as they are, flushed first
    std::vector<size_t> links;        // saved as second names, by touched file
    size_t end = first;
    // A file saved as a second name beside it keeps its room until the
    // update is final: only where its disk takes all the group's new bytes
    // besides. Where it does not, the group goes file by file (below), and
    // each file it replaces must give its room back at once: its saved copy
    // lies in the store.
    struct Disk {
        std::string folder; // one of the group's folders on it
        uint64_t bytes = 0;
    };
    std::map<dev_t, Disk> new_bytes;
    for (const Member& m : members)
        if (const std::optional<dev_t> there = DeviceOf(m.p.location);
            there && there != DeviceOf(plat::parent_path(m.p.source)))
            if (const struct stat* source = Look(m.p.source)) {
                Disk& disk = new_bytes[*there];
                disk.folder = m.p.location;
                disk.bytes += (static_cast<uint64_t>(source->st_size) + 4095) / 4096 * 4096;
            }
    std::map<dev_t, bool> room;
    for (const auto& [device, disk] : new_bytes) {
        struct statvfs vfs {};
        // A disk mounted read-only takes no name either: its files are
        // copied into the store, and the step that writes tells why.
        room[device] = ::statvfs(disk.folder.c_str(), &vfs) == 0 && !(vfs.f_flag & ST_RDONLY) &&
                       static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize >= disk.bytes + disk.bytes / 8 + (1u << 20);
    }
    m_journal.Hold();
    for (size_t k = 0; k < members.size(); ++k) {
        const Member& m = members[k];
        const CFileEntry& e = update.files[m.index];
        const std::optional<dev_t> there = DeviceOf(m.p.location);
        Touched t;
        t.path = m.p.target;
        // Groupable() found nothing there, or a plain file.
        t.existed = m.exists;
        t.noted = false;
        std::vector<Staged> own;
        if (m.backup) {
            // The backup is the file's saved copy, noted as one before it is
            // made: what lies there is the file's own bytes or nothing.
            t.saved = m.p.backup;
            t.drop = PolicyDeletesBackup(e);
            // The file Groupable() found there, plain and writable.
            if (const struct stat* found = Look(t.path))
                t.stamp = plat::FileStamp{static_cast<uint64_t>(found->st_dev), static_cast<uint64_t>(found->st_ino)};
            t.group_backup = Touched::GroupBackup::Made;
            m_journal.NoteSave(t.saved, t.path, t.drop);
            own.push_back({Kind::Backup, k, m_touched.size(), CClientContext::TemporaryBeside(t.saved)});
        } else if (m.exists) {
            if (PolicyBackup(e)) t.group_backup = Touched::GroupBackup::Skipped;
            // On the store's disk the saved copy is a second name there; on
            // another disk, a second name beside the file, which goes with
            // the update as a backup the policy drops does, rather than a
            // copy of its bytes across disks.
            t.beside = there && room[*there] && SavesBeside(m.p.location, there, store);
            if (t.beside) {
                t.saved = CClientContext::TemporaryBeside(t.path);
                t.drop = true;
            } else {
                t.saved = plat::join_path(m_rollback_folder, std::to_string(m_next_saved++));
            }
            m_journal.NoteSave(t.saved, t.path, t.drop);
            if (t.beside || (there && there == store)) {
                links.push_back(m_touched.size()); // once its note is written
            } else {
                own.push_back({Kind::Saved, k, m_touched.size(), CClientContext::TemporaryBeside(t.saved)});
            }
        } else {
            m_journal.NoteNew(t.path);
        }
        if (there && there == DeviceOf(plat::parent_path(m.p.source)))
            sources.push_back(m.p.source);
        else
            own.push_back({Kind::Bytes, k, m_touched.size(), CClientContext::TemporaryBeside(m.p.target)});
        for (Staged& s : own) {
            m_journal.NoteStaged(s.temp, s.kind == Kind::Bytes ? m.p.target : t.saved);
            staged.push_back(std::move(s));
        }
        m_touched_at[t.path] = m_touched.size();
        m_touched.push_back(std::move(t));
        end = m.index + 1;
    }
    // One flush for the notes of the group, before any of its temporary
    // files is made and any of its files changes.
    m_journal.Flush();
    bool linked = false;
    for (size_t i : links) {
        // Groupable() has just found it neither in use nor read-only.
        Touched& t = m_touched[i];
        if (const plat::SysError e = save_for_rollback(t.path, t.saved, t.stamp, Look(t.path));
            e != plat::SysError::Success)
            t.group_error = static_cast<int32_t>(e);
        else if (t.beside)
            m_journal.Touched(plat::parent_path(t.path));
        else
            linked = true;
    }

    // Where the disk has no room for the whole group's copies at once, the
    // rest of the group goes file by file: each file's copies are made at
    // its own step, when the files before it have let go of their room.
    bool no_room = false;
    for (Staged& s : staged) {
        const Member& m = members[s.member];
        Touched& t = m_touched[s.touched];
        if (no_room) {
            if (s.kind != Kind::Bytes) t.group_alone = true;
            m_journal.Unstaged(s.temp);
            continue;
        }
        plat::SysError e = plat::SysError::Success;
        switch (s.kind) {
        case Kind::Bytes:
            // The update's own download, which nobody else holds.
            // The new file gets the owner, bits and access list of the file
            // it replaces now, through the descriptor it is made with: the
            // file saved from the target, as long as the target is still it.
            if (t.existed) {
                if (!t.stamp) {
                    e = plat::SysError::FileInvalid;
                    break;
                }
                const plat::BitsModel model{t.path, *t.stamp};
                e = plat::copy_file_staged(m.p.source, s.temp, s.stamp, true, plat::CopyBits::Source, &model,
                                           Look(m.p.source));
            } else {
                e = plat::copy_file_staged(m.p.source, s.temp, s.stamp, true, plat::CopyBits::Source, nullptr,
                                           Look(m.p.source));
            }
            s.stamped = true;
            break;
        case Kind::Backup:
            // A file another process holds is read all the same, as
            // BackupFile does; a backup keeps no set-id bit.
            if (const int32_t injected = Fault(STEP_BACKUP, m.p.backup))
                e = static_cast<plat::SysError>(injected);
            else
                e = plat::copy_file_staged(t.path, s.temp, s.stamp, true, plat::CopyBits::Backup);
            s.stamped = true;
            break;
        case Kind::Saved: {
            plat::FileStamp from;
            e = plat::save_file(t.path, t.saved, false, &from, s.temp);
            if (e == plat::SysError::Success) t.stamp = from;
            break;
        }
        }
        s.made = e == plat::SysError::Success;
        if (!s.made) {
            // The file goes alone: its copy is made as any other's, or its
            // step fails with the reason.
            no_room = e == plat::SysError::DiskFull;
            if (s.kind != Kind::Bytes) {
                if (no_room)
                    t.group_alone = true;
                else
                    t.group_error = static_cast<int32_t>(e);
            }
            m_journal.Unstaged(s.temp);
        }
    }
    // The new bytes of the whole group go to the disk together.
    std::vector<FlushFile> flush;
    for (const std::string& source : sources)
        flush.push_back({source, std::nullopt});
    for (const Staged& s : staged)
        if (s.made) flush.push_back({s.temp, s.stamped ? std::optional(s.stamp) : std::nullopt});
    std::vector<char> flushed(flush.size(), 0);
    for (size_t i : flush_files(flush))
        flushed[i] = 1;
    for (size_t i = 0; i < sources.size(); ++i)
        if (flushed[i]) m_flushed_sources.insert(sources[i]);
    size_t at = sources.size();
    for (Staged& s : staged) {
        if (!s.made) continue;
        const Member& m = members[s.member];
        Touched& t = m_touched[s.touched];
        plat::SysError e = flushed[at++] ? plat::SysError::Success : plat::SysError::WriteFault;
        if (e == plat::SysError::Success && s.kind == Kind::Bytes) {
            m_staged[m.p.source] = {s.temp, s.stamp}; // moved into place by its own step
            continue;
        }
        // Backups and saved copies take their names now, before any file
        // of the group changes.
        Forget(t.saved);
        if (e == plat::SysError::Success)
            e = plat::move_file(s.temp, t.saved, s.kind == Kind::Saved, {}, true, nullptr,
                                s.stamped ? &s.stamp : nullptr);
        if (e != plat::SysError::Success) {
            if (s.stamped)
                plat::remove_made(s.temp, s.stamp);
            else
                plat::delete_file(s.temp);
            if (s.kind != Kind::Bytes) t.group_error = static_cast<int32_t>(e);
        } else if (s.kind == Kind::Backup && s.stamped) {
            // What stands there now is known without a look: the copy made,
            // of the file found at the target.
            if (const struct stat* found = Look(t.path)) {
                struct stat made = *found;
                made.st_dev = static_cast<dev_t>(s.stamp.device);
                made.st_ino = static_cast<ino_t>(s.stamp.inode);
                made.st_nlink = 1;
                m_found[t.saved] = made;
            }
        }
        m_journal.Unstaged(s.temp);
    }
    // The saved copies' names are on the disk before the files can change,
    // which may reach their own disk sooner than the journal's.
    if (linked) m_journal.Touched(m_rollback_folder);
    m_journal.SettleStaged();
    return std::max(end, first + 1);
}

std::map<std::string, CUpdateInstaller::StagedCopy> CUpdateInstaller::StagePutBacks() {
    std::vector<std::pair<std::string, std::string>> wanted; // file, its temporary copy beside it
    for (const Touched& t : m_touched) {
        if (!t.changed || !t.existed || t.saved.empty() || !plat::is_file(t.saved)) continue;
        const std::optional<dev_t> there = DeviceOf(plat::parent_path(t.path));
        if (there && there != DeviceOf(plat::parent_path(t.saved))) wanted.emplace_back(t.path, CClientContext::TemporaryBeside(t.path));
    }
    std::map<std::string, StagedCopy> staged;
    if (wanted.size() < 2) return staged; // one file is put back as it always is
    m_journal.Hold();
    for (const auto& [path, temp] : wanted)
        m_journal.NoteStaged(temp, path);
    m_journal.Flush();
    std::vector<FlushFile> made;
    for (const auto& [path, temp] : wanted) {
        StagedCopy copy{temp, {}};
        if (plat::copy_file_staged(FindTouched(path)->saved, temp, copy.made) == plat::SysError::Success) {
            made.push_back({temp, copy.made});
            staged[path] = std::move(copy);
        } else {
            m_journal.Unstaged(temp);
        }
    }
    std::set<std::string> flushed;
    for (size_t i : flush_files(made))
        flushed.insert(made[i].path);
    std::erase_if(staged, [&](const auto& entry) {
        if (flushed.contains(entry.second.temp)) return false;
        DropStaged(entry.second);
        return true;
    });
    return staged;
}

plat::SysError CUpdateInstaller::MoveStaged(const StagedCopy& staged, const std::string& target,
                                            const plat::Replacing* replacing, bool* swapped) {
    const plat::SysError e = move_own_file(m_ctx, staged.temp, target, true, replacing, &staged.made);
    if (swapped) *swapped = false;
    if (e == plat::SysError::FileInvalid)
        if (const std::string found = plat::found_instead(staged.temp, staged.made); !found.empty()) {
            if (swapped) *swapped = true;
            m_ctx.WriteLog(plat::strprintf("... %s no longer holds the copy the client made there as %s: %s "
                                           "was found in its place, and nothing is installed from it.",
                                           plat::parent_path(staged.temp).c_str(),
                                           plat::file_name(staged.temp).c_str(), found.c_str()),
                           1);
        }
    return e;
}

void CUpdateInstaller::DropStaged(const StagedCopy& staged) {
    plat::remove_made(staged.temp, staged.made);
    m_journal.Unstaged(staged.temp);
}

int32_t CUpdateInstaller::CheckTargets(CUpdate& update) {
    using plat::SysError;
    using Type = std::filesystem::file_type;
    auto refuse = [&](const std::string& path, int32_t code) {
        m_ctx.WriteLog(plat::strprintf("... %s is not a file.", path.c_str()), 1);
        return Fail(code, static_cast<int32_t>(SysError::AccessDenied));
    };
    for (CFileEntry& e : update.files) {
        if (!e.ShouldInstall(m_ctx)) continue;
        Paths p = PathsOf(e);
        switch (e.action) {
        case ACTION_COPY:
        case ACTION_COPY_REGISTER:
        case ACTION_COPY_RUN_WAIT:
        case ACTION_COPY_RUN:
        case ACTION_COPY_RUN_DELETE:
            if (Type t = type_of(Look(p.target)); !absent(t) && t != Type::regular)
                return refuse(p.target, ERR_COPY);
            break;
        case ACTION_REMOVE: {
            // A folder is passed over as a missing file; a link is the
            // user's and is never removed in place of a file.
            Type t = type_of(Look(p.target));
            if (!absent(t) && t != Type::regular && t != Type::directory) return refuse(p.target, ERR_DELETE);
            break;
        }
        case ACTION_RENAME:
            if (p.rename_source.empty()) break;
            for (const std::string* path : {&p.rename_source, &p.target})
                if (Type t = type_of(Look(*path)); !absent(t) && t != Type::regular)
                    return refuse(*path, ERR_RENAME);
            break;
        default:
            break;
        }
    }
    return 0;
}

void CUpdateInstaller::UndoRegistrations() {
    for (auto it = m_registered.rbegin(); it != m_registered.rend(); ++it) {
        // The module's own unregistration first, then every key and value
        // the registration or the unregistration changed is put back as it
        // was: what it wrote goes, what it replaced returns. What other
        // steps wrote in between (a copy left for the next start) is not
        // the registration's and stays.
        RegistryChanges changes;
        changes.Add(it->before, it->after);
        if (plat::is_file(it->file)) {
            RegistryImage registered = RegistryImage::Take();
            plat::call_library_registration(it->file, true);
            plat::FolderHold::drop_all();
            ForgetAll();
            changes.Add(registered, RegistryImage::Take());
        }
        changes.Restore(it->before);
        m_journal.NoteUnregistered(it->file);
        m_ctx.WriteLog(plat::strprintf("... registration of %s is removed.", it->file.c_str()), 2);
    }
    m_registered.clear();
}

int32_t CUpdateInstaller::Confine(const CFileEntry& e, const Paths& p, std::set<std::string>& admitted) {
    int32_t code = ERR_COPY;
    std::vector<const std::string*> paths = {&p.location, &p.target};
    switch (e.action) {
    case ACTION_COPY:
        break;
    case ACTION_COPY_REGISTER:
        code = ERR_REGISTER;
        break;
    case ACTION_COPY_RUN_WAIT:
    case ACTION_COPY_RUN:
    case ACTION_COPY_RUN_DELETE:
        code = ERR_EXECUTE;
        break;
    case ACTION_REMOVE:
        code = ERR_DELETE;
        break;
    case ACTION_RENAME:
        code = ERR_RENAME;
        paths.push_back(&p.rename_source);
        break;
    default:
        return 0; // touches nothing
    }
    auto refuse = [&](const std::string& path, int32_t error) -> int32_t {
        if (path.empty()) return 0;
        const bool location = &path == &p.location;
        if (location && admitted.contains(path)) return 0;
        std::optional<bool> link;
        if (!location) {
            const struct stat* st = Look(path);
            link = st && S_ISLNK(st->st_mode);
        }
        std::string why = m_scope.Refusal(path, link);
        if (why.empty()) {
            if (location) admitted.insert(path);
            return 0;
        }
        // A link to a terminal, a pipe or a device is first of all no file.
        struct stat st {};
        if (!location && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            m_ctx.WriteLog(plat::strprintf("... %s is not a file.", path.c_str()), 1);
        m_ctx.WriteLog("... " + why + ": refused.", 1);
        return Fail(error, static_cast<int32_t>(plat::SysError::AccessDenied));
    };
    for (const std::string* path : paths)
        if (int32_t r = refuse(*path, code); r < 0) return r;
    if (PolicyBackup(e)) return refuse(e.action == ACTION_RENAME ? p.rename_backup : p.backup, ERR_BACKUP);
    return 0;
}

int32_t CUpdateInstaller::SaveAlone(Touched& t) {
    t.group_alone = false;
    Forget(t.saved);
    plat::SysError e = plat::SysError::Success;
    if (t.group_backup == Touched::GroupBackup::Made) {
        // The backup its group would have made: a file another process
        // holds is read all the same, and it keeps no set-id bit.
        if (const int32_t injected = Fault(STEP_BACKUP, t.saved))
            e = static_cast<plat::SysError>(injected);
        else
            e = m_ctx.CopyFileNoted(t.path, t.saved, true, plat::CopyBits::Backup);
    } else {
        plat::make_folders(m_rollback_folder, 0700, 0700);
        e = save_for_rollback(t.path, t.saved, t.stamp);
        if (e == plat::SysError::Success) plat::sync_folder(m_rollback_folder);
    }
    if (e != plat::SysError::Success) return Fail(ERR_BACKUP, static_cast<int32_t>(e));
    return 0;
}

int32_t CUpdateInstaller::InstallEntry(CFileEntry& e) {
    Paths p = PathsOf(e);
    m_ctx.WriteLog(plat::strprintf("- Defined target file : %s ...", p.source.c_str()), 3);
    m_ctx.WriteLog(plat::strprintf("- Defined install location : %s ...", p.location.c_str()), 3);
    m_ctx.WriteLog(plat::strprintf("- Defined installation file : %s ...", p.target.c_str()), 3);
    m_ctx.WriteLog(plat::strprintf("- Defined backup file : %s ...", p.backup.c_str()), 3);
    m_ctx.WriteLog(plat::strprintf("- Defined rename backup file : %s ...", p.rename_backup.c_str()), 3);

    // Backs up a file the update is about to change, by the backup policy,
    // and remembers it for the rollback.
    auto guard = [&](const std::string& file, const std::string& backup) -> int32_t {
        if (Touched* t = FindTouched(file); t && !t->noted) {
            // Its group saved it already, by the backup policy too, or left
            // that to this step.
            if (t->group_error) return Fail(ERR_BACKUP, t->group_error);
            if (t->group_alone)
                if (int32_t r = SaveAlone(*t); r < 0) return r;
            if (t->group_backup != Touched::GroupBackup::None)
                m_ctx.WriteLog(t->group_backup == Touched::GroupBackup::Made ? "... Backuped." : "... Backup is skipped.",
                               3);
            return Remember(file, {}, false);
        }
        std::string made;
        if (PolicyBackup(e) && !backup.empty() && plat::is_file(file)) {
            int32_t r = BackupFile(file, backup);
            if (r < 0) return r;
            m_ctx.WriteLog(r == 0 ? "... Backuped." : "... Backup is skipped.", 3);
            if (r == 0) made = backup;
        }
        return Remember(file, made, PolicyDeletesBackup(e));
    };
    auto remove_target = [&]() -> int32_t {
        plat::clear_read_only(p.target);
        int32_t injected = Fault(STEP_REMOVE, p.target);
        plat::SysError err = injected ? static_cast<plat::SysError>(injected) : plat::delete_file(p.target);
        if (err != plat::SysError::Success) return Fail(ERR_DELETE, static_cast<int32_t>(err));
        MarkChanged(p.target);
        m_installed_targets.push_back(p.target);
        m_ctx.WriteLog("... Removed.", 2);
        return 0;
    };

    switch (e.action) {
    case ACTION_COPY:
    case ACTION_COPY_REGISTER:
    case ACTION_COPY_RUN_WAIT:
    case ACTION_COPY_RUN:
    case ACTION_COPY_RUN_DELETE: {
        // The update's own download was looked up with its group.
        if (const struct stat* own = IsMovable(p.source) ? Look(p.source) : nullptr;
            own ? S_ISDIR(own->st_mode) : !plat::is_file(p.source))
            return ERR_NOT_FOUND;
        size_t touched_before = m_touched.size();
        if (int32_t r = guard(p.target, p.backup); r < 0) return r;
        int32_t r = CopyFileWithRetry(p.source, p.target);
        if (r < 0) return r;
        if (r == 0) MarkChanged(p.target);
        m_ctx.WriteLog(r == 0 ? "... Copied." : "... Skipped to reboot.", 2);
        if (r == 0 || !m_waiting_source.empty()) m_installed_targets.push_back(p.target);
        if (r == 1) {
            // The target was not changed; the rollback has nothing to put
            // back, unless an interrupted install left it half done.
            m_touched.erase(std::remove_if(m_touched.begin() + static_cast<std::ptrdiff_t>(touched_before),
                                           m_touched.end(), [](const Touched& t) { return !t.taken_over; }),
                            m_touched.end());
            m_touched_at.clear();
            for (size_t i = 0; i < m_touched.size(); ++i)
                m_touched_at[m_touched[i].path] = i;
            if (e.date && !m_waiting_source.empty()) plat::set_file_modified(m_waiting_source, *e.date);
            return 0; // neither registered, run nor deleted: it is not there yet
        }
        TestStopPoint("copied");
        if (e.date) {
            int32_t injected = Fault(STEP_SET_DATE, p.target);
            plat::SysError err = injected                         ? static_cast<plat::SysError>(injected)
                                 : Dated(p.source, *e.date)       ? plat::SysError::Success
                                                                  : plat::set_file_modified(p.target, *e.date);
            if (err != plat::SysError::Success) return Fail(ERR_COPY, static_cast<int32_t>(err));
        }
        if (e.action == ACTION_COPY_REGISTER) {
            if (int32_t rr = SelfRegister(p.target); rr < 0) return rr;
            m_ctx.WriteLog("... Registered.", 2);
        } else if (e.action != ACTION_COPY) {
            bool wait = e.action != ACTION_COPY_RUN;
            // Files arrive without the execute permission; the vendor asked
            // for this one to be run.
            plat::add_execute(p.target);
            if (int32_t rr = RunProgram({p.target}, p.location, wait); rr < 0) return rr;
            m_ctx.WriteLog("... Executed.", 2);
            if (e.action == ACTION_COPY_RUN_DELETE) return remove_target();
        }
        return 0;
    }
    case ACTION_REMOVE:
        if (!plat::is_file(p.target)) {
            m_ctx.WriteLog("... removing is skipped.", 2);
            return 0;
        }
        if (int32_t r = guard(p.target, p.backup); r < 0) return r;
        return remove_target();
    case ACTION_RENAME: {
        if (p.rename_source.empty()) return 0;
        if (!plat::is_file(p.rename_source)) return ERR_NOT_FOUND;
        if (int32_t r = guard(p.rename_source, p.rename_backup); r < 0) return r;
        if (int32_t r = Remember(p.target, {}, false); r < 0) return r;
        if (int32_t r = MoveFileTo(p.rename_source, p.target); r < 0) return r;
        MarkChanged(p.rename_source);
        MarkChanged(p.target);
        m_installed_targets.push_back(p.target);
        m_ctx.WriteLog("... Renamed.", 2);
        return 0;
    }
    default:
        m_ctx.WriteLog("... no action defined for this file.", 2);
        return 0;
    }
}

bool CUpdateInstaller::InstallUpdate(CProduct& product, CUpdate& update) {
    if (m_download_folder.empty() && !Prepare(product, update)) return AskContinue(ERR_TARGET_INVALID);
    m_update_failed = false;
    ForgetAll();
    m_list_backups = update.files.size() >= 64;
    // Every path the update names is checked before any of its steps runs:
    // a server's path outside the product and the machine refuses the whole
    // update, so nothing is copied, started or loaded for it.
    std::set<std::string> admitted;
    for (CFileEntry& e : update.files) {
        if (int32_t refused = Confine(e, PathsOf(e), admitted); refused < 0) {
            m_ctx.WriteLog(plat::strprintf("Processing update file %s ...", e.file_name.c_str()), 2);
            m_ctx.processed = true;
            m_update_failed = true;
            return AskContinue(refused);
        }
    }
    if (int32_t r = CheckTargets(update); r < 0) {
        m_update_failed = true;
        return AskContinue(r);
    }
    m_movable_sources.clear();
    std::map<std::string, int> uses;
    for (CFileEntry& e : update.files)
        ++uses[PathsOf(e).source];
    for (const auto& [source, count] : uses)
        if (count == 1 && plat::is_below(source, m_download_folder)) m_movable_sources.insert(source);
    TestStopPoint("installing");
    size_t group_end = 0;
    // The install location made last, while only plain copies ran since:
    // nothing of theirs removes a folder, where a program or a module might.
    std::string made;
    for (size_t i = 0; i < update.files.size(); ++i) {
        CFileEntry& e = update.files[i];
        if (i >= group_end) group_end = NoteGroup(update, i);
        m_ctx.WriteLog(plat::strprintf("Processing update file %s ...", e.file_name.c_str()), 2);
        Paths p = PathsOf(e);
        if (!e.ShouldInstall(m_ctx)) {
            m_ctx.WriteLog("... Processing is skipped with comparison conditions.", 2);
            continue;
        }
        m_ctx.processed = true;
        if (p.location != made || made.empty()) MakeLocation(p.location);
        made = e.action == ACTION_COPY ? p.location : std::string();
        int32_t r = InstallEntry(e);
        if (m_stopped) {
            m_update_failed = true;
            return false;
        }
        if (r < 0) {
            // The update is rolled back: none of its remaining steps runs,
            // so no module is registered and no program runs against a
            // half-installed product. A failed file operation names its
            // file, and so does a file that could not be left for later.
            m_update_failed = true;
            const bool names_file = ErrorTakesSystemError(r) || r == ERR_SKIP;
            return AskContinue(r, names_file ? "File " + p.target : std::string());
        }
    }
    return true;
}

void CUpdateInstaller::MakeLocation(const std::string& location) {
    // The folders that are not there yet are noted before any is made, so
    // that an undo (here or at the next start) removes them again.
    std::vector<std::string> missing;
    for (std::string folder = plat::native_path(location); !folder.empty() && absent(entry_type(folder));) {
        missing.push_back(folder);
        const std::string up = plat::parent_path(folder);
        if (up == folder) break;
        folder = up;
    }
    if (!missing.empty()) {
        m_journal.Hold();
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            m_journal.NoteFolder(*it);
            m_made_folders.push_back(*it);
        }
        m_journal.Flush();
    }
    CClientContext::CreateFolderPath(location);
}

bool CUpdateInstaller::RestoreUpdate(CProduct& product, CUpdate& update, bool restore) {
    // Copies a group made for files whose steps never ran, or were skipped.
    for (const auto& [source, copy] : m_staged)
        DropStaged(copy);
    m_staged.clear();
    if (restore) {
        // Registrations go while their modules are still in place.
        UndoRegistrations();
        std::vector<HeldFileNote> still_held;
        // The client's own saved copies: they move back onto their files.
        auto own = [&](const Touched& t) {
            return !t.saved.empty() && (t.adopted || t.drop || plat::is_below(t.saved, m_rollback_folder));
        };
        // A file that cannot be put back now keeps its saved copy and waits
        // for a later start, which tries again.
        auto hold = [&](const Touched& t, plat::SysError reason) {
            still_held.push_back({t.path, t.existed, t.saved, own(t), reason});
        };
        // Every copy that may move is named in the journal first, in one
        // flush for them all, with the name in the rollback folder that the
        // update's file steps aside to where it shares that file system.
        std::vector<std::pair<std::string, std::string>> moving;
        std::map<std::string, std::string> aside; // by path
        std::map<std::string, bool> beside_store; // by folder: on the rollback folder's file system
        struct stat store {};
        const bool store_there = plat::create_folder(m_rollback_folder, true) == plat::SysError::Success &&
                                 ::stat(m_rollback_folder.c_str(), &store) == 0;
        for (const Touched& t : m_touched) {
            if (!t.changed || !t.existed || !own(t) || !plat::is_file(t.saved)) continue;
            const std::string folder = plat::parent_path(t.path);
            auto [at, fresh] = beside_store.try_emplace(folder, false);
            struct stat st {};
            if (fresh)
                at->second = store_there && ::stat(folder.c_str(), &st) == 0 && st.st_dev == store.st_dev;
            if (at->second)
                aside[t.path] = plat::join_path(m_rollback_folder, "undone." + std::to_string(moving.size()));
            moving.emplace_back(t.path, at->second ? aside[t.path] : std::string());
        }
        m_journal.NoteMovingBack(moving);
        std::map<std::string, StagedCopy> staged_back = StagePutBacks();
        for (auto it = m_touched.rbegin(); it != m_touched.rend(); ++it) {
            if (!it->changed) continue; // the run never wrote it: nothing to put back
            m_ctx.WriteLog(plat::strprintf("Processing backuped file %s ...", it->path.c_str()), 2);
            m_journal.Touched(plat::parent_path(it->path));
            if (it->existed && it->saved.empty()) continue; // never changed: it was in use
            std::filesystem::file_type type = entry_type(it->path);
            if (!absent(type) && type != std::filesystem::file_type::regular) {
                // Not what this run put there: a link or folder is left alone.
                m_ctx.WriteLog(
                    ComposeErrorMessage(ERR_COPY, m_stage, static_cast<int32_t>(plat::SysError::AccessDenied))
                        .log,
                    1);
                continue;
            }
            // Already back (a rollback cut off before): nothing to write.
            if (it->existed && SameFileBytes(it->saved, it->path)) continue;
            if (!absent(type)) plat::clear_read_only(it->path);
            if (!it->existed && !absent(type)) {
                plat::SysError e = plat::delete_file(it->path);
                if (e != plat::SysError::Success) {
                    m_ctx.last_system_error = static_cast<int32_t>(e);
                    if (e != plat::SysError::SharingViolation)
                        m_ctx.WriteLog(ComposeErrorMessage(ERR_DELETE, m_stage, static_cast<int32_t>(e)).log,
                                       1);
                    hold(*it, e);
                    continue;
                }
                m_ctx.WriteLog(plat::strprintf("... bad install %s is removed.", it->path.c_str()), 2);
            }
            if (it->existed) {
                m_ctx.WriteLog(plat::strprintf("... restoring file %s ...", it->path.c_str()), 2);
                // Over the update's file in one step: the file is wholly the
                // update's or wholly its old self.
                const auto beside = aside.find(it->path);
                const auto staged = staged_back.find(it->path);
                plat::SysError e = plat::SysError::FileInvalid;
                if (staged != staged_back.end()) {
                    e = MoveStaged(staged->second, it->path, nullptr);
                    if (e == plat::SysError::Success) m_journal.Unstaged(staged->second.temp);
                    // A copy whose name another account took is not put
                    // back (nor is what took it removed): the saved copy
                    // is, the single way.
                    if (e == plat::SysError::FileInvalid) DropStaged(staged->second);
                    if (e == plat::SysError::Success || e == plat::SysError::FileInvalid)
                        staged_back.erase(staged);
                }
                if (e == plat::SysError::FileInvalid)
                    e = PutSavedCopyBack(m_ctx, it->saved, it->path, own(*it),
                                         beside == aside.end() ? std::string() : beside->second);
                if (e == plat::SysError::Success) {
                    if (own(*it)) m_journal.Touched(plat::parent_path(it->saved));
                    m_ctx.WriteLog("... restored.", 2);
                } else {
                    m_ctx.last_system_error = static_cast<int32_t>(e);
                    if (e != plat::SysError::SharingViolation)
                        m_ctx.WriteLog(ComposeErrorMessage(ERR_COPY, m_stage, static_cast<int32_t>(e)).log,
                                       1);
                    hold(*it, e);
                }
            }
            TestStopPoint("restoring");
        }
        // Copies of files that were back already, or could not be put back.
        for (const auto& [path, copy] : staged_back)
            DropStaged(copy);
        KeepForLaterStart(m_ctx, product.name, update.name, still_held, m_scope);
        m_journal.RemoveMadeFolders(m_made_folders, m_scope);
        // Files this update left for restart must not be copied after all.
        if (!m_reboot_sources.empty()) {
            CopyOnRestartBatch batch = StoreBatch(m_ctx);
            for (const auto& source : m_reboot_sources) {
                batch.Remove(source);
                DiscardWaiting(source);
            }
            SaveStoreBatch(m_ctx, batch);
            if (batch.Entries().empty()) m_ctx.reboot_pending = false;
        }
    } else {
        // Saved copies earlier runs had to keep for this update are not
        // needed any more once it is wholly installed.
        for (const std::string& kept : KeptRollbackFolders(m_ctx, product.name, update.name))
            if (kept != m_rollback_folder) m_journal.Tidy(TidyKind::Kept, kept);
        // The update's success value is part of its commit: noted with the
        // done line, written right after it, and written by the next start
        // should a kill come between.
        if (!update.on_success.empty()) m_journal.Tidy(TidyKind::OnSuccess, update.on_success);
        // The update holds its targets now: older copies still waiting for
        // the next start onto them would put older bytes back.
        if (!m_installed_targets.empty()) {
            const CopyOnRestartBatch batch = StoreBatch(m_ctx);
            for (const std::string& target : m_installed_targets)
                if (std::any_of(batch.Entries().begin(), batch.Entries().end(), [&](const auto& w) {
                        return w.target == target &&
                               std::find(m_reboot_sources.begin(), m_reboot_sources.end(), w.source) ==
                                   m_reboot_sources.end();
                    }))
                    m_journal.Tidy(TidyKind::Unwait, target);
        }
    }
    // Backups the policy does not keep go once the update is over.
    for (const CFileEntry& e : update.files) {
        Paths p = PathsOf(e);
        const std::string& backup = e.action == ACTION_RENAME ? p.rename_backup : p.backup;
        if (backup.empty() || !PolicyBackup(e)) continue;
        const struct stat* found = Look(backup);
        if (!found || !m_scope.Refusal(backup, S_ISLNK(found->st_mode)).empty() ||
            (S_ISLNK(found->st_mode) ? !plat::is_file(backup) : S_ISDIR(found->st_mode)))
            continue;
        if (PolicyDeletesBackup(e))
            m_journal.Tidy(TidyKind::Backup, backup);
        else
            m_ctx.WriteLog("... backup file is skipped.", 2);
    }
    m_journal.Tidy(TidyKind::Rollback, m_rollback_folder);
    // Second names a group kept beside their files (moved back onto them
    // already where the update was undone).
    for (const Touched& t : m_touched)
        if (t.beside) m_journal.Tidy(TidyKind::Beside, t.saved);
    // Saved copies taken over from an older entry lie in that entry's folder
    // (which goes with them also when they moved back onto their files).
    for (const Touched& t : m_touched)
        if (t.adopted) m_journal.Tidy(TidyKind::Copy, t.saved);
    if (m_scope.Refusal(m_backup_folder).empty()) {
        m_journal.Tidy(TidyKind::Folder, m_backup_folder);
        m_journal.Tidy(TidyKind::Folder, plat::parent_path(m_backup_folder));
    }
    // Every file is final now: the commit puts the renames on the disk,
    // then the done line, and only then does anything an undo would need go.
    m_on_success_result = m_journal.Commit();
    m_record_for = nullptr;
    m_touched.clear();
    m_touched_at.clear();
    m_made_folders.clear();
    m_dated.clear();
    m_flushed_sources.clear();
    ForgetAll();
    m_registered.clear();
    m_reboot_sources.clear();
    m_installed_targets.clear();
    return m_result >= 0;
}

} // namespace klc
