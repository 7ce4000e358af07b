#pragma once
// An unattended run (AUTO) where no window shows: the wizard's loading
// pages' work, done in their order without the pages, so that such a run
// never loads the window system. What the run logs, installs and ends with
// is the wizard's in automatic mode.
#include <memory>
#include <string>
#include <vector>

#include "client/engine/host.h"
#include "client/engine/product.h"
#include "client/engine/transfer.h"
#include "client/ui/start.h"

namespace klc {

// The questions of the engine, with the answers the wizard's pages give in
// automatic mode; nothing is shown.
class CUnattendedHost : public IClientHost {
  public:
    // Unattended: the file is still installed, at the next start.
    int32_t AskFileInUse(const std::string&) override { return IN_USE_COPY_ON_RESTART; }
    int32_t AskBackupExists(const std::string&) override { return OVERWRITE_NO; }
    bool AskOverwriteReadOnly(const std::string&) override { return false; }
    bool AskContinue(int32_t, const std::string&) override { return true; }
    bool AskDeleteTempFiles() override { return false; }
    // The update's icon is for the tree, which this run never shows.
    int32_t LoadUpdateIcon(const std::string&) override { return -1; }
};

class CUnattendedRun {
  public:
    CUnattendedRun(CClientContext& ctx, ConnectionSettings& run) : m_ctx(ctx), m_run(run) {}

    // Loads the catalogue and installs the updates that apply; the run's
    // result goes to the context's last result.
    void Work();

  private:
    // A loading page's result: a failure becomes the run's last result
    // (logged already by the engine).
    void Report(int32_t result);

    CClientContext& m_ctx;
    ConnectionSettings& m_run;
    CUnattendedHost m_host;
    // Kept until the program ends, as the wizard keeps what it loaded.
    CCatalogue m_catalogue{};
    // One session for both steps: a server is logged in to once a run.
    std::shared_ptr<CSessionShare> m_sessions{std::make_shared<CSessionShare>()};
};

// KLClient AUTO without a window, from start to end: the exit status.
int RunUnattended(const std::vector<std::string>& arguments);

} // namespace klc
