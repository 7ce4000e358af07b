#include "client/engine/recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "client/engine/registry_image.h"
#include "client/engine/update_journal.h"
#include "platform/base/strings.h"
#include "platform/com/loader.h"
#include "platform/sys/environment.h"
#include "platform/sys/files.h"
#include "platform/sys/owned.h"
#include "platform/sys/paths.h"

namespace klc {
namespace {

// The store's folder of each entry KeepForLaterStart makes: its saved copies
// wait there, and a start removes it once it is empty.
constexpr std::string_view kHeldPrefix = "KLClient.held.";
// An update's rollback folder is named after it with this and a suffix of
// six letters or digits, in its product's folder of the store.
constexpr std::string_view kRollbackMark = ".rollback";

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

bool IsPlainFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

bool Absent(const std::string& path) {
    std::error_code ec;
    auto type = std::filesystem::symlink_status(path, ec).type();
    return type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether a rollback folder an entry names is one the client made: a held
// entry's folder in the store, or an update's folder in a product's folder
// of the store, not a link.
bool IsOwnRollbackFolder(const std::string& store, const std::string& folder) {
    if (!plat::is_below(folder, store)) return false;
    const std::string rel = folder.substr(store.size() + 1);
    const std::vector<std::string> parts = plat::split(rel, '/');
    const bool named = (parts.size() == 1 && parts[0].starts_with(kHeldPrefix)) ||
                       (parts.size() == 2 && !parts[0].empty() && parts[0] != "." && parts[0] != ".." &&
                        IsRollbackFolderName(parts[1]));
    if (!named) return false;
    // Every step below the store is a plain folder, so nothing reaches out.
    return Absent(folder) || (IsPlainFolder(folder) && IsPlainFolder(plat::parent_path(folder)));
}

// Whether a folder is the store's folder of an entry KeepForLaterStart made,
// where saved copies wait that an install of this run may have taken over.
bool IsOwnHeldFolder(const std::string& store, const std::string& folder) {
    return plat::parent_path(folder) == store && plat::file_name(folder).starts_with(kHeldPrefix) &&
           IsOwnRollbackFolder(store, folder);
}

// The reason a file cannot be put back, for the log: the error text of the
// copy, or of the removal of a file the update created.
std::string ReasonText(const HeldFileNote& f) {
    return ComposeErrorMessage(f.existed ? ERR_COPY : ERR_DELETE, STAGE_FILE, static_cast<int32_t>(f.reason))
        .log;
}

// Unchanged: the run never got to change the file (only a note made before
// its step names it, or it was in use and left for the next start).
enum class PutBackResult { Back, Unchanged, Failed, Held };

// Puts one file back. Held: it cannot be put back now (held open, a
// read-only folder, a full disk), so it is tried again at a later start.
// `movable`: see PutSavedCopyBack.
PutBackResult PutBack(CClientContext& ctx, const NotedFile& f, bool movable, plat::SysError& reason) {
    using enum PutBackResult;
    if (f.existed && f.saved.empty()) return Unchanged; // it was in use: never changed
    if (!Absent(f.path) && !IsRegularFile(f.path)) {
        // Not what the update put there: a link or a folder is left alone.
        ctx.WriteLog(plat::strprintf("... %s is not a file: it is left as it is.", f.path.c_str()), 1);
        return Failed;
    }
    if (!f.existed) {
        if (Absent(f.path)) return f.implied ? Unchanged : Back;
        plat::clear_read_only(f.path);
        reason = plat::delete_file(f.path);
        return reason == plat::SysError::Success ? Back : Held;
    }
    // Its copy was moved back onto it before the kill: the file is that copy.
    if (f.moved_back && !f.saved_reused && Absent(f.saved) && IsRegularFile(f.path)) return Back;
    if (f.implied && (f.saved_reused || !IsRegularFile(f.saved))) return Unchanged;
    if (f.saved_reused) {
        // Only the bytes saved for this very file are ever put back onto it.
        ctx.WriteLog(
            plat::strprintf("... %s cannot be put back: its saved copy %s holds another file's bytes.",
                            f.path.c_str(), f.saved.c_str()),
            1);
        return Failed;
    }
    if (!IsRegularFile(f.saved)) {
        ctx.WriteLog(plat::strprintf("... %s cannot be put back: its saved copy %s is missing.",
                                     f.path.c_str(), f.saved.c_str()),
                     1);
        return Failed;
    }
    // A saved copy that is a second name of the file itself, or a file
    // already holding its bytes: the install never replaced it, or it is
    // back already.
    std::error_code ec;
    if (std::filesystem::equivalent(f.saved, f.path, ec)) return f.implied ? Unchanged : Back;
    if (SameFileBytes(f.saved, f.path)) return Back;
    plat::clear_read_only(f.path);
    reason = PutSavedCopyBack(ctx, f.saved, f.path, movable);
    return reason == plat::SysError::Success ? Back : Held;
}

std::optional<RegistryImage> ReadImage(const std::string& path) {
    std::string text;
    if (plat::read_whole_file(path, text) != plat::SysError::Success) return std::nullopt;
    return RegistryImage::Parse(text);
}

// Takes back what a module's registration wrote, as a failed update does:
// its own unregistration first, then every key and value the registration
// or the unregistration changed goes back to the image before it. A run
// killed during the registration left no image after it; the store as it
// is now stands in for it. False when it cannot be taken back.
bool UndoRegistration(CClientContext& ctx, const std::string& module, const std::string& images) {
    const std::optional<RegistryImage> before = ReadImage(images + ".before");
    if (!before) {
        ctx.WriteLog(plat::strprintf("... the registration of %s cannot be taken back: the registry as it "
                                     "was before it is not kept.",
                                     module.c_str()),
                     1);
        return false;
    }
    RegistryChanges changes;
    changes.Add(*before, ReadImage(images + ".after").value_or(RegistryImage::Take()));
    if (plat::is_file(module)) {
        RegistryImage registered = RegistryImage::Take();
        plat::call_library_registration(module, true);
        changes.Add(registered, RegistryImage::Take());
    }
    changes.Restore(*before);
    ctx.WriteLog(plat::strprintf("... the registration of %s is taken back.", module.c_str()), 1);
    return true;
}

void LogOutside(CClientContext& ctx, const std::string& why) {
    ctx.WriteLog("... " + why + ": it is left as it is.", 1);
}

// The names in a rollback folder the journal does not account for.
std::vector<std::string> Unaccounted(const NotedUpdate& u) {
    std::vector<std::string> names;
    if (auto entries = plat::list_folder(u.rollback_folder))
        for (const auto& entry : *entries)
            // Registry images come and go with their registration lines.
            if (!u.accounted.contains(entry.name) && !entry.name.starts_with("registry."))
                names.push_back(entry.name);
    return names;
}

void LogKept(CClientContext& ctx, const std::string& product, const std::string& update,
             const std::string& folder) {
    ctx.WriteLog(plat::strprintf("The saved copies of the update %s of %s are kept in %s: the journal does "
                                 "not account for all of them, so they are not put back by themselves. A "
                                 "later successful install of the update removes them.",
                                 update.c_str(), product.c_str(), folder.c_str()),
                 1);
}

// A temporary name CopyFileNoted gives: hidden, beside its target, the
// target's name and eight letters or digits.
bool IsOwnTemporary(const std::string& temp, const std::string& target) {
    if (plat::parent_path(temp) != plat::parent_path(target)) return false;
    std::string name = plat::file_name(target);
    if (name.size() > 200) name.resize(200);
    const std::string base = plat::file_name(temp), prefix = "." + name + ".";
    return base.size() == prefix.size() + 8 && base.starts_with(prefix) &&
           std::all_of(base.begin() + static_cast<std::ptrdiff_t>(prefix.size()), base.end(), IsNameChar);
}

// Whether a saved copy kept beside its file (".<file>.<8 letters>", as
// CClientContext::TemporaryBeside names it) may be removed: where the
// update may reach, in a folder no other account may change.
bool BesideAllowed(const NotedUpdate& u, const std::string& path) {
    const std::string base = plat::file_name(path);
    constexpr size_t kAround = 10; // the leading dot, and "." with eight letters or digits
    return base.size() > kAround &&
           IsOwnTemporary(path, plat::join_path(plat::parent_path(path), base.substr(1, base.size() - kAround))) &&
           u.scope.Refusal(path).empty() && !plat::shared_folder(plat::parent_path(path));
}

void RecoverUpdate(CClientContext& ctx, NotedUpdate& u, std::set<std::string>& seen_rollbacks) {
    const std::string store = ctx.StoreFolder();
    const bool own_rollback = u.rollback_folder.empty() || IsOwnRollbackFolder(store, u.rollback_folder);
    if (!own_rollback)
        LogOutside(ctx,
                   plat::strprintf("the folder %s is not one of the client's", u.rollback_folder.c_str()));
    else if (!u.rollback_folder.empty())
        seen_rollbacks.insert(u.rollback_folder);
    // A saved copy is read, and may be removed, only where the update kept
    // its copies: its own rollback folder or the folders it could change.
    // A copy waiting in the store's folder of a held file is the client's
    // too: an install took it over from that file's entry.
    auto own_copy = [&](const NotedFile& f) {
        return !f.saved.empty() && ((own_rollback && plat::is_below(f.saved, u.rollback_folder)) ||
                                    IsOwnHeldFolder(store, plat::parent_path(f.saved)));
    };
    auto saved_allowed = [&](const NotedFile& f) {
        return f.saved.empty() || own_copy(f) || u.scope.Refusal(f.saved).empty();
    };
    // The copies the put-back may move onto their files: the client's own.
    auto movable = [&](const NotedFile& f) { return !f.saved.empty() && (f.drop_saved || own_copy(f)); };

    // The entry goes on where the killed run left it.
    CUpdateJournal entry(ctx);
    entry.Resume(u);
    int32_t put_back = 0, failed = 0;
    size_t unchanged = 0;
    std::vector<HeldFileNote> held;
    if (!u.done) {
        // Registrations go while their modules are still in place.
        for (auto it = u.registered.rbegin(); it != u.registered.rend(); ++it) {
            if (std::string why = u.scope.Refusal(it->first); !why.empty())
                LogOutside(ctx, why);
            else if (own_rollback && plat::is_below(it->second, u.rollback_folder) &&
                     UndoRegistration(ctx, it->first, it->second))
                entry.NoteUnregistered(it->first);
        }
        // The copies that move back are named first, in one flush.
        std::vector<std::pair<std::string, std::string>> moving;
        for (const NotedFile& f : u.files)
            if (f.existed && movable(f) && !f.saved_reused && u.scope.Refusal(f.path).empty() &&
                saved_allowed(f) && IsRegularFile(f.saved))
                moving.emplace_back(f.path, std::string());
        entry.NoteMovingBack(moving);
        // Latest first, so a file noted twice ends as it was first found.
        for (auto it = u.files.rbegin(); it != u.files.rend(); ++it) {
            if (std::string why = u.scope.Refusal(it->path); !why.empty()) {
                LogOutside(ctx, why);
                ++failed;
                continue;
            }
            if (!saved_allowed(*it)) {
                LogOutside(ctx, plat::strprintf("the saved copy %s of %s is not one of the client's",
                                                it->saved.c_str(), it->path.c_str()));
                ++failed;
                continue;
            }
            plat::SysError reason = plat::SysError::Success;
            switch (PutBack(ctx, *it, movable(*it), reason)) {
            case PutBackResult::Back:
                ++put_back;
                entry.Touched(plat::parent_path(it->path));
                if (movable(*it)) entry.Touched(plat::parent_path(it->saved));
                break;
            case PutBackResult::Unchanged:
                ++unchanged;
                break;
            case PutBackResult::Failed:
                ++failed;
                break;
            case PutBackResult::Held:
                // Only the first note of a file says what it was before.
                std::erase_if(held, [&](const HeldFileNote& h) { return h.path == it->path; });
                held.push_back({it->path, it->existed, it->saved, movable(*it), reason});
                break;
            }
        }
        KeepForLaterStart(ctx, u.product, u.update, held, u.scope);
        entry.RemoveMadeFolders(u.made_folders, u.scope);
        if (!u.waiting.empty()) {
            CopyOnRestartBatch batch = StoreBatch(ctx);
            for (const std::string& source : u.waiting) {
                if (!plat::is_below(source, batch.WaitingRoot())) continue;
                batch.Remove(source);
                DiscardWaiting(source);
            }
            SaveStoreBatch(ctx, batch);
        }
    } else {
        // What the run had queued to tidy up after its done line is
        // finished, where it stays inside the client's own folders and the
        // update's.
        CUpdateJournal::RunTidy(ctx, u.tidy, u.waiting, [&](const TidyStep& step) {
            switch (step.kind) {
            case TidyKind::Rollback:
            case TidyKind::Kept:
                return IsOwnRollbackFolder(store, step.path) && !Absent(step.path);
            case TidyKind::Backup:
            case TidyKind::Copy:
                return u.scope.Refusal(step.path).empty() ||
                       IsOwnRollbackFolder(store, plat::parent_path(step.path));
            case TidyKind::Beside:
                return BesideAllowed(u, step.path);
            case TidyKind::Folder:
            case TidyKind::Unwait:
                return u.scope.Refusal(step.path).empty();
            case TidyKind::OnSuccess:
                return true; // a path that steers the client is refused by the write itself
            }
            return false;
        });
    }
    // The files are final (put back, or wholly installed): the entry's done
    // line goes first, so a kill while tidying up does not make the next
    // start put them back again from copies that are half removed.
    for (const NotedFile& f : u.files) {
        if (!f.drop_saved || f.saved_reused || !IsRegularFile(f.saved) || !saved_allowed(f) ||
            !u.scope.Refusal(f.path).empty())
            continue;
        if (!IsOwnTemporary(f.saved, f.path))
            entry.Tidy(TidyKind::Copy, f.saved);
        else if (BesideAllowed(u, f.saved))
            entry.Tidy(TidyKind::Beside, f.saved);
    }
    bool kept = false;
    // A file whose saved copy's name went to another file may have lost its
    // copy, or the journal is wrong: the folder stays for whoever looks.
    const bool reused = std::any_of(u.files.begin(), u.files.end(),
                                    [](const NotedFile& f) { return f.saved_reused && !f.implied; });
    if (own_rollback && !u.rollback_folder.empty() && IsPlainFolder(u.rollback_folder)) {
        if (Unaccounted(u).empty() && !reused) {
            entry.Tidy(TidyKind::Rollback, u.rollback_folder);
        } else {
            kept = true;
            LogKept(ctx, u.product, u.update, u.rollback_folder);
            ctx.reported_kept.insert(u.rollback_folder);
        }
    }
    if (!u.backup_folder.empty() && u.scope.Refusal(u.backup_folder).empty()) {
        entry.Tidy(TidyKind::Folder, u.backup_folder);
        entry.Tidy(TidyKind::Folder, plat::parent_path(u.backup_folder));
    }
    entry.Commit();

    std::string what;
    if (u.done)
        what = "it was being finished: its leftovers are removed.";
    else if (u.files.size() == unchanged && u.waiting.empty())
        what = kept ? "the journal names no file it changed." : "it had not changed any file.";
    else
        what = plat::strprintf("%d of its files are put back as they were before it", put_back) +
               (failed ? plat::strprintf(", %d could not be", failed) : std::string()) +
               (held.empty()
                    ? std::string()
                    : plat::strprintf(", %d wait for a later start", static_cast<int32_t>(held.size()))) +
               (u.waiting.empty()
                    ? std::string()
                    : plat::strprintf(", %d of its copies waiting for the next start are withdrawn",
                                      static_cast<int32_t>(u.waiting.size()))) +
               ".";
    ctx.WriteLog(plat::strprintf("An earlier run was interrupted in the update %s of %s: %s",
                                 u.update.c_str(), u.product.c_str(), what.c_str()),
                 1);
}

// Removes a half-made copy, its name gone from the disk before the line
// that says so.
bool RemoveTemporary(const std::string& temp) {
    if (!IsRegularFile(temp) || plat::delete_file(temp) != plat::SysError::Success) return false;
    plat::sync_folder(plat::parent_path(temp));
    return true;
}

// A run folder of the client's (see RunFolderStateOf) that holds nothing,
// not even its mark, and no client holds.
bool IsEmptyRunFolder(const std::string& path) {
    if (CClientContext::RunFolderStateOf(path) != RunFolderState::Running) return false;
    auto entries = plat::list_folder(path);
    if (!entries || !entries->empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Removes a killed run's folder when it is one; true when it went.
bool RemoveLeftRunFolder(CClientContext& ctx, const std::string& path) {
    if (CClientContext::RunFolderStateOf(path) != RunFolderState::Left) return false;
    CClientContext::RemoveRunFolder(path);
    ctx.WriteLog(plat::strprintf("An earlier run was interrupted: its folder %s is removed.", path.c_str()),
                 1);
    return true;
}

} // namespace

bool IsRollbackFolderName(std::string_view name, std::string* update) {
    const size_t at = name.rfind(kRollbackMark);
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view rest = name.substr(at + kRollbackMark.size());
    // An older client named the folder without a suffix.
    const bool ok = rest.empty() || (rest.size() == 7 && rest[0] == '.' &&
                                     std::all_of(rest.begin() + 1, rest.end(), IsNameChar));
    if (ok && update) *update = std::string(name.substr(0, at));
    return ok;
}

std::string NewRollbackFolder(CClientContext& ctx, const std::string& product, const std::string& update) {
    return plat::join_path(plat::join_path(ctx.StoreFolder(), product),
                           update + std::string(kRollbackMark) + "." + CClientContext::RandomName(6));
}

std::vector<std::string> KeptRollbackFolders(CClientContext& ctx, const std::string& product,
                                             const std::string& update) {
    std::vector<std::string> kept;
    const std::string folder = plat::join_path(ctx.StoreFolder(), product);
    auto entries = plat::list_folder(folder);
    if (!entries) return kept;
    for (const auto& entry : *entries) {
        std::string of;
        if (!entry.is_folder() || !IsRollbackFolderName(entry.name, &of) || of != update) continue;
        const std::string path = plat::join_path(folder, entry.name);
        if (IsPlainFolder(path)) kept.push_back(path);
    }
    return kept;
}

plat::SysError PutSavedCopyBack(CClientContext& ctx, const std::string& saved, const std::string& path,
                                bool movable, const std::string& aside) {
    if (movable && !aside.empty() && !Absent(path)) {
        // The file it replaces steps aside first, unless another program
        // holds it: renamed onto, it would have its blocks freed there and
        // then, which a disk that discards them makes slow.
        if (plat::SysError e = plat::move_file(path, aside); e != plat::SysError::Success) return e;
    }
    if (movable) {
        // On another file system it is copied there (through a noted
        // temporary file, flushed with its folder) and then goes, as a
        // rename would take it: the journal allowed for that.
        return plat::move_file(
            saved, path, true,
            [&ctx](const std::string& from, const std::string& to) { return ctx.CopyFileNoted(from, to); },
            true);
    }
    return ctx.CopyFileNoted(saved, path);
}

bool SameFileBytes(const std::string& a, const std::string& b) {
    // Both read as product files are: regular files only, never a terminal
    // or a pipe, reached without following another account's link.
    plat::detail::UniqueFd ha, hb;
    struct stat sa {}, sb {};
    if (plat::open_to_read(a, ha) != plat::SysError::Success || plat::open_to_read(b, hb) != plat::SysError::Success ||
        ::fstat(ha.get(), &sa) != 0 || ::fstat(hb.get(), &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    const int fa = ha.get(), fb = hb.get();
    bool same = true;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (same) {
        const ssize_t na = ::read(fa, ba.data(), ba.size());
        ssize_t nb = 0;
        while (nb < na) {
            const ssize_t n = ::read(fb, bb.data() + nb, static_cast<size_t>(na - nb));
            if (n <= 0) break;
            nb += n;
        }
        if (na < 0 || nb != na || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0)
            same = false;
        if (na <= 0) break;
    }
    return same;
}

void KeepForLaterStart(CClientContext& ctx, const std::string& product, const std::string& update,
                       const std::vector<HeldFileNote>& files, const InstallScope& scope) {
    if (files.empty()) return;
    // The entry's folder is named before the entry has its key.
    const std::string tag = CClientContext::RandomName(12);
    const std::string folder = plat::join_path(ctx.StoreFolder(), std::string(kHeldPrefix) + tag);
    CUpdateJournal entry(ctx);
    entry.Begin(product, update, folder, "", scope);
    const std::string record = entry.Id();
    std::set<std::string> moved_from;
    for (size_t i = 0; i < files.size(); ++i) {
        const HeldFileNote& f = files[i];
        std::string saved = f.saved;
        if (f.own_copy) {
            plat::make_folders(folder, 0700, 0700);
            saved = plat::join_path(folder, std::to_string(i));
            // Noted under its new name before it moves; a kill in between
            // leaves the older entry, which still names the old one.
            entry.NoteFile(f.path, f.existed, saved, true);
            plat::move_file(f.saved, saved, true);
        } else {
            entry.NoteFile(f.path, f.existed, saved, false);
        }
        if (f.own_copy) moved_from.insert(plat::parent_path(f.saved));
        ctx.held_files[f.path] = {record, f.existed, saved, f.own_copy};
        if (f.reason == plat::SysError::SharingViolation)
            ctx.WriteLog(
                plat::strprintf("... %s is in use by another program: it is put back at a later start.",
                                f.path.c_str()),
                1);
        else
            ctx.WriteLog(plat::strprintf("... %s cannot be put back now: %s It is put back at a later start.",
                                         f.path.c_str(), ReasonText(f).c_str()),
                         1);
    }
    // The copies are in their new folder, on the disk, before the entry
    // that named them in the old one can close.
    if (!moved_from.empty()) {
        plat::sync_folder(folder);
        for (const std::string& from : moved_from)
            plat::sync_folder(from);
    }
}

void RecoverInterruptedRun(CClientContext& ctx) {
    bool damaged = false;
    const auto lines = ctx.JournalLines(&damaged);
    if (damaged) {
        // What the damaged lines said is lost; the journal is kept for
        // whoever looks into it, and the saved copies they may have named
        // stay where they are (below).
        const std::string aside = ctx.JournalSetAside();
        ctx.WriteLog(
            aside.empty()
                ? std::string("The journal of the client's work in progress is damaged and cannot be "
                              "kept aside: only its sound lines are followed.")
                : plat::strprintf("The journal of the client's work in progress is damaged: it is kept "
                                  "as %s, and only its sound lines are followed.",
                                  aside.c_str()),
            1);
    }

    JournalState state = ReadJournalState(lines);
    const std::vector<std::string>& runs = state.runs;
    const auto& copies = state.copies;
    std::vector<NotedUpdate>& updates = state.updates;

    // Half-made copies first, so that what is put back lands on clean names.
    // Only the names the journal holds, as the client makes them, are
    // removed: a file of the user's beside a target may look alike.
    for (const auto& [temp, target] : copies) {
        if (!IsOwnTemporary(temp, target))
            LogOutside(ctx, plat::strprintf("%s is not a temporary file of the client's", temp.c_str()));
        else if (RemoveTemporary(temp))
            ctx.WriteLog(
                plat::strprintf("An earlier run was interrupted while copying %s: its temporary file %s "
                                "is removed.",
                                target.c_str(), temp.c_str()),
                1);
        else
            ctx.WriteLog(
                plat::strprintf("An earlier run was interrupted while copying %s: it left no temporary "
                                "file.",
                                target.c_str()),
                1);
        ctx.JournalAppend("-copy", {temp});
    }
    std::set<std::string> seen_rollbacks;
    for (NotedUpdate& u : updates) {
        // Files this run already found held wait for a later start.
        if (std::any_of(ctx.held_files.begin(), ctx.held_files.end(),
                        [&](const auto& h) { return h.second.record == u.id; })) {
            seen_rollbacks.insert(u.rollback_folder);
            continue;
        }
        RecoverUpdate(ctx, u, seen_rollbacks);
    }

    // Saved copies no sound entry names stay: a damaged or lost journal
    // must not cost them. Each such folder is named in the log, once a run.
    const std::string store = ctx.StoreFolder();
    if (auto entries = plat::list_folder(store)) {
        for (const auto& entry : *entries) {
            const std::string path = plat::join_path(store, entry.name);
            if (!entry.is_folder()) {
                // An older client wrote its journal through a temporary file
                // that a kill could leave; the store is the client's own.
                if (entry.name.starts_with("." + std::string(kJournalName) + ".")) plat::delete_file(path);
                continue;
            }
            if (!IsPlainFolder(path)) continue;
            if (entry.name.starts_with(kHeldPrefix)) {
                // The folder of a held file's saved copy goes once it is empty.
                if (plat::remove_folder(path) != plat::SysError::Success && !seen_rollbacks.contains(path) &&
                    ctx.reported_kept.insert(path).second)
                    ctx.WriteLog(plat::strprintf("The saved copies in %s are kept: no entry of the journal "
                                                 "names them any more.",
                                                 path.c_str()),
                                 1);
                continue;
            }
            auto inner = plat::list_folder(path);
            if (!inner) continue;
            for (const auto& e : *inner) {
                std::string update;
                const std::string folder = plat::join_path(path, e.name);
                if (!e.is_folder() || !IsRollbackFolderName(e.name, &update) ||
                    seen_rollbacks.contains(folder))
                    continue;
                if (ctx.reported_kept.insert(folder).second) LogKept(ctx, entry.name, update, folder);
            }
        }
    }

    for (const std::string& path : runs) {
        if (path == ctx.RunFolder()) continue; // this run's own
        // A removal cut short after the mark, the folder's last content,
        // left the folder empty: the journal still names it.
        if (IsEmptyRunFolder(path)) {
            plat::remove_folder(path);
            ctx.WriteLog(
                plat::strprintf("An earlier run was interrupted: its folder %s is removed.", path.c_str()),
                1);
        } else if (!RemoveLeftRunFolder(ctx, path) &&
                   CClientContext::RunFolderStateOf(path) == RunFolderState::NotOurs && !Absent(path))
            LogOutside(ctx, plat::strprintf("%s is not a run folder of the client's", path.c_str()));
        ctx.JournalAppend("-run", {path});
    }
    // An entry opened by a sound line that recovery cannot read (fields
    // missing, a kind it does not know) would keep the journal for good.
    for (const auto& [kind, id] : state.unreadable) {
        ctx.WriteLog(
            plat::strprintf("A journal entry %s %s that cannot be read is closed.", kind.c_str(), id.c_str()),
            1);
        ctx.JournalAppend("-" + kind, {id});
    }
    // A killed run whose journal line was lost left its folder all the same:
    // its mark, no longer held, tells it.
    std::set<std::string> bases = {plat::native_path(ctx.ExpandPath())};
    if (auto temp = plat::get_environment("TEMP")) bases.insert(plat::native_path(*temp));
    for (const std::string& base : bases) {
        if (base.empty()) continue;
        auto entries = plat::list_folder(base, std::string(kRunPrefix) + "*");
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const std::string path = plat::join_path(base, entry.name);
            if (entry.is_folder() && path != ctx.RunFolder()) RemoveLeftRunFolder(ctx, path);
        }
    }
    // A start killed after its last closing line left a journal of closed
    // entries only; no line of this start may close it.
    ctx.JournalRemoveIfClosed();
    // With every withdrawn copy gone from the batch, its RunOnce value is
    // brought in step with it.
    MendRunOnce(ctx);
}

} // namespace klc
