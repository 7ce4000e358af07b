#include "client/engine/update_journal.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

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
    {TidyKind::OnSuccess, "onsuccess"}, {TidyKind::Beside, "beside"},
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

// The keys below are views of the lines being read, which outlive them.
template <typename T> using ByKey = std::unordered_map<std::string_view, T>;

// Entries of one kind in the order their lines opened them; a closing line
// takes every open entry of its key. Lookups go through an index by key, so
// reading a journal takes time in step with its lines however many entries
// it holds.
template <typename T> class OpenEntries {
  public:
    void Add(std::string_view key, T value) {
        m_by_key[key].push_back(m_items.size());
        m_items.emplace_back(std::move(value));
    }
    void Remove(std::string_view key) {
        const auto it = m_by_key.find(key);
        if (it == m_by_key.end()) return;
        for (size_t i : it->second)
            m_items[i].reset();
        m_by_key.erase(it);
    }
    // The first open entry of the key; valid until the next Add.
    T* Find(std::string_view key) {
        const auto it = m_by_key.find(key);
        return it == m_by_key.end() ? nullptr : &*m_items[it->second.front()];
    }
    bool Contains(std::string_view key) const { return m_by_key.contains(key); }
    std::vector<T> Take() {
        std::vector<T> open;
        for (std::optional<T>& item : m_items)
            if (item) open.push_back(std::move(*item));
        m_items.clear();
        m_by_key.clear();
        return open;
    }

  private:
    std::vector<std::optional<T>> m_items;
    ByKey<std::vector<size_t>> m_by_key;
};

// The files an entry's lines note, with what the lines look up kept in
// indices: the notes of each path, those of them still only implied, and
// the notes that may still lose their saved copy's name to another file.
class NotedFiles {
  public:
    // A saved copy's name belongs to the file whose note came last before a
    // copy was made under it: an older client could give one name to two
    // files of an entry, and the second copy replaced the first. (A file's
    // own line makes no copy, so it takes the name from no other file.)
    void Save(const std::string& saved, const std::string& path, bool drop_saved) {
        if (!saved.empty()) Claim(saved, path);
        m_implied[path].push_back(Push({path, true, saved, drop_saved, true}, path, saved));
    }
    void New(const std::string& path) {
        m_implied[path].push_back(Push({path, false, "", false, true}, path, ""));
    }
    // The file's own line replaces the latest note that only implied it,
    // also when it says that no copy was saved after all (the file was in
    // use and never changed).
    void File(const std::string& path, bool existed, const std::string& saved, bool drop_saved) {
        NotedFile f{path, existed, saved, drop_saved, false};
        const auto implied = m_implied.find(path);
        if (implied == m_implied.end() || implied->second.empty()) {
            Push(std::move(f), path, saved);
            return;
        }
        const size_t i = implied->second.back();
        implied->second.pop_back();
        m_files[i] = std::move(f);
        Offer(i, path, saved);
    }
    // The latest note of the file names the copy that moves.
    void Back(const std::string& path) {
        const auto notes = m_by_path.find(path);
        if (notes != m_by_path.end()) m_files[notes->second.back()].moved_back = true;
    }
    void Drop(const std::string& path) {
        const auto notes = m_by_path.find(path);
        if (notes == m_by_path.end()) return;
        for (size_t i : notes->second)
            m_dropped[i] = true;
        m_by_path.erase(notes);
        m_implied.erase(path);
    }
    std::vector<NotedFile> Take() {
        std::vector<NotedFile> files;
        files.reserve(m_files.size());
        for (size_t i = 0; i < m_files.size(); ++i)
            if (!m_dropped[i]) files.push_back(std::move(m_files[i]));
        return files;
    }

  private:
    size_t Push(NotedFile f, std::string_view path, std::string_view saved) {
        const size_t i = m_files.size();
        m_by_path[path].push_back(i);
        m_files.push_back(std::move(f));
        m_dropped.push_back(false);
        Offer(i, path, saved);
        return i;
    }
    // A note whose saved copy's name a later save can take, kept with the
    // other notes of that name and path.
    void Offer(size_t i, std::string_view path, std::string_view saved) {
        if (saved.empty()) return;
        std::vector<Group>& groups = m_unclaimed[saved];
        const auto group =
            std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.path == path; });
        if (group != groups.end())
            group->notes.push_back(i);
        else
            groups.push_back({path, {i}});
    }
    // Marks every other file's note of this saved name. Each note is marked
    // once and then leaves the index, so after a claim the name holds one
    // group at most (a later line that notes a file anew offers it again).
    void Claim(std::string_view saved, std::string_view path) {
        const auto by_saved = m_unclaimed.find(saved);
        if (by_saved == m_unclaimed.end()) return;
        std::erase_if(by_saved->second, [&](const Group& g) {
            if (g.path == path) return false;
            for (size_t i : g.notes)
                if (!m_dropped[i] && m_files[i].saved == saved) m_files[i].saved_reused = true;
            return true;
        });
    }

    struct Group {
        std::string_view path;
        std::vector<size_t> notes;
    };
    std::vector<NotedFile> m_files;
    std::vector<bool> m_dropped; // by a "-file" line
    ByKey<std::vector<size_t>> m_by_path;
    ByKey<std::vector<size_t>> m_implied;
    // Saved name: by path, the notes not yet marked as having lost it.
    ByKey<std::vector<Group>> m_unclaimed;
};

struct UpdateReading {
    NotedUpdate update;
    NotedFiles files;
    OpenEntries<std::pair<std::string, std::string>> registered; // by module
};

} // namespace

JournalState ReadJournalState(const std::vector<std::vector<std::string>>& lines) {
    OpenEntries<std::string> runs;
    OpenEntries<std::pair<std::string, std::string>> copies; // by temporary name
    OpenEntries<UpdateReading> updates;
    for (const auto& l : lines) {
        if (l.size() < 2) continue;
        const std::string& op = l[0];
        if (op == "+run") {
            runs.Add(l[1], l[1]);
        } else if (op == "-run") {
            runs.Remove(l[1]);
        } else if (op == "+copy" && l.size() >= 3) {
            copies.Add(l[1], {l[1], l[2]});
        } else if (op == "-copy") {
            copies.Remove(l[1]);
        } else if (op == "+update" && l.size() >= 6) {
            UpdateReading r;
            r.update.id = l[1];
            r.update.product = l[2];
            r.update.update = l[3];
            r.update.rollback_folder = l[4];
            r.update.backup_folder = l[5];
            updates.Add(l[1], std::move(r));
        } else if (op == "-update") {
            updates.Remove(l[1]);
        } else if (UpdateReading* r = updates.Find(l[1])) {
            NotedUpdate* u = &r->update;
            if (op == "scope" && l.size() >= 4) {
                u->scope.AddPart(l[2], l[3]);
            } else if (op == "save" && l.size() >= 4) {
                if (plat::parent_path(l[2]) == u->rollback_folder) u->accounted.insert(plat::file_name(l[2]));
                // An older client wrote no fifth field: its copy is kept.
                r->files.Save(l[2], l[3], l.size() >= 5 && l[4] == "1");
            } else if (op == "new" && l.size() >= 3) {
                r->files.New(l[2]);
            } else if (op == "file" && l.size() >= 6) {
                r->files.File(l[2], l[3] == "1", l[4], l[5] == "1");
                if (plat::parent_path(l[4]) == u->rollback_folder) u->accounted.insert(plat::file_name(l[4]));
            } else if (op == "back" && l.size() >= 3) {
                r->files.Back(l[2]);
                if (l.size() >= 4 && !l[3].empty() && plat::parent_path(l[3]) == u->rollback_folder)
                    u->accounted.insert(plat::file_name(l[3]));
            } else if (op == "mkdir" && l.size() >= 3) {
                u->made_folders.push_back(l[2]);
            } else if (op == "-file" && l.size() >= 3) {
                r->files.Drop(l[2]);
            } else if (op == "register" && l.size() >= 4) {
                r->registered.Add(l[2], {l[2], l[3]});
            } else if (op == "unregistered" && l.size() >= 3) {
                r->registered.Remove(l[2]);
            } else if (op == "wait" && l.size() >= 3) {
                u->waiting.push_back(l[2]);
            } else if (op == "tidy" && l.size() >= 4) {
                if (auto kind = TidyKindOf(l[2])) u->tidy.push_back({*kind, l[3]});
            } else if (op == "done") {
                u->done = true;
            }
        }
    }
    JournalState state;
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
        const bool read = (kind == "update" && updates.Contains(id)) ||
                          (kind == "run" && runs.Contains(id)) || (kind == "copy" && copies.Contains(id));
        if (!read) state.unreadable.push_back(entry);
    }
    state.runs = runs.Take();
    state.copies = copies.Take();
    for (UpdateReading& r : updates.Take()) {
        r.update.files = r.files.Take();
        r.update.registered = r.registered.Take();
        state.updates.push_back(std::move(r.update));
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

void CUpdateJournal::NoteSave(const std::string& saved, const std::string& path, bool drop_saved) {
    // The flag goes only where it is set, so the line is the one older
    // clients wrote for every other copy.
    // A held group's notes are written together at its flush.
    if (drop_saved)
        Write("save", {m_id, saved, path, "1"}, m_hold);
    else
        Write("save", {m_id, saved, path}, m_hold);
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
        case TidyKind::Beside:
            // Nothing but the client's own names stands in its folder, and
            // the name alone goes, whatever it holds.
            plat::remove_name(step.path);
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
