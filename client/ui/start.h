#pragma once
// The client program's start and end, without any window: one instance
// only, the environment every path expands against, the settings and the
// switches, and at the end the final program, the restart question and the
// exit status. The wizard's application object adds its window between
// them; an unattended run its work without one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/engine/context.h"
#include "client/engine/host.h"
#include "client/ui/clock.h"
#include "client/ui/settings.h"
#include "platform/sys/single_instance.h"
#include "platform/ui/prompt.h"

namespace klc {

inline constexpr const char* kInstanceName = "KLClient module execution";
inline constexpr const char* kBroadcastMessage = "KLClient Broadcast Message";
inline constexpr const char* kClientPathValue = "HKLM/SOFTWARE/Marovia/Kestrelite/KLClientPath";

// The process exit status of a run's last result: 0 for success, 256 plus
// the (negative) client error code otherwise, so -8 exits 248.
int ExitStatus(int32_t last_result);

// A prompt for unattended runs: it never shows anything. Messages go to
// standard error; every question gets its cancelling answer.
class UnattendedPrompt : public plat::ui::ChoicelessPrompt {
  public:
    plat::ui::MsgAnswer message(const plat::ui::MessageRequest& request) override;
};

class CClientStart {
  public:
    static constexpr int kRefusedStatus = 1;

    CClientStart(CClientContext& ctx, plat::ui::IPrompt& prompt, IRestarter& restarter, const IClock& clock);
    virtual ~CClientStart();
    CClientStart(const CClientStart&) = delete;
    CClientStart& operator=(const CClientStart&) = delete;

    // Start-up up to the wizard. False when another instance runs: it was
    // told to come to the front, and this one ends with kRefusedStatus.
    // A machine that cannot be used (another account's, or its instance
    // folder: a link, a read-only file system) or a store of another user's
    // ends the run too, with ERR_UNDEFINED and the reason in the log
    // (Refused() says so: no work is done).
    bool InitInstance(const std::vector<std::string>& arguments);
    bool Refused() const { return m_refused_state; }
    // Saves the settings and gives the instance lock up.
    void EndWizard();
    // The end of the run; returns the exit status.
    int ExitInstance();

    ClientSettings& Stored() { return m_stored; }
    ConnectionSettings& Connection() { return m_run; }

  protected:
    // What a later instance's call to come to the front does, on the
    // listener's thread (nothing where no window shows).
    void OnBroadcast(std::function<void()> handler) { m_on_broadcast = std::move(handler); }

    CClientContext& m_ctx;
    plat::ui::IPrompt& m_prompt;
    IRestarter& m_restarter;
    const IClock& m_clock;
    ClientSettings m_stored;
    ConnectionSettings m_run;

  private:
    std::function<void()> m_on_broadcast;
    std::unique_ptr<plat::SingleInstance> m_instance;
    // The machine, the store or the registry store cannot be used: the run ends.
    bool m_refused_state = false;
    // What a file system lacks goes to this run's log.
    bool m_notes_logged = false;
};

} // namespace klc
