#include "client/ui/app.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include "platform/ui/ui_thread.h"

namespace klc {

CClientApp::CClientApp(CClientContext& ctx, plat::ui::IPrompt& prompt, IRestarter& restarter,
                       const IClock& clock)
    : CClientStart(ctx, prompt, restarter, clock) {
    std::weak_ptr<bool> alive = m_alive;
    OnBroadcast([this, alive] {
        // On the listener thread: the window is raised on the UI thread.
        plat::ui::Post(QCoreApplication::instance(), [this, alive] {
            if (alive.lock()) Broadcast();
        });
    });
}

CClientApp::~CClientApp() {
    *m_alive = false;
}

bool CClientApp::InitInstance(const std::vector<std::string>& arguments) {
    if (!CClientStart::InitInstance(arguments)) return false;
    if (!Refused()) m_env.reset(new WizardEnv{m_ctx, m_stored, m_run, m_prompt, m_restarter, m_clock});
    return true;
}

void CClientApp::Broadcast() {
    if (m_sheet) m_sheet->BringToFront();
}

std::unique_ptr<CKLMainWindow> CClientApp::MakeWizard() {
    auto sheet = std::make_unique<CKLMainWindow>(*m_env);
    m_sheet = sheet.get();
    return sheet;
}

void CClientApp::RunWizard() {
    std::unique_ptr<CKLMainWindow> sheet = MakeWizard();
    // Started from inside the loop, so a wizard that finishes at once (an
    // unattended script) ends the loop instead of leaving it waiting.
    CKLMainWindow* w = sheet.get();
    QTimer::singleShot(0, w, [w] { w->Start(); });
    // An unattended run without a display has nobody to look at the
    // wizard: its pages work unshown, with nothing laid out or painted.
    if (m_ctx.automatic_mode && QGuiApplication::platformName() == QLatin1String("minimal")) {
        QEventLoop loop;
        QObject::connect(w, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        w->exec();
    }
    w->CleanupPages();
}

int CClientApp::Run(const std::vector<std::string>& arguments) {
    if (!InitInstance(arguments)) return kRefusedStatus;
    if (!Refused()) {
        RunWizard();
        EndWizard();
    }
    return ExitInstance();
}

} // namespace klc
