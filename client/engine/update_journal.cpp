#include "client/engine/update_journal.h"

#include <algorithm>
#include <map>
#include <optional>

#include "client/engine/install.h"
#include "platform/base/strings.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace klc {
namespace {

constexpr std::pair<TidyKind, std::string_view> kTidyNames[] = {
    {TidyKind::Rollback, "rollback"},   {TidyKind::Kept, "kept"},     {TidyKind::Backup, "backup"},
    {TidyKind::Copy, "copy"},           {TidyKind::Folder, "folder"}, {TidyKind::Unwait, "unwait"},
    {TidyKind::OnSuccess, "onsuccess"},
};

std::string_view TidyName(TidyKind kind) {
    for (const auto& [k, name] : kTidyNames)
        if (k == kind) return name;
    return {};
}

std::optional<TidyKind> TidyKindOf(std::string_view name) {
    for (const auto& [k, n] : kTidyNames)
        if (n == name) return k;
    return std::nullopt;
}

void RemoveFile(const std::string& path) {
    plat::clear_read_only(path);
    plat::delete_file(path);
}

// Drops the older copies waiting for the next start onto these targets,
// except the update's own, in one pass over the batch.
void DropOlderWaiting(CClientContext& ctx, const std::vector<std::string>& targets,
                      const std::vector<std::string>& own_waiting) {
    if (targets.empty()) return;
    CopyOnRestartBatch batch = StoreBatch(ctx);
    bool dropped = false;
    for (const std::string& target : targets) {
        for (const std::string& source : batch.RemoveTarget(target, own_waiting)) {
            DiscardWaiting(source);
            dropped = true;
            ctx.WriteLog(plat::strprintf("... an older copy of %s waiting for the next start is dropped.",
                                         target.c_str()),
                         2);
        }
    }
    if (dropped) SaveStoreBatch(ctx, batch);
}

// A saved copy's name belongs to the file whose note came last before a
// copy was made under it: an older client could give one name to two files
// of an entry, and the second copy replaced the first. (A file's own line
// makes no copy, so it takes the name from no other file.)
void ClaimSaved(NotedUpdate& u, const std::string& saved, const std::string& path) {
    if (saved.empty()) return;
    for (NotedFile& f : u.files)
        if (f.saved == saved && f.path != path) f.saved_reused = true;
}

} // namespace

JournalState ReadJournalState(const std::vector<std::vector<std::string>>& lines) {
    JournalState state;
    auto find_update = [&](const std::string& id) -> NotedUpdate* {
        for (NotedUpdate& u : state.updates)
            if (u.id == id) return &u;
        return nullptr;
    };
    for (const auto& l : lines) {
        if (l.size() < 2) continue;
        const std::string& op = l[0];
        if (op == "+run") {
            state.runs.push_back(l[1]);
        } else if (op == "-run") {
            std::erase(state.runs, l[1]);
        } else if (op == "+copy" && l.size() >= 3) {
            state.copies.emplace_back(l[1], l[2]);
        } else if (op == "-copy") {
            std::erase_if(state.copies, [&](const auto& c) { return c.first == l[1]; });
        } else if (op == "+update" && l.size() >= 6) {
            NotedUpdate u;
            u.id = l[1];
            u.product = l[2];
            u.update = l[3];
            u.rollback_folder = l[4];
            u.backup_folder = l[5];
            state.updates.push_back(std::move(u));
        } else if (op == "-update") {
            std::erase_if(state.updates, [&](const NotedUpdate& u) { return u.id == l[1]; });
        } else if (NotedUpdate* u = find_update(l[1])) {
            if (op == "scope" && l.size() >= 4) {
                u->scope.AddPart(l[2], l[3]);
            } else if (op == "save" && l.size() >= 4) {
                if (plat::parent_path(l[2]) == u->rollback_folder) u->accounted.insert(plat::file_name(l[2]));
                ClaimSaved(*u, l[2], l[3]);
                u->files.push_back({l[3], true, l[2], false, true});
            } else if (op == "new" && l.size() >= 3) {
                u->files.push_back({l[2], false, "", false, true});
            } else if (op == "file" && l.size() >= 6) {
                NotedFile f{l[2], l[3] == "1", l[4], l[5] == "1", false};
                // The file's own line replaces what its note implied, also
                // when it says that no copy was saved after all (the file
                // was in use and never changed).
                auto implied = std::find_if(u->files.rbegin(), u->files.rend(), [&](const NotedFile& n) {
                    return n.implied && n.path == f.path;
                });
                if (implied != u->files.rend())
                    *implied = std::move(f);
                else
                    u->files.push_back(std::move(f));
                if (plat::parent_path(l[4]) == u->rollback_folder) u->accounted.insert(plat::file_name(l[4]));
            } else if (op == "back" && l.size() >= 3) {
                // The latest note of the file names the copy that moves.
                auto it = std::find_if(u->files.rbegin(), u->files.rend(),
                                       [&](const NotedFile& f) { return f.path == l[2]; });
                if (it != u->files.rend()) it->moved_back = true;
                if (l.size() >= 4 && !l[3].empty() && plat::parent_path(l[3]) == u->rollback_folder)
                    u->accounted.insert(plat::file_name(l[3]));
            } else if (op == "mkdir" && l.size() >= 3) {
                u->made_folders.push_back(l[2]);
            } else if (op == "-file" && l.size() >= 3) {
                std::erase_if(u->files, [&](const NotedFile& f) { return f.path == l[2]; });
            } else if (op == "register" && l.size() >= 4) {
                u->registered.emplace_back(l[2], l[3]);
            } else if (op == "unregistered" && l.size() >= 3) {
                std::erase_if(u->registered, [&](const auto& r) { return r.first == l[2]; });
            } else if (op == "wait" && l.size() >= 3) {
                u->waiting.push_back(l[2]);
            } else if (op == "tidy" && l.size() >= 4) {
                if (auto kind = TidyKindOf(l[2])) u->tidy.push_back({*kind, l[3]});
            } else if (op == "done") {
                u->done = true;
            }
        }
    }
    // Entries opened by a sound line that is not read above (fields missing,
    // a kind this client does not know).
    std::map<std::string, std::pair<std::string, std::string>> open; // by kind and key
    for (const auto& l : lines) {
        if (l.size() < 2 || l[0].size() < 2) continue;
        const std::string kind = l[0].substr(1), key = kind + "\t" + l[1];
        if (l[0].front() == '+') open[key] = {kind, l[1]};
        if (l[0].front() == '-') open.erase(key);
    }
    for (const auto& [key, entry] : open) {
        const auto& [kind, id] = entry;
        const bool read =
            (kind == "update" && std::any_of(state.updates.begin(), state.updates.end(),
                                             [&](const NotedUpdate& u) { return u.id == id; })) ||
            (kind == "run" && std::find(state.runs.begin(), state.runs.end(), id) != state.runs.end()) ||
            (kind == "copy" && std::any_of(state.copies.begin(), state.copies.end(),
                                           [&](const auto& c) { return c.first == id; }));
        if (!read) state.unreadable.push_back(entry);
    }
    return state;
}

void CUpdateJournal::Begin(const std::string& product, const std::string& update,
                           const std::string& rollback_folder, const std::string& backup_folder,
                           const InstallScope& scope) {
    Close();
    m_id = CClientContext::RandomName(12);
    m_ctx.JournalAppend("+update", {m_id, product, update, rollback_folder, backup_folder}, false);
    for (const auto& [kind, path] : scope.Parts())
        m_ctx.JournalAppend("scope", {m_id, kind, path}, false);
    m_ctx.JournalFlush();
}

void CUpdateJournal::Resume(const NotedUpdate& entry) {
    m_id = entry.id;
    m_waiting = entry.waiting;
    m_tidy.clear();
}

void CUpdateJournal::Write(std::string_view op, const std::vector<std::string>& fields, bool waits) {
    if (!IsOpen()) return;
    m_pending.emplace_back(std::string(op), fields);
    constexpr size_t kWaitingMost = 512;
    if (waits && m_pending.size() < kWaitingMost) return;
    WritePending(!m_hold && !waits);
}

void CUpdateJournal::WritePending(bool flush) {
    if (m_pending.empty()) return;
    if (IsOpen()) m_ctx.JournalAppend(m_pending, flush);
    m_pending.clear();
}

void CUpdateJournal::Flush() {
    WritePending();
    if (m_hold && IsOpen()) m_ctx.JournalFlush();
    m_hold = false;
}

void CUpdateJournal::NoteSave(const std::string& saved, const std::string& path) {
    Write("save", {m_id, saved, path});
}

void CUpdateJournal::NoteNew(const std::string& path) {
    // Nothing is made before a held group's flush: the note waits for it.
    Write("new", {m_id, path}, m_hold);
}

void CUpdateJournal::NoteFile(const std::string& path, bool existed, const std::string& saved,
                              bool drop_saved, bool covered) {
    Write("file", {m_id, path, existed ? "1" : "0", saved, drop_saved ? "1" : "0"}, covered);
}

void CUpdateJournal::NoteMovingBack(const std::vector<std::pair<std::string, std::string>>& moves) {
    if (moves.empty()) return;
    Hold();
    for (const auto& [path, aside] : moves)
        Write("back", {m_id, path, aside}, true);
    Flush();
}

void CUpdateJournal::NoteFolder(const std::string& folder) {
    Write("mkdir", {m_id, folder}, m_hold);
}

void CUpdateJournal::NoteRegistration(const std::string& module, const std::string& images) {
    Write("register", {m_id, module, images});
}

void CUpdateJournal::NoteUnregistered(const std::string& module) {
    plat::registry().flush();
    Write("unregistered", {m_id, module});
}

void CUpdateJournal::NoteWaiting(const std::string& source) {
    m_waiting.push_back(source);
    Write("wait", {m_id, source});
}

void CUpdateJournal::Touched(const std::string& folder) {
    if (!folder.empty()) m_touched_folders.insert(folder);
}

void CUpdateJournal::NoteStaged(const std::string& temp, const std::string& target) {
    Write("+copy", {temp, target}, true);
}

void CUpdateJournal::Unstaged(const std::string& temp) {
    m_unstaged.push_back(temp);
    Touched(plat::parent_path(temp));
}

void CUpdateJournal::SyncTouched() {
    for (const std::string& folder : m_touched_folders)
        plat::sync_folder(folder);
    m_touched_folders.clear();
}

void CUpdateJournal::SettleStaged() {
    // A note closed before the folder that no longer holds the temporary
    // name is on the disk could outlive a power cut that brings the name back.
    SyncTouched();
    for (const std::string& temp : m_unstaged)
        Write("-copy", {temp}, true);
    m_unstaged.clear();
}

void CUpdateJournal::RemoveMadeFolders(const std::vector<std::string>& folders, const InstallScope& scope) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (!scope.Refusal(*it).empty()) continue;
        if (plat::remove_folder(*it) != plat::SysError::Success) continue;
        Touched(plat::parent_path(*it));
        m_ctx.WriteLog(plat::strprintf("... folder %s is removed.", it->c_str()), 2);
    }
}

void CUpdateJournal::Tidy(TidyKind kind, const std::string& path) {
    if (path.empty()) return;
    m_tidy.push_back({kind, path});
}

int32_t CUpdateJournal::Commit() {
    m_hold = false;
    SyncTouched();
    for (const std::string& temp : m_unstaged)
        m_pending.emplace_back("-copy", std::vector<std::string>{temp});
    m_unstaged.clear();
    if (IsOpen()) {
        // What the update wrote to the registry (the restart batch's value,
        // registrations, or their undoing) is on the disk before the line
        // that says the update needs no undo, as its files are.
        plat::registry().flush();
        // The steps are noted with the done line, so that a kill while they
        // run leaves the next start to finish them, and nothing else.
        for (const TidyStep& step : m_tidy)
            m_pending.emplace_back(
                "tidy", std::vector<std::string>{m_id, std::string(TidyName(step.kind)), step.path});
        m_pending.emplace_back("done", std::vector<std::string>{m_id});
        WritePending(true);
        TestStopPoint("done");
    }
    const int32_t result = RunTidy(m_ctx, m_tidy, m_waiting);
    m_tidy.clear();
    m_waiting.clear();
    if (IsOpen()) m_ctx.JournalAppend("-update", {m_id});
    m_id.clear();
    return result;
}

void CUpdateJournal::Close() {
    m_pending.clear(); // the update changed nothing
    if (!m_unstaged.empty()) {
        // Temporary files it made and removed again.
        SyncTouched();
        for (const std::string& temp : m_unstaged)
            m_ctx.JournalAppend("-copy", {temp}, false);
        m_unstaged.clear();
    }
    m_touched_folders.clear();
    if (IsOpen()) m_ctx.JournalAppend("-update", {m_id});
    m_id.clear();
    m_tidy.clear();
    m_waiting.clear();
}

void CUpdateJournal::Release(CClientContext& ctx, const std::string& record, const std::string& path,
                             bool last) {
    ctx.JournalAppend("-file", {record, path});
    if (last) ctx.JournalAppend("-update", {record});
}

int32_t CUpdateJournal::RunTidy(CClientContext& ctx, const std::vector<TidyStep>& steps,
                                const std::vector<std::string>& own_waiting,
                                const std::function<bool(const TidyStep&)>& allowed) {
    int32_t result = 0;
    std::vector<std::string> unwait;
    for (const TidyStep& step : steps)
        if (step.kind == TidyKind::Unwait && (!allowed || allowed(step))) unwait.push_back(step.path);
    bool unwaited = false;
    for (const TidyStep& step : steps) {
        if (allowed && !allowed(step)) continue;
        switch (step.kind) {
        case TidyKind::Rollback:
            if (plat::is_folder(step.path)) plat::remove_folder_tree(step.path);
            break;
        case TidyKind::Kept:
            if (plat::is_folder(step.path) && plat::remove_folder_tree(step.path) == plat::SysError::Success)
                ctx.WriteLog(
                    plat::strprintf("... the saved copies kept in %s are removed.", step.path.c_str()), 2);
            break;
        case TidyKind::Backup:
            if (plat::is_file(step.path)) {
                RemoveFile(step.path);
                ctx.WriteLog("... backup file is removed.", 2);
            }
            break;
        case TidyKind::Copy:
            // A copy moved back onto its file is gone already; its folder
            // goes all the same once it is empty.
            if (plat::is_file(step.path)) RemoveFile(step.path);
            plat::remove_folder(plat::parent_path(step.path));
            break;
        case TidyKind::Folder:
            plat::remove_folder(step.path);
            break;
        case TidyKind::Unwait:
            if (!unwaited) DropOlderWaiting(ctx, unwait, own_waiting);
            unwaited = true;
            break;
        case TidyKind::OnSuccess:
            // Written again by a start that finds the entry final but open:
            // the value is the same whichever run writes it.
            result = WriteSuccessValue(ctx, step.path);
            if (result == 0) ctx.WriteLog("... OnSuccess.", 2);
            break;
        }
    }
    return result;
}

} // namespace klc
