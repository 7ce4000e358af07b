#pragma once
// Finishing what a run killed half-way left: the next start, before it does
// anything else, reads the journal (CClientContext::JournalAppend) and puts
// the machine back the way it was before the interrupted work.
#include "client/engine/confine.h"
#include "client/engine/context.h"

namespace klc {

// Every file an interrupted install changed is put back from its saved copy
// (a file it created is removed), copies it left for the next start are
// withdrawn, its saved copies and the temporary files of interrupted copies
// are removed (only the ones the journal names), and an interrupted run's
// own folder goes. Each interrupted update gets one level-1 log line naming
// it. The server is not needed; a second call finds nothing to do.
//
// Only what the interrupted run could have touched is touched: files inside
// the folders its update was allowed to change (the scope the journal
// noted), rollback folders below the store and run folders under the names
// the client makes. A damaged journal is kept aside, and saved copies that no
// sound line accounts for stay where they are until a later successful
// install of their update.
void RecoverInterruptedRun(CClientContext& ctx);

// A file an interrupted or failed update left half done that cannot be put
// back now: another program holds it open, its folder is read-only, its disk
// is full.
struct HeldFileNote {
    std::string path;
    bool existed = false;
    std::string saved;     // its copy as it was; empty when it did not exist
    bool own_copy = false; // the copy is the client's: it moves into the store and goes once used
    plat::SysError reason = plat::SysError::SharingViolation;
};

// Keeps such files in the journal under an entry of their own, with the
// scope of the update that changed them, so the next start tries again; each
// gets a level-1 log line naming it and the reason. The client's own saved
// copies move into a folder of the store that no install uses. The entry is
// also noted in ctx.held_files for an install of this run to take over.
void KeepForLaterStart(CClientContext& ctx, const std::string& product, const std::string& update,
                       const std::vector<HeldFileNote>& files, const InstallScope& scope);

// A fresh rollback folder of an update below the store; and whether a name
// below the store is one the client gives such folders (`update` is then
// the update's name).
std::string NewRollbackFolder(CClientContext& ctx, const std::string& product, const std::string& update);
bool IsRollbackFolderName(std::string_view name, std::string* update = nullptr);

// The rollback folders of an update below the store (those that earlier runs
// kept, see RecoverInterruptedRun, and a running install's own): an install
// of the update that succeeded removes the others once it is done.
std::vector<std::string> KeptRollbackFolders(CClientContext& ctx, const std::string& product,
                                             const std::string& update);

// Puts a file's saved copy back at its path, over what lies there in one
// step (a file another program holds gives SharingViolation, a read-only
// one AccessDenied). A `movable` copy is the client's own (in its store, or
// a backup the policy removes) and goes from where it lay: on the same file
// system it is renamed onto the path and becomes the file itself again, its
// bits, owner and all; on another one it is copied, flushed, and removed.
// The journal says so first (CUpdateJournal::NoteMovingBack), and the
// caller puts both folders' names on the disk before a line that relies on
// the file being back. Any other copy (a backup the user keeps) is copied,
// flushed with its folder, and stays where it is. With `aside` (a free name
// in the rollback folder, on the path's file system) what lies at the path
// is renamed there first, for the rollback folder's removal to free it.
plat::SysError PutSavedCopyBack(CClientContext& ctx, const std::string& saved, const std::string& path,
                                bool movable, const std::string& aside = {});

// True when both are regular files with the same bytes.
bool SameFileBytes(const std::string& a, const std::string& b);

} // namespace klc
