#include "client/engine/host.h"

#include <algorithm>
#include <cstdio>

#include "client/engine/install.h"
#include "client/engine/update_journal.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "platform/sys/owned.h"
#include "platform/sys/paths.h"
#include "platform/sys/process.h"

namespace klc {
namespace {

// Whether the batch must wait for the client's next start. Recovery comes
// before any copy: while the journal beside the batch holds an update that
// is not final (a run killed before its done line, a file that could not be
// put back yet), that update may have saved or changed a target a waiting
// copy writes, and a copy run now would be undone by the put-back, or put
// bytes under a file the next start still has to put back. The batch runs
// nothing until the client's next start has recovered. A final update that
// holds a copy's target now and has still to drop that copy (the client
// finishes that) holds the batch back too. A copy is only ever the result
// of a final update, so none runs before the line that made it final.
bool WaitsForClient(const CopyOnRestartBatch& batch) {
    const JournalState state = ReadJournalState(
        CClientContext::ReadJournalLines(plat::join_path(plat::parent_path(batch.Path()), kJournalName)));
    // An entry of an update this client cannot read is not known final.
    if (std::any_of(state.unreadable.begin(), state.unreadable.end(),
                    [](const auto& entry) { return entry.first == "update"; }))
        return true;
    for (const NotedUpdate& u : state.updates) {
        if (!u.done) return true;
        auto own = [&](const std::string& source) {
            return std::find(u.waiting.begin(), u.waiting.end(), source) != u.waiting.end();
        };
        for (const CopyOnRestartBatch::Waiting& w : batch.Entries())
            if (!own(w.source) && std::any_of(u.tidy.begin(), u.tidy.end(), [&](const TidyStep& t) {
                    return t.kind == TidyKind::Unwait && t.path == w.target;
                }))
                return true;
    }
    return false;
}

} // namespace

bool SystemRestarter::Restart() {
    plat::Process p;
    if (p.start({"systemctl", "reboot"}) != plat::SysError::Success) return false;
    return p.wait() == plat::WaitOutcome::Exited && p.exit_code() == 0;
}

int32_t RunOnceCommands() {
    // Only the client's own copy-on-restart batch is started, and only when
    // it holds nothing but the copies the client writes. Every other value of
    // the RunOnce keys is not the client's to run and stays where it is.
    const std::optional<std::string> command = RunOnceCommand();
    if (!command) return 0;
    auto consume = [] { RemoveRunOnceCommand(); };
    // The command is split into its arguments; no shell sees it.
    std::vector<std::string> argv = plat::split_command_line(*command);
    if (argv.size() != 2 || argv[0] != "/bin/sh" || plat::file_name(argv[1]) != kBatchName) {
        consume();
        return 0;
    }
    // A batch runs with this user's rights: only one of this user's own, in
    // a folder of this user's own, is run. Another's is left where it is,
    // and so is the value, for the client's next start to answer.
    const std::string folder = plat::parent_path(argv[1]);
    const bool own_folder = IsOwnFolder(folder);
    std::string text;
    const plat::SysError read =
        own_folder ? plat::read_own_file(argv[1], text) : plat::SysError::AccessDenied;
    if (read == plat::SysError::AccessDenied) {
        std::fprintf(stderr, "%s is not this user's own: it is not run.\n",
                     (own_folder ? argv[1] : folder).c_str());
        return 0;
    }
    CopyOnRestartBatch batch(argv[1]);
    if (read != plat::SysError::Success || !batch.Load() || batch.Entries().empty() || text != batch.Text()) {
        // Also a batch that ran to its end before a cut left the value.
        consume();
        return 0;
    }
    // The value stays: the batch runs at a start after the client's.
    if (WaitsForClient(batch)) return 0;
    // The copies are made here rather than by a shell running the batch:
    // each works relative to the folders it holds.
    batch.RunCopies();
    // The value goes only once the batch has run to its end and removed
    // itself: a batch cut off, or one whose copy failed, runs again at the
    // next start.
    if (!plat::path_exists(argv[1])) consume();
    return 1;
}

} // namespace klc
