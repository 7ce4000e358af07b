#include "client/engine/host.h"

#include <algorithm>

#include "client/engine/install.h"
#include "client/engine/update_journal.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"
#include "platform/sys/process.h"

namespace klc {
namespace {

// Whether the batch must wait for the client's next start: a copy in it
// belongs to an update the journal beside it holds unfinished (a run killed
// before the update was final; the client's recovery withdraws its copies),
// or a final update that holds the copy's target now has still to drop it
// (the client finishes that). A copy is only ever the result of a final
// update, so none runs before the line that made its update final.
bool WaitsForClient(const CopyOnRestartBatch& batch) {
    const JournalState state = ReadJournalState(
        CClientContext::ReadJournalLines(plat::join_path(plat::parent_path(batch.Path()), kJournalName)));
    for (const NotedUpdate& u : state.updates) {
        auto own = [&](const std::string& source) {
            return std::find(u.waiting.begin(), u.waiting.end(), source) != u.waiting.end();
        };
        for (const CopyOnRestartBatch::Waiting& w : batch.Entries()) {
            if (!u.done && own(w.source)) return true;
            if (u.done && !own(w.source) && std::any_of(u.tidy.begin(), u.tidy.end(), [&](const TidyStep& t) {
                    return t.kind == TidyKind::Unwait && t.path == w.target;
                }))
                return true;
        }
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
    auto path = ParseRegistryPath(kRunOncePath);
    if (!path) return 0;
    auto hive = static_cast<plat::Hive>(path->hive);
    plat::RegValue value;
    if (plat::registry().get_value(hive, path->key, path->value_name, value) != plat::SysError::Success)
        return 0;
    auto consume = [&] { plat::registry().delete_value(hive, path->key, path->value_name); };
    // The command is split into its arguments; no shell sees it.
    std::vector<std::string> argv = plat::split_command_line(value.as_string());
    if (argv.size() != 2 || argv[0] != "/bin/sh" || plat::file_name(argv[1]) != "KlClient.bat") {
        consume();
        return 0;
    }
    CopyOnRestartBatch batch(argv[1]);
    std::string text;
    if (!batch.Load() || batch.Entries().empty() ||
        plat::read_whole_file(argv[1], text) != plat::SysError::Success || text != batch.Text()) {
        // Also a batch that ran to its end before a cut left the value.
        consume();
        return 0;
    }
    // The value stays: the batch runs at a start after the client's.
    if (WaitsForClient(batch)) return 0;
    plat::Process p;
    if (p.start(argv) != plat::SysError::Success) return 0;
    p.wait();
    // The value goes only once the batch has run to its end and removed
    // itself: a batch cut off, or one whose copy failed, runs again at the
    // next start.
    if (!plat::path_exists(argv[1])) consume();
    return 1;
}

} // namespace klc
