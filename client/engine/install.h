#pragma once
// Downloading and installing the selected updates: pieces are downloaded,
// archives unpacked, each file's action applied with a backup, and a failed
// update rolled back so that every file it touched is as it was before.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/engine/confine.h"
#include "client/engine/context.h"
#include "client/engine/host.h"
#include "client/engine/product.h"
#include "client/engine/registry_image.h"
#include "client/engine/transfer_settings.h"
#include "client/engine/update_journal.h"
#include "platform/base/lanes.h"

namespace klc {

class CTransferEngine;
class CPageConnection;
class CDownloadAhead;

// Steps of the installation where a failure can be injected by tests.
enum InstallStep : int32_t {
    STEP_BACKUP = 1,
    STEP_COPY,
    STEP_SET_DATE,
    STEP_REGISTER,
    STEP_EXECUTE,
    STEP_REMOVE,
    STEP_RENAME,
};

// The log line for a target whose set-id bits a replacement will not carry
// over, as it lies in a folder another account may change (see
// plat::set_id_withheld); empty for any other target.
std::string SetIdWithheldNote(const std::string& target);

// The copy-on-restart batch: the files it copies when the machine starts
// next, kept as POSIX shell lines.
class CopyOnRestartBatch {
  public:
    // One file waiting for the next start: its bytes, kept under a name no
    // later run writes; where they go; their SHA-256 digest (hex); the log
    // that hears of a copy that had to be skipped.
    struct Waiting {
        std::string source;
        std::string target;
        std::string digest;
        std::string log;
    };

    explicit CopyOnRestartBatch(std::string path) : m_path(std::move(path)) {}

    // Reads the entries of an existing batch; a missing batch, and one that
    // is not this user's own file, holds none.
    bool Load();
    void Add(Waiting waiting);
    // Removes the entry copying this source; true when one was there.
    bool Remove(const std::string& source);
    // Removes every entry onto `target` except those copying a source of
    // `keep`; returns the sources of the removed ones.
    std::vector<std::string> RemoveTarget(const std::string& target,
                                          const std::vector<std::string>& keep = {});
    // Writes the batch atomically (or deletes it when no entry is left).
    int32_t Save(CClientContext& ctx) const;
    // Makes the batch's copies as its lines say, then removes what they
    // leave and, when every copy was made, the batch: false when one failed
    // and waits for the next start.
    bool RunCopies() const;

    const std::vector<Waiting>& Entries() const { return m_entries; }
    // The batch's text as it stands on the disk once loaded: a batch an
    // earlier client wrote keeps that client's head (and runs with it); Save
    // always writes this client's.
    std::string Text() const;
    const std::string& Path() const { return m_path; }
    // The folder below which waiting files are kept, one folder each.
    std::string WaitingRoot() const;

  private:
    std::string Compose(std::string_view head) const;

    std::string m_path;
    std::vector<Waiting> m_entries;
    bool m_previous_head = false; // loaded from a batch an earlier client wrote
};

// Deletes a waiting file with its own folder (and the waiting root when
// that was the last).
void DiscardWaiting(const std::string& source);

// The batch of the machine's store, and the RunOnce value that starts it
// kept in step: removed when the batch holds nothing any more.
CopyOnRestartBatch StoreBatch(CClientContext& ctx);
void SaveStoreBatch(CClientContext& ctx, const CopyOnRestartBatch& batch);
// Writes the RunOnce value that starts the batch at the next start.
bool RegisterStoreBatch(const CopyOnRestartBatch& batch, int32_t* sys_error);
// The RunOnce value's command, when there is one, and its removal.
std::optional<std::string> RunOnceCommand();
void RemoveRunOnceCommand();
// A kill between the batch and its value leaves one without the other: the
// value goes when no batch holds a copy, and is written again when one does.
void MendRunOnce(CClientContext& ctx);

// Writes an update's success value ("registry path,value") and puts it on
// the disk: 0, or ERR_ON_SUCCESS with the system error in the context.
int32_t WriteSuccessValue(CClientContext& ctx, const std::string& text);

// A text in single quotes for a POSIX shell ("it's" → 'it'\''s').
std::string ShellQuote(std::string_view text);

// Starts the command line of the RUN switch in the product folder, without
// waiting; a command that cannot be split or started is logged. True when it
// started.
bool StartFinalProgram(CClientContext& ctx);

constexpr const char* kRunOnceKey = "HKLM/SOFTWARE/Microsoft/Windows/CurrentVersion/RunOnce";
constexpr const char* kRunOncePath = "HKLM/SOFTWARE/Microsoft/Windows/CurrentVersion/RunOnce/KLClientReboot";

class CUpdateInstaller {
  public:
    CUpdateInstaller(CClientContext& ctx, IClientHost& host);
    ~CUpdateInstaller();

    // The update page's whole work over the selected updates of the
    // catalogue: 0 when all were processed, 1 when the run stopped.
    int32_t LoadUpdates(CCatalogue& catalogue, const CTransferSettings& settings,
                        const CRequestInfo& request_template);

    // Single steps, each callable on its own.
    bool DownloadUpdate(CProduct& product, CUpdate& update);
    bool InstallUpdate(CProduct& product, CUpdate& update);
    bool RestoreUpdate(CProduct& product, CUpdate& update, bool restore);

    int32_t CopyFileWithRetry(const std::string& source, const std::string& target);
    bool IsMovable(const std::string& source) const;
    int32_t BackupFile(const std::string& file, const std::string& backup);
    int32_t RegisterCopyOnReboot(const std::string& source, const std::string& target);
    int32_t RunProgram(const std::vector<std::string>& argv, const std::string& folder, bool wait);
    int32_t SelfRegister(const std::string& file);
    int32_t MoveFileTo(const std::string& existing, const std::string& target);
    int32_t ApplyOnSuccess(const std::string& text);
    bool DeleteFolderFiles(const std::string& folder, bool ask);

    // The engine used by DownloadUpdate (LoadUpdates makes its own).
    void SetTransfer(CTransferEngine* engine) { m_transfer = engine; }
    // Tests make a step fail: a non-zero platform error number fails the step.
    using FaultHook = std::function<int32_t(InstallStep step, const std::string& path)>;
    void SetFaultHook(FaultHook hook) { m_fault = std::move(hook); }

    int32_t PageResult() const { return m_result; }
    // True when a step of the last InstallUpdate failed.
    bool UpdateFailed() const { return m_update_failed; }
    bool Stopped() const { return m_stopped; }
    const std::string& DownloadFolder() const { return m_download_folder; }

    // The failure handling of the pages: stores the code, logs its text
    // (with `detail` before it) and asks whether to go on (false ends the
    // run). `item` is the update file a failure to load it names.
    bool AskContinue(int32_t code, const std::string& detail = {}, const std::string& item = {});

  private:
    struct Touched {
        std::string path;
        bool existed = false;
        std::string saved;       // a copy of the file as it was
        bool changed = false;    // this run wrote, replaced or removed it
        bool taken_over = false; // from the entry of a file an interrupted install left held
        bool adopted = false;    // ... with a saved copy of the client's, removed at the end
        bool drop = false;       // the saved copy is a backup the policy removes after the update
        bool beside = false;     // ... or a second name of the file beside it, which goes after the update
        bool noted = true;       // false: only its group's note names it yet (see NoteGroup)
        // What its group did for the backup the policy asks of it: made it
        // (it is `saved`), or found one there already, which stays.
        enum class GroupBackup { None, Made, Skipped } group_backup = GroupBackup::None;
        // Its group could not save it (a backup or a saved copy): the
        // file's step fails with this error and it is never changed.
        int32_t group_error = 0;
        // Its group found no room for its copies: its backup or saved copy
        // (noted already, as `saved`) is made at its own step, alone.
        bool group_alone = false;
        // The file that stood at the path when it was saved (none: nothing
        // did); only that file is ever replaced there.
        std::optional<plat::FileStamp> stamp;
    };
    // A module this run registered, with the store as it was before and
    // after its registration.
    struct Registration {
        std::string file;
        RegistryImage before;
        RegistryImage after;
    };
    struct Paths;

    bool Prepare(CProduct& product, CUpdate& update);
    // Why the pieces of an entry are worth loading once more from their
    // start: one is not the size the INF gives, or one made of bytes an
    // earlier run kept does not match its checksum (the kept copy is damaged,
    // the server is not to blame).
    enum class Reload { No, Wrong, KeptDamaged };
    // How a piece of an entry is downloaded (see PieceOf).
    struct Piece;
    Piece PieceOf(const CFileEntry& entry, size_t k, const std::string& piece_list) const;
    // Small files over HTTP are loaded ahead over a few connections more
    // (see CDownloadAhead) when an update has many: at most this large, at
    // least this many, in this many lanes, this many files ahead.
    static constexpr int32_t kAheadLargest = 1 << 20;
    static constexpr size_t kAheadFewest = 8;
    static constexpr size_t kAheadLanes = 4;
    static constexpr size_t kAheadWindow = 64;
    void StartAhead(CUpdate& update);
    // Removes a downloaded piece and its resume record, once no lane
    // writes it.
    void Discard(const std::string& local);
    // Downloads the pieces of an entry into the download folder, noting each
    // one that arrived.
    int32_t FetchPieces(CFileEntry& entry, std::vector<std::string>& locals, Reload& reload);
    // What unpacking an entry's archive came to: `wrong` and the archive
    // layer's `reason` when the pieces are no sound archive.
    struct Unpacked {
        int32_t result = 0;
        bool wrong = false;
        std::string reason;
        int32_t sys_error = 0;
    };
    // Safe beside the page's own work: it changes nothing of the installer's.
    Unpacked Unpack(const CFileEntry& entry, const std::vector<std::string>& locals) const;
    // An archive being unpacked on m_helper while the next file downloads.
    struct PendingUnpack;
    // Downloads an entry's pieces and unpacks its archive, loading them once
    // more when they are not what the INF describes; false when the update
    // fails. With `pending`, an archive from a first attempt is handed to the
    // helper and judged by Settle.
    bool LoadEntry(CFileEntry& entry, std::unique_ptr<PendingUnpack>* pending, int first_attempt);
    // Waits for the archive being unpacked and judges it as if it had been
    // unpacked in line: its lines are logged, then, when it holds, what
    // the page logged meanwhile. False when the update fails.
    bool Settle(std::unique_ptr<PendingUnpack>& pending);
    // Discards every piece of the entry, those of earlier runs too, and the
    // `bytes` they added to the progress; `say`: logs that the file is
    // loaded once more.
    void DiscardLoaded(const CFileEntry& entry, int64_t bytes, bool say);
    Paths PathsOf(const CFileEntry& entry) const;
    // Where an archive entry is unpacked: the download folder itself, or,
    // for a name that files of two archives, a piece or the folder's own
    // files could share, a folder of it named by the archive's base
    // ("_0001"), so that none overwrites another.
    std::string UnpackFolderOf(const CFileEntry& entry) const;
    // The names of the update's files that are unpacked straight into the
    // download folder: a folder made and removed for every archive costs
    // more than the file it holds.
    void ChooseUnpackFolders(const CUpdate& update);
    bool PolicyBackup(const CFileEntry& entry) const;
    bool PolicyDeletesBackup(const CFileEntry& entry) const;
    int32_t Fault(InstallStep step, const std::string& path);
    int32_t Fail(int32_t code, int32_t sys_error);
    // Remembers a file before the update changes it.
    // `drop_backup`: the policy deletes that backup once the update is over.
    int32_t Remember(const std::string& path, const std::string& policy_backup, bool drop_backup);
    // The update's entry in the context's journal, open from its first
    // download to the end of its install or rollback.
    void OpenRecord(const CProduct& product, const CUpdate& update);
    void CloseRecord();
    void MarkChanged(const std::string& path);
    Touched* FindTouched(const std::string& path);
    // What stands at `path`, a link not followed, as the update first found
    // it: each path is looked up once per update, and the steps after that
    // decide by what was found. The step that changes a file checks it once
    // more where it acts, through the folder it holds (plat::move_file), and
    // the file's entry is forgotten once the update has changed it.
    // Null where nothing was there.
    // In an update of many files the backup folder is listed once, and a
    // backup's name it did not hold is taken as absent without a look (see
    // Unlisted); a name the update forgets is looked at again.
    const struct stat* Look(const std::string& path);
    void Forget(const std::string& path);
    void ForgetAll();
    bool Unlisted(const std::string& path);
    // Plain copies of the update's own files, in a row from `first`: each
    // file's saved copy is made and every one is noted, their new bytes and
    // the notes are flushed once for the group, and their renames then wait
    // for nothing else. Returns where the group ends.
    size_t NoteGroup(CUpdate& update, size_t first);
    // Whether an entry goes with a group (see NoteGroup); `target_exists`
    // tells whether a file stands at the target, `backup` whether the
    // group is to make the backup the policy asks for.
    bool Groupable(CFileEntry& entry, bool* target_exists = nullptr, bool* backup = nullptr);
    // Copies of the saved copies of the changed files that lie on another
    // file system than their copies, made beside them under temporary
    // names and flushed as a group, so that a rollback renames them onto
    // the files as the install renamed the new ones (by file).
    // A copy the client made beside a file, under a temporary name, and
    // which file it made there (see plat::copy_file_staged).
    struct StagedCopy {
        std::string temp;
        plat::FileStamp made;
    };
    std::map<std::string, StagedCopy> StagePutBacks();
    // Moves a copy made beside `target` onto it, or says why not: a name
    // that no longer holds the copy made is logged with what was found
    // (`swapped` set).
    plat::SysError MoveStaged(const StagedCopy& staged, const std::string& target,
                              const plat::Replacing* replacing, bool* swapped = nullptr);
    // Removes a copy made beside a file and lets go of its note.
    void DropStaged(const StagedCopy& staged);
    // The file system a folder lies on (asked once per folder).
    std::optional<dev_t> DeviceOf(const std::string& folder);
    // Whether a group keeps the files it saves in `folder` (on the disk
    // `there`, another than the store's) as second names beside them: only
    // where no other account may change what stands there.
    bool SavesBeside(const std::string& folder, std::optional<dev_t> there, std::optional<dev_t> store);
    // Refuses an update whose targets hold a folder or a link before any
    // of its steps runs.
    int32_t CheckTargets(CUpdate& update);
    void UndoRegistrations();
    int32_t InstallEntry(CFileEntry& entry);
    // Makes the backup or saved copy a group noted for a file but found no
    // room for, at the file's own step.
    int32_t SaveAlone(Touched& touched);
    // Makes an install location with the folders missing above it, each
    // noted first (m_made_folders) for an undo to remove.
    void MakeLocation(const std::string& location);
    // Refuses an entry whose paths leave the update's folders, with the
    // error of the step that would have reached outside. `admitted` holds
    // the install locations one pass over the update found inside them
    // already: most entries share one, which is looked up once.
    int32_t Confine(const CFileEntry& entry, const Paths& paths, std::set<std::string>& admitted);
    CPageConnection& Connection();

    CClientContext& m_ctx;
    IClientHost& m_host;
    CTransferEngine* m_transfer = nullptr;
    std::unique_ptr<CPageConnection> m_connection;
    std::unique_ptr<CDownloadAhead> m_ahead; // while an update downloads
    std::unique_ptr<plat::Helper> m_helper;
    FaultHook m_fault;

    int32_t m_result = 0;
    int32_t m_stage = 3;
    bool m_stopped = false;
    bool m_yes_for_all = false;
    bool m_update_failed = false;
    // What writing the success value of the update last committed came to.
    int32_t m_on_success_result = 0;

    std::string m_download_folder;
    std::string m_backup_folder;
    std::string m_rollback_folder;
    // The name the next saved copy gets in the rollback folder: never one
    // given before in the same folder, also when a file it was meant for is
    // left for the next start and drops out of m_touched.
    size_t m_next_saved = 0;
    // Downloaded or unpacked files that exactly one entry of the update
    // installs: they are moved onto their targets instead of copied.
    std::set<std::string> m_movable_sources;
    std::set<std::string> m_unpacked_flat; // see ChooseUnpackFolders
    InstallScope m_scope;
    std::vector<Touched> m_touched;
    std::map<std::string, size_t> m_touched_at; // index into m_touched by path
    std::vector<std::string> m_made_folders;    // folders the update made, outermost first
    // Downloaded or unpacked files whose bytes are on the disk already.
    std::set<std::string> m_flushed_sources;
    // Downloaded or unpacked files whose bytes a group copied beside their
    // target, on its file system, flushed: the copy is moved into place.
    std::map<std::string, StagedCopy> m_staged;
    std::map<std::string, std::optional<dev_t>> m_devices; // see DeviceOf
    std::map<std::string, bool> m_shared;                  // see SavesBeside
    // What each path the update names held when it was first looked at
    // (see Look); nothing there: no entry's state.
    std::unordered_map<std::string, std::optional<struct stat>> m_found;
    // Downloads that took their catalogue date with their group, by path.
    std::map<std::string, plat::FileTime> m_dated;
    bool Dated(const std::string& source, plat::FileTime date) const {
        const auto at = m_dated.find(source);
        return at != m_dated.end() && at->second == date;
    }
    bool m_list_backups = false;
    std::optional<std::unordered_set<std::string>> m_backup_names; // see Unlisted
    std::vector<Registration> m_registered;
    std::vector<std::string> m_reboot_sources;
    // The waiting file of the last copy left for restart.
    std::string m_waiting_source;
    // Targets this update wrote, removed or left for restart.
    std::vector<std::string> m_installed_targets;
    // The update's entry in the journal; every note of the install and its
    // commit go through it.
    CUpdateJournal m_journal{m_ctx};
    const CUpdate* m_record_for = nullptr;
    int64_t m_total = 0;
    int64_t m_done = 0;
};

} // namespace klc
