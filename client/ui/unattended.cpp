#include "client/ui/unattended.h"

#include "client/engine/catalogue_load.h"
#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "client/engine/page_transfer.h"
#include "client/ui/select_updates.h"

namespace klc {

void CUnattendedRun::Report(int32_t result) {
    if (result < 0) m_ctx.last_result = result;
}

void CUnattendedRun::Work() {
    // A script run has no page that works.
    if (!m_ctx.script_text.empty()) return;

    // The catalogue, as its page loads it.
    m_ctx.cancel_event.reset();
    auto engine = std::make_unique<CPageTransfer>(m_ctx, m_host);
    engine->ShareSessions(m_sessions);
    const int32_t r = LoadCatalogue(m_ctx, m_host, m_catalogue, TransferSettingsOf(m_run),
                                    RequestTemplateOf(m_run), engine.get());
    int32_t result = m_catalogue.result;
    // Links skipped for their criteria or for naming no file are no failure
    // of the run: the catalogue logged them already.
    if (result == ERR_LINK_CRITERIA || result == ERR_EMPTY_LINK || result == ERR_UNDEFINED_PRODUCT) result = 0;
    if (r != 0 && result >= 0 && m_ctx.cancel_event.is_set()) result = ERR_CANCELLED;
    // A product INF that failed, when the run went on past it, leaves the
    // products that loaded to be installed; the failure stays the run's result.
    const bool failed = r != 0 && result < 0;
    Report(result);
    // The page's end stops its engine, which also sets the run's cancel
    // event, before the next step starts a fresh one.
    engine->Cancel();
    engine.reset();
    if (!SelectUpdates(m_ctx, m_catalogue) || failed) return;

    // The selected updates, as the update page installs them.
    m_ctx.cancel_event.reset();
    engine = std::make_unique<CPageTransfer>(m_ctx, m_host);
    engine->ShareSessions(m_sessions);
    auto installer = std::make_unique<CUpdateInstaller>(m_ctx, m_host);
    installer->SetTransfer(engine.get());
    installer->LoadUpdates(m_catalogue, TransferSettingsOf(m_run), RequestTemplateOf(m_run));
    // The installer logged its failures already.
    Report(installer->PageResult());
    engine->Cancel();
    // The installer's connection uses the engine: it goes first.
    installer.reset();
    engine.reset();
}

int RunUnattended(const std::vector<std::string>& arguments) {
    CClientContext& ctx = ClientContext();
    UnattendedPrompt prompt;
    SystemRestarter restarter;
    SteadyClock clock;
    CClientStart start(ctx, prompt, restarter, clock);
    if (!start.InitInstance(arguments)) return CClientStart::kRefusedStatus;
    CUnattendedRun run(ctx, start.Connection());
    if (!start.Refused()) {
        run.Work();
        start.EndWizard();
    }
    return start.ExitInstance();
}

} // namespace klc
