#pragma once
// The client program with its window: the start and end of every run
// (CClientStart), and between them the wizard.
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/sheet.h"
#include "client/ui/start.h"
#include "client/ui/wizard_env.h"

namespace klc {

class CClientApp : public CClientStart {
  public:
    CClientApp(CClientContext& ctx, plat::ui::IPrompt& prompt, IRestarter& restarter, const IClock& clock);
    ~CClientApp() override;

    // CClientStart's, and the wizard's shared state after it.
    bool InitInstance(const std::vector<std::string>& arguments);
    // The wizard window, known to this run so that another instance can
    // bring it to the front.
    std::unique_ptr<CKLMainWindow> MakeWizard();
    // The wizard, run modally; returns when it closed.
    void RunWizard();
    // All of it.
    int Run(const std::vector<std::string>& arguments);

    // The wizard while it runs (tests drive it).
    CKLMainWindow* Sheet() const { return m_sheet; }
    WizardEnv& Env() { return *m_env; }

  private:
    void Broadcast();

    std::unique_ptr<WizardEnv> m_env;
    QPointer<CKLMainWindow> m_sheet;
    std::shared_ptr<bool> m_alive{std::make_shared<bool>(true)};
};

} // namespace klc
