#pragma once
// An update's entry in the journal of work in progress, and the one reader
// of what the journal holds. Install, rollback, the files kept for a later
// start and the next start's recovery all write an update's entry through
// CUpdateJournal, which keeps its one rule: nothing an undo needs is
// destroyed before the line that makes the undo unnecessary ("done") is on
// the disk. Tidy work is only queued on the entry; Commit writes the done
// line first and runs it after.
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/engine/confine.h"
#include "client/engine/context.h"

namespace klc {

// What tidying up after an update removes once it is done.
enum class TidyKind {
    Rollback,  // the run's own folder of saved copies
    Kept,      // a folder of saved copies an earlier run of the update kept
    Backup,    // a backup the policy does not keep
    Copy,      // a saved copy taken over from an older entry, with its folder
    Beside,    // a saved copy kept as a hidden second name beside its file
    Folder,    // an empty folder (the backup folder and its product's folder)
    Unwait,    // older copies waiting for the next start onto a target the update holds now
    OnSuccess, // the update's success value ("path,value"), written once the update is final
};

struct TidyStep {
    TidyKind kind;
    std::string path;
};

// A file an install noted before it changed it.
struct NotedFile {
    std::string path;
    bool existed = false;
    std::string saved; // its copy as it was; empty: it could not be changed
    bool drop_saved = false;
    // Known only from the note made before its copy was saved: the file
    // changed only if its own line came after, so a copy that is missing
    // means nothing was changed.
    bool implied = false;
    // A later note of the entry gave its saved copy's name to another file
    // before that file's copy was made: what lies there now is not this
    // file's.
    bool saved_reused = false;
    // Its saved copy may have been moved back onto it: a copy that is gone
    // is the file itself again.
    bool moved_back = false;
};

struct NotedUpdate {
    std::string id, product, update, rollback_folder, backup_folder;
    std::vector<NotedFile> files;
    std::vector<std::string> waiting;
    std::vector<std::pair<std::string, std::string>> registered; // module, its registry images' path
    std::vector<std::string> made_folders; // folders the update made, in the order it made them
    bool done = false;                     // every file was final; only tidying was left
    std::vector<TidyStep> tidy;
    InstallScope scope;
    // Names in the rollback folder the journal accounts for: saved copies,
    // also those noted only as about to be made.
    std::set<std::string> accounted;
};

// Everything the journal holds open, read from its sound lines.
struct JournalState {
    std::vector<std::string> runs;
    std::vector<std::pair<std::string, std::string>> copies; // temporary name, target
    std::vector<NotedUpdate> updates;
    std::vector<std::pair<std::string, std::string>> unreadable; // kind, key of entries not read
};
JournalState ReadJournalState(const std::vector<std::vector<std::string>>& lines);

class CUpdateJournal {
  public:
    explicit CUpdateJournal(CClientContext& ctx) : m_ctx(ctx) {}
    // An entry left open for the next start keeps every line it was given.
    ~CUpdateJournal() { WritePending(); }
    CUpdateJournal(const CUpdateJournal&) = delete;
    CUpdateJournal& operator=(const CUpdateJournal&) = delete;

    bool IsOpen() const { return !m_id.empty(); }
    const std::string& Id() const { return m_id; }

    // Opens a new entry, before any of the update's pieces arrive or its
    // files change, so the next start knows which update a kill interrupted.
    void Begin(const std::string& product, const std::string& update, const std::string& rollback_folder,
               const std::string& backup_folder, const InstallScope& scope);
    // Goes on with an entry the journal holds (the next start's recovery).
    void Resume(const NotedUpdate& entry);

    // Each note is on the disk before the step it covers: flushed by itself,
    // or, between Hold and Flush, with the whole group of notes at once, for
    // steps that all wait for that flush.
    void Hold() { m_hold = true; }
    void Flush();
    // A saved copy about to be made of a file (the file may change once the
    // copy is there). `drop_saved`: the copy is a backup the policy removes
    // afterwards, so a start that puts the file back from this note alone
    // removes it too.
    void NoteSave(const std::string& saved, const std::string& path, bool drop_saved = false);
    // A file that does not exist yet and may be made.
    void NoteNew(const std::string& path);
    // A file about to change: whether it existed, its saved copy, and
    // whether that copy is a backup the policy removes afterwards.
    // `covered`: a flushed NoteSave or NoteNew covers the step already, so
    // the line is only written.
    void NoteFile(const std::string& path, bool existed, const std::string& saved, bool drop_saved,
                  bool covered = false);
    // Saved copies of the client's about to be moved back onto these files,
    // noted in one flush: once a copy is gone, its file is back. Each file
    // with a name beside it in the rollback folder moves there first (see
    // PutSavedCopyBack), so the journal accounts for it.
    void NoteMovingBack(const std::vector<std::pair<std::string, std::string>>& moves);
    // A folder that does not exist yet and the update is about to make:
    // an undo removes it again when it is empty.
    void NoteFolder(const std::string& folder);
    // A module about to be registered, and where the registry images lie.
    void NoteRegistration(const std::string& module, const std::string& images);
    // A module's registration is taken back, and the registry with it is on
    // the disk: a later recovery does not take it back again with whatever
    // module lies there by then.
    void NoteUnregistered(const std::string& module);
    // A copy about to wait for the next start, under this name.
    void NoteWaiting(const std::string& source);

    // A folder in which a step of the update made, renamed or removed a
    // name without flushing it: Commit flushes it before the done line.
    void Touched(const std::string& folder);

    // A temporary file of a group about to be made under this name, for the
    // file `target` (a new file's bytes, a backup, a saved copy): noted as
    // the copies of CopyFileNoted are, so that the next start removes it
    // should the run end before it took its name.
    void NoteStaged(const std::string& temp, const std::string& target);
    // The temporary file took its name, or is gone: its note is closed once
    // its folder is on the disk (SettleStaged, or the commit).
    void Unstaged(const std::string& temp);
    // Flushes the folders touched so far (see Touched) and closes the notes
    // of the temporary files that left them; the lines go with the next note.
    void SettleStaged();

    // The folders an update made (as NoteFolder named them, in that order)
    // go again as it is undone, deepest first, where the update may reach
    // and they are empty: a folder that holds anything else stays. Their
    // removal reaches the disk with the commit.
    void RemoveMadeFolders(const std::vector<std::string>& folders, const InstallScope& scope);

    // Queues work that removes what an undo would need; only Commit runs it.
    void Tidy(TidyKind kind, const std::string& path);
    // Every file is final (installed, or put back): the folders the update
    // touched and the registry store are flushed, on whatever disk they lie,
    // so that all the done line vouches for is on the disk before it; then
    // the queued tidy steps and the done line are written and flushed, then
    // the steps run, then the entry closes. The result is that of writing
    // the success value (0 when there is none).
    int32_t Commit();
    // Closes an entry whose update changed nothing; its queue is dropped.
    void Close();

    // Lets go of a file another entry keeps for a later start, once an
    // install took it over; `last`: the entry keeps no file any more.
    static void Release(CClientContext& ctx, const std::string& record, const std::string& path, bool last);

    // Runs tidy steps as Commit does; `allowed` (when given) passes over a
    // step the journal names that reaches where it must not. The result is
    // that of writing the success value.
    static int32_t RunTidy(CClientContext& ctx, const std::vector<TidyStep>& steps,
                           const std::vector<std::string>& own_waiting,
                           const std::function<bool(const TidyStep&)>& allowed = {});

  private:
    CClientContext& m_ctx;
    // `waits`: no step needs the line on the disk before the next line that
    // must be written, the group's flush or the commit (a note of a held
    // group; the line of a file its group's flushed note covers, for a kill
    // before it leaves the next start that note, which puts the file back as
    // well). Such lines go to the journal together.
    void Write(std::string_view op, const std::vector<std::string>& fields, bool waits = false);

    // Writes the notes waiting for their group's write (and flushes them).
    void WritePending(bool flush = false);

    std::string m_id;
    bool m_hold = false;
    // Notes that no step waits on: those of a held group before its flush,
    // and the lines of files their group's notes cover. They go to the
    // journal in one write, with the next note, the flush or the commit.
    std::vector<CClientContext::JournalEntry> m_pending;
    std::vector<std::string> m_waiting;
    std::vector<TidyStep> m_tidy;
    std::set<std::string> m_touched_folders;
    std::vector<std::string> m_unstaged; // see Unstaged
    void SyncTouched();
};

} // namespace klc
