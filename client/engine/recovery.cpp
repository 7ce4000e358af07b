#include "client/engine/recovery.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "client/engine/registry_image.h"
#include "platform/base/strings.h"
#include "platform/com/loader.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace klc {
namespace {

// The store's folder of each entry KeepForLaterStart makes: its saved copies
// wait there, and a start removes it once it is empty.
constexpr std::string_view kHeldPrefix = "KLClient.held.";

// A file an install noted before it changed it.
struct NotedFile {
    std::string path;
    bool existed = false;
    std::string saved; // its copy as it was; empty: it could not be changed
    bool drop_saved = false;
};

struct NotedUpdate {
    std::string id, product, update, rollback_folder, backup_folder;
    std::vector<NotedFile> files;
    std::vector<std::string> waiting;
    std::vector<std::pair<std::string, std::string>> registered; // module, its registry images' path
    bool done = false; // every file was final; only tidying was left
};

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

bool Absent(const std::string& path) {
    std::error_code ec;
    auto type = std::filesystem::symlink_status(path, ec).type();
    return type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none;
}

enum class PutBackResult { Back, Failed, Held };

// Puts one file back. Held: another program holds the file open, so it is
// tried again at a later start.
PutBackResult PutBack(CClientContext& ctx, const NotedFile& f) {
    using enum PutBackResult;
    if (f.existed && f.saved.empty()) return Back; // it was in use: never changed
    if (!Absent(f.path) && !IsRegularFile(f.path)) {
        // Not what the update put there: a link or a folder is left alone.
        ctx.WriteLog(plat::strprintf("... %s is not a file: it is left as it is.", f.path.c_str()), 1);
        return Failed;
    }
    if (!f.existed) {
        if (Absent(f.path)) return Back;
        plat::clear_read_only(f.path);
        const plat::SysError e = plat::delete_file(f.path);
        if (e == plat::SysError::SharingViolation) return Held;
        if (e != plat::SysError::Success) {
            ctx.WriteLog(ComposeErrorMessage(ERR_DELETE, STAGE_FILE, static_cast<int32_t>(e)).log, 1);
            return Failed;
        }
        return Back;
    }
    if (!IsRegularFile(f.saved)) {
        ctx.WriteLog(plat::strprintf("... %s cannot be put back: its saved copy %s is missing.",
                                     f.path.c_str(), f.saved.c_str()),
                     1);
        return Failed;
    }
    // A saved copy that is a second name of the file itself: the install
    // never replaced it.
    std::error_code ec;
    if (std::filesystem::equivalent(f.saved, f.path, ec)) return Back;
    plat::clear_read_only(f.path);
    const plat::SysError e = ctx.CopyFileNoted(f.saved, f.path);
    if (e == plat::SysError::SharingViolation) return Held;
    if (e != plat::SysError::Success) {
        ctx.WriteLog(ComposeErrorMessage(ERR_COPY, STAGE_FILE, static_cast<int32_t>(e)).log, 1);
        return Failed;
    }
    return Back;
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
// is now stands in for it.
void UndoRegistration(CClientContext& ctx, const std::string& module, const std::string& images) {
    const std::optional<RegistryImage> before = ReadImage(images + ".before");
    if (!before) {
        ctx.WriteLog(plat::strprintf("... the registration of %s cannot be taken back: the registry as it "
                                     "was before it is not kept.",
                                     module.c_str()),
                     1);
        return;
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
}

void RecoverUpdate(CClientContext& ctx, const NotedUpdate& u) {
    int32_t put_back = 0, failed = 0;
    std::vector<NotedFile> held;
    if (!u.done) {
        // Registrations go while their modules are still in place.
        for (auto it = u.registered.rbegin(); it != u.registered.rend(); ++it)
            UndoRegistration(ctx, it->first, it->second);
        // Latest first, so a file noted twice ends as it was first found.
        for (auto it = u.files.rbegin(); it != u.files.rend(); ++it) {
            switch (PutBack(ctx, *it)) {
            case PutBackResult::Back:
                ++put_back;
                break;
            case PutBackResult::Failed:
                ++failed;
                break;
            case PutBackResult::Held:
                // Only the first note of a file says what it was before.
                std::erase_if(held, [&](const NotedFile& h) { return h.path == it->path; });
                held.push_back(*it);
                break;
            }
        }
        if (!held.empty()) {
            std::vector<HeldFileNote> notes;
            for (const NotedFile& f : held)
                notes.push_back(
                    {f.path, f.existed, f.saved,
                     !f.saved.empty() && (f.drop_saved || plat::is_below(f.saved, u.rollback_folder))});
            KeepForLaterStart(ctx, u.product, u.update, notes);
        }
        if (!u.waiting.empty()) {
            CopyOnRestartBatch batch = StoreBatch(ctx);
            for (const std::string& source : u.waiting) {
                batch.Remove(source);
                DiscardWaiting(source);
            }
            SaveStoreBatch(ctx, batch);
        }
        // The files are back: a kill while tidying up must not make the next
        // start put them back again from copies that are half removed.
        ctx.JournalAppend("done", {u.id});
    }
    for (const NotedFile& f : u.files)
        if (f.drop_saved && IsRegularFile(f.saved)) {
            plat::clear_read_only(f.saved);
            plat::delete_file(f.saved);
        }
    if (!u.rollback_folder.empty()) plat::remove_folder_tree(u.rollback_folder);
    if (!u.backup_folder.empty()) {
        plat::remove_folder(u.backup_folder);
        plat::remove_folder(plat::parent_path(u.backup_folder));
    }

    std::string what;
    if (u.done)
        what = "it was being finished: its leftovers are removed.";
    else if (u.files.empty() && u.waiting.empty())
        what = "it had not changed any file.";
    else
        what = plat::strprintf("%d of its files are put back as they were before it", put_back) +
               (failed ? plat::strprintf(", %d could not be", failed) : std::string()) +
               (held.empty()
                    ? std::string()
                    : plat::strprintf(", %d wait for a later start", static_cast<int32_t>(held.size()))) +
               ".";
    ctx.WriteLog(plat::strprintf("An earlier run was interrupted in the update %s of %s: %s",
                                 u.update.c_str(), u.product.c_str(), what.c_str()),
                 1);
}

} // namespace

void KeepForLaterStart(CClientContext& ctx, const std::string& product, const std::string& update,
                       const std::vector<HeldFileNote>& files) {
    if (files.empty()) return;
    const std::string record = CClientContext::RandomName(12);
    const std::string folder = plat::join_path(ctx.StoreFolder(), std::string(kHeldPrefix) + record);
    ctx.JournalAppend("+update", {record, product, update, folder, ""});
    for (size_t i = 0; i < files.size(); ++i) {
        const HeldFileNote& f = files[i];
        std::string saved = f.saved;
        if (f.own_copy) {
            plat::create_folder(folder, true);
            saved = plat::join_path(folder, std::to_string(i));
            // Noted under its new name before it moves; a kill in between
            // leaves the older entry, which still names the old one.
            ctx.JournalAppend("file", {record, f.path, f.existed ? "1" : "0", saved, "1"});
            plat::move_file(f.saved, saved, true);
        } else {
            ctx.JournalAppend("file", {record, f.path, f.existed ? "1" : "0", saved, "0"});
        }
        ctx.held_files[f.path] = {record, f.existed, saved, f.own_copy};
        ctx.WriteLog(plat::strprintf("... %s is in use by another program: it is put back at a later start.",
                                     f.path.c_str()),
                     1);
    }
}

void RecoverInterruptedRun(CClientContext& ctx) {
    std::vector<std::string> runs;
    std::vector<std::pair<std::string, std::string>> copies; // temporary name, target
    std::vector<NotedUpdate> updates;
    auto find_update = [&](const std::string& id) -> NotedUpdate* {
        for (NotedUpdate& u : updates)
            if (u.id == id) return &u;
        return nullptr;
    };
    for (const auto& l : ctx.JournalLines()) {
        if (l.size() < 2) continue;
        const std::string& op = l[0];
        // "run" is how an older client noted its folder.
        if (op == "+run" || op == "run") {
            runs.push_back(l[1]);
        } else if (op == "-run") {
            std::erase(runs, l[1]);
        } else if (op == "+copy" && l.size() >= 3) {
            copies.emplace_back(l[1], l[2]);
        } else if (op == "-copy") {
            std::erase_if(copies, [&](const auto& c) { return c.first == l[1]; });
        } else if (op == "+update" && l.size() >= 6) {
            updates.push_back({l[1], l[2], l[3], l[4], l[5], {}, {}, {}, false});
        } else if (op == "-update") {
            std::erase_if(updates, [&](const NotedUpdate& u) { return u.id == l[1]; });
        } else if (NotedUpdate* u = find_update(l[1])) {
            if (op == "file" && l.size() >= 6)
                u->files.push_back({l[2], l[3] == "1", l[4], l[5] == "1"});
            else if (op == "-file" && l.size() >= 3)
                std::erase_if(u->files, [&](const NotedFile& f) { return f.path == l[2]; });
            else if (op == "register" && l.size() >= 4)
                u->registered.emplace_back(l[2], l[3]);
            else if (op == "wait" && l.size() >= 3)
                u->waiting.push_back(l[2]);
            else if (op == "done")
                u->done = true;
        }
    }

    // Half-made copies first, so that what is put back lands on clean names.
    // Only the names the journal holds are removed: a file of the user's
    // beside a target may look alike.
    for (const auto& [temp, target] : copies) {
        if (IsRegularFile(temp) && plat::delete_file(temp) == plat::SysError::Success)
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
    for (const NotedUpdate& u : updates) {
        // Files this run already found held wait for a later start.
        if (std::any_of(ctx.held_files.begin(), ctx.held_files.end(),
                        [&](const auto& h) { return h.second.record == u.id; }))
            continue;
        RecoverUpdate(ctx, u);
        ctx.JournalAppend("-update", {u.id});
    }
    // An older client wrote its journal through a temporary file that a kill
    // could leave; the store is the client's own, so such a file goes.
    // The folder of a held file's saved copy goes once it is empty.
    if (auto entries = plat::list_folder(ctx.StoreFolder())) {
        for (const auto& entry : *entries) {
            const std::string path = plat::join_path(ctx.StoreFolder(), entry.name);
            if (!entry.is_folder() && entry.name.starts_with("." + std::string(kJournalName) + "."))
                plat::delete_file(path);
            else if (entry.is_folder() && entry.name.starts_with(kHeldPrefix))
                plat::remove_folder(path);
        }
    }
    for (const std::string& path : runs) {
        if (path == ctx.RunFolder()) continue; // this run's own
        const std::string name = plat::file_name(path);
        if (name.starts_with(kRunPrefix) && name.size() == kRunPrefix.size() + 6 && plat::is_folder(path)) {
            plat::remove_folder_tree(path);
            ctx.WriteLog(
                plat::strprintf("An earlier run was interrupted: its folder %s is removed.", path.c_str()),
                1);
        }
        ctx.JournalAppend("-run", {path});
    }
}

} // namespace klc
