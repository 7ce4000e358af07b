// The copy-on-restart batch. It keeps the name the client always used, but
// holds POSIX shell lines; every change rewrites it whole and atomically, so
// a crash never leaves half a batch for the next start to run. Each copy is
// guarded by the digest of the bytes it was left with: a file that went
// missing or was changed since is skipped and the product's log says so.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string>

#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "common/sha256.h"
#include "platform/base/strings.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "platform/sys/owned.h"
#include "platform/sys/paths.h"

namespace klc {
namespace {

// The batch's head is made of pieces; those of the head an earlier client
// wrote are kept, as such a batch is still recognised (see Load).
constexpr std::string_view kIntro =
    "#!/bin/sh\n"
    "# Files that were in use when the update client replaced them. Each copy\n"
    "# runs only while its file still holds the bytes it was left with, and goes\n"
    "# through a temporary name beside its target that is renamed over it, so a\n"
    "# target is always wholly old or wholly new. A batch cut off is run again\n"
    "# whole at the next start: a copy already made is passed over.";
constexpr std::string_view kIntroBits =
    " The copy is\n"
    "# made open to its owner alone and given the owner, group and permission\n"
    "# bits of the file it replaces (of the file left for it when there is none)\n"
    "# before it takes the target's name; a set-id bit goes only with its owner.\n";
constexpr std::string_view kHelpers =
    "same() { [ \"$(sha256sum 2>/dev/null < \"$1\")\" = \"$2  -\" ]; }\n"
    "note() { printf '%s  %s\\r\\n' \"$(date '+%Y/%m/%d %H:%M:%S')\" \"$2\" >> \"$1\"; }\n"
    "skipped() { note \"$3\" \"Copy of $1 onto $2 at this start is skipped: the file left for it is missing "
    "or changed.\"; }\n";
constexpr std::string_view kPutBits =
    "bits() { if chown --reference=\"$1\" -- \"$2\" 2>/dev/null; then chmod --reference=\"$1\" -- \"$2\"\n"
    "else chmod --reference=\"$1\" -- \"$2\" && chmod ug-s -- \"$2\"; fi; }\n"
    "put() { if [ -e \"$3\" ]; then model=$3; else model=$1; fi\n"
    "if (umask 077 && rm -f -- \"$2\" && cp --preserve=timestamps -- \"$1\" \"$2\") && bits \"$model\" "
    "\"$2\" &&\n"
    "  sync -- \"$2\" && mv -f -- \"$2\" \"$3\"; then\n";
// The earlier client's copy, which gave it the mode of the file left for it.
constexpr std::string_view kPreviousPut =
    "put() { if cp -p -- \"$1\" \"$2\" && sync -- \"$2\" && mv -f -- \"$2\" \"$3\"; then\n";
constexpr std::string_view kPutEnd =
    "  sync -- \"$(dirname -- \"$3\")\" 2>/dev/null; note \"$4\" \"Copy of $1 onto $3 at this start is "
    "done.\"\n"
    "else rm -f -- \"$2\"; failed=1; kept=1; note \"$4\" \"Copy of $1 onto $3 at this start failed: it is "
    "tried again at the "
    "next start.\"; fi; }\n"
    "failed=\nkept=\n";

const std::string& Head(bool previous) {
    auto join = [](std::initializer_list<std::string_view> pieces) {
        std::string text;
        for (std::string_view piece : pieces)
            text += piece;
        return text;
    };
    static const std::string head = join({kIntro, kIntroBits, kHelpers, kPutBits, kPutEnd});
    static const std::string previous_head = join({kIntro, "\n", kHelpers, kPreviousPut, kPutEnd});
    return previous ? previous_head : head;
}

// Reads one single-quoted word as ShellQuote writes it, up to a blank or a
// semicolon; false when the text holds anything else.
bool read_word(std::string_view& s, std::string& out) {
    out.clear();
    bool any = false;
    while (!s.empty() && s.front() != ' ' && s.front() != ';') {
        if (s.front() == '\'') {
            size_t end = s.find('\'', 1);
            if (end == std::string_view::npos) return false;
            out.append(s.substr(1, end - 1));
            s.remove_prefix(end + 1);
        } else if (s.substr(0, 2) == "\\'") {
            out += '\'';
            s.remove_prefix(2);
        } else {
            return false;
        }
        any = true;
    }
    return any;
}

bool read_literal(std::string_view& s, std::string_view literal) {
    if (s.substr(0, literal.size()) != literal) return false;
    s.remove_prefix(literal.size());
    return true;
}

// The temporary name beside the target that a copy at the next start
// writes first: the target's name, hidden, with the start of the digest,
// so no file of the user's beside it is taken for it.
std::string RestartTemp(const CopyOnRestartBatch::Waiting& w) {
    return plat::join_path(plat::parent_path(w.target),
                           "." + plat::file_name(w.target) + "." + w.digest.substr(0, 12) + ".restart");
}

// A copy cut off at a start leaves its temporary file; an entry dropped
// before the batch runs again takes it along.
void DiscardRestartTemp(const CopyOnRestartBatch::Waiting& w) {
    const std::string temp = RestartTemp(w);
    if (auto attributes = plat::get_attributes(temp); attributes && !(*attributes & plat::attr::Directory))
        plat::delete_file(temp);
}

std::string CopyLine(const CopyOnRestartBatch::Waiting& w) {
    const std::string source = ShellQuote(w.source), target = ShellQuote(w.target),
                      temp = ShellQuote(RestartTemp(w)), digest = ShellQuote(w.digest),
                      log = ShellQuote(w.log.empty() ? "/dev/null" : w.log);
    return "if same " + source + " " + digest + "; then put " + source + " " + temp + " " + target + " " +
           log + "; elif same " + target + " " + digest + "; then rm -f -- " + temp + "; else skipped " +
           source + " " + target + " " + log + "; fi\n";
}

} // namespace

bool CopyOnRestartBatch::RunCopies() const {
    // What the batch's own lines do, made here relative to held folders:
    // a shell's cp and chmod follow a link another account put at a target,
    // these never do.
    bool failed = false;
    for (const Waiting& w : m_entries) {
        const std::string temp = RestartTemp(w);
        bool kept = false;
        if (kl::Sha256OfFile(w.source) == w.digest) {
            plat::delete_file(temp);
            if (const std::string note = SetIdWithheldNote(w.target); !note.empty()) AppendLogLine(w.log, note);
            // The target's bits (its own, never through a link or from a
            // file with another name elsewhere), else the waiting file's.
            // Readers that hold the old file, even locked, keep it: the
            // copy exists to replace what was in use.
            const plat::SysError e =
                plat::copy_file_through(w.source, w.target, temp, true, plat::CopyBits::Target, nullptr, true);
            if (e == plat::SysError::Success) {
                plat::sync_folder(plat::parent_path(w.target));
                AppendLogLine(w.log, "Copy of " + w.source + " onto " + w.target + " at this start is done.");
            } else {
                plat::delete_file(temp);
                failed = kept = true;
                AppendLogLine(w.log, "Copy of " + w.source + " onto " + w.target +
                                " at this start failed: it is tried again at the next start.");
            }
        } else if (kl::Sha256OfFile(w.target) == w.digest) {
            plat::delete_file(temp);
        } else {
            AppendLogLine(w.log, "Copy of " + w.source + " onto " + w.target +
                            " at this start is skipped: the file left for it is missing or changed.");
        }
        if (!kept) plat::delete_file(w.source);
        plat::remove_folder(plat::parent_path(w.source));
    }
    plat::remove_folder(WaitingRoot());
    // A copy that failed keeps the batch for the next start.
    if (!failed) plat::delete_file(m_path);
    return !failed;
}

std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string CopyOnRestartBatch::WaitingRoot() const {
    return plat::join_path(plat::parent_path(m_path), "Restart");
}

bool CopyOnRestartBatch::Load() {
    m_entries.clear();
    std::string bytes;
    // Only a batch of this user's own holds copies: the next start runs
    // them with this user's rights.
    if (plat::read_own_file(m_path, bytes) != plat::SysError::Success) return false;
    m_previous_head = bytes.starts_with(Head(true));
    for (const std::string& raw : plat::split(bytes, '\n')) {
        std::string_view line = raw;
        Waiting w;
        std::string again, again_target, again_source;
        std::string temp, again_temp, again_digest;
        if (!read_literal(line, "if same ") || !read_word(line, w.source) || !read_literal(line, " ") ||
            !read_word(line, w.digest) || !read_literal(line, "; then put ") || !read_word(line, again) ||
            again != w.source || !read_literal(line, " ") || !read_word(line, temp) ||
            !read_literal(line, " ") || !read_word(line, w.target) || !read_literal(line, " ") ||
            !read_word(line, w.log) || !read_literal(line, "; elif same ") ||
            !read_word(line, again_target) || again_target != w.target || !read_literal(line, " ") ||
            !read_word(line, again_digest) || again_digest != w.digest ||
            !read_literal(line, "; then rm -f -- ") || !read_word(line, again_temp) || again_temp != temp ||
            temp != RestartTemp(w) || !read_literal(line, "; else skipped ") ||
            !read_word(line, again_source) || again_source != w.source || !read_literal(line, " ") ||
            !read_word(line, again_target) || again_target != w.target || !read_literal(line, " ") ||
            !read_word(line, again) || again != w.log || line != "; fi")
            continue;
        if (w.log == "/dev/null") w.log.clear();
        m_entries.push_back(std::move(w));
    }
    return true;
}

void CopyOnRestartBatch::Add(Waiting waiting) {
    Remove(waiting.source);
    m_entries.push_back(std::move(waiting));
}

bool CopyOnRestartBatch::Remove(const std::string& source) {
    auto before = m_entries.size();
    std::erase_if(m_entries, [&](const Waiting& w) {
        if (w.source != source) return false;
        DiscardRestartTemp(w);
        return true;
    });
    return m_entries.size() != before;
}

std::vector<std::string> CopyOnRestartBatch::RemoveTarget(const std::string& target,
                                                          const std::vector<std::string>& keep) {
    std::vector<std::string> removed;
    std::erase_if(m_entries, [&](const Waiting& w) {
        if (w.target != target || std::find(keep.begin(), keep.end(), w.source) != keep.end()) return false;
        DiscardRestartTemp(w);
        removed.push_back(w.source);
        return true;
    });
    return removed;
}

std::string CopyOnRestartBatch::Text() const {
    return Compose(Head(m_previous_head));
}

std::string CopyOnRestartBatch::Compose(std::string_view head) const {
    std::string text(head);
    for (const Waiting& w : m_entries) {
        text += CopyLine(w);
        // The bytes of a copy that failed wait for the next start.
        text += "[ -n \"$kept\" ] || rm -f -- " + ShellQuote(w.source) + "; kept=\n";
        // Each file waits in a folder of its own below the waiting root.
        text += "rmdir -- " + ShellQuote(plat::parent_path(w.source)) + " 2>/dev/null\n";
    }
    text += "rmdir -- " + ShellQuote(WaitingRoot()) + " 2>/dev/null\n";
    // A copy that failed keeps the batch, and the value that starts it, for
    // the next start.
    text += "[ -n \"$failed\" ] || rm -f -- " + ShellQuote(m_path) + "\n";
    return text;
}

int32_t CopyOnRestartBatch::Save(CClientContext& ctx) const {
    // Whatever head the batch was loaded with, it is written with this
    // client's own.
    if (!m_entries.empty()) {
        // A new batch is this user's alone from its first byte on, whatever
        // the umask: the write keeps the mode of the file it replaces.
        plat::detail::UniqueFd made;
        if (const plat::SysError e = plat::open_own_file(m_path, O_RDONLY | O_CREAT, 0600, made);
            e != plat::SysError::Success)
            return static_cast<int32_t>(e);
        return static_cast<int32_t>(ctx.WriteFileNoted(m_path, Compose(Head(false))));
    }
    // Gone for good before the journal says its copies are withdrawn: a
    // batch back after a power cut would run them.
    plat::SysError e = plat::delete_file(m_path);
    if (e == plat::SysError::Success) plat::sync_folder(plat::parent_path(m_path));
    if (e == plat::SysError::FileNotFound) e = plat::SysError::Success;
    return static_cast<int32_t>(e);
}

CopyOnRestartBatch StoreBatch(CClientContext& ctx) {
    CopyOnRestartBatch batch(plat::join_path(ctx.StoreFolder(), std::string(kBatchName)));
    batch.Load();
    return batch;
}

// The batch file is what holds the copies; the RunOnce value only starts
// it. It is written after the file is in place and removed after the file
// is gone, so a value without its batch is the only pair a kill can leave,
// and a start mends it (MendRunOnce).
void SaveStoreBatch(CClientContext& ctx, const CopyOnRestartBatch& batch) {
    batch.Save(ctx);
    if (batch.Entries().empty()) RemoveRunOnceCommand();
}

bool RegisterStoreBatch(const CopyOnRestartBatch& batch, int32_t* sys_error) {
    return CClientContext::WriteRegistryText(kRunOncePath, "/bin/sh \"" + batch.Path() + "\"", sys_error);
}

std::optional<std::string> RunOnceCommand() {
    const auto r = ParseRegistryPath(kRunOncePath);
    plat::RegValue value;
    if (!r || plat::registry().get_value(static_cast<plat::Hive>(r->hive), r->key, r->value_name, value) !=
                  plat::SysError::Success)
        return std::nullopt;
    return value.as_string();
}

void RemoveRunOnceCommand() {
    if (const auto r = ParseRegistryPath(kRunOncePath))
        plat::registry().delete_value(static_cast<plat::Hive>(r->hive), r->key, r->value_name);
}

void MendRunOnce(CClientContext& ctx) {
    const bool registered = RunOnceCommand().has_value();
    const CopyOnRestartBatch batch = StoreBatch(ctx);
    if (batch.Entries().empty() == !registered) return;
    if (registered) {
        RemoveRunOnceCommand();
        ctx.WriteLog("The command to run copies at the next start named a batch that is gone: it is removed.",
                     2);
    } else if (RegisterStoreBatch(batch, nullptr)) {
        ctx.WriteLog(
            "Copies wait for the next start without the command that runs them: it is written again.", 1);
    }
    plat::registry().flush();
}

void DiscardWaiting(const std::string& source) {
    plat::delete_file(source);
    plat::remove_folder(plat::parent_path(source));
    plat::remove_folder(plat::parent_path(plat::parent_path(source)));
}

} // namespace klc
