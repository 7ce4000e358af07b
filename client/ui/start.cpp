#include "client/ui/start.h"

#include <cstdio>
#include <filesystem>

#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "client/engine/recovery.h"
#include "client/ui/command_line.h"
#include "client/ui/server_list.h"
#include "platform/config/machine.h"
#include "platform/config/registry.h"
#include "platform/sys/paths.h"
#include "platform/sys/process.h"

namespace klc {
namespace {

std::string Text(int32_t id) {
    return LoadClientString(id).value_or(std::string());
}

} // namespace

int ExitStatus(int32_t last_result) {
    return last_result >= 0 ? 0 : 256 + last_result;
}

plat::ui::MsgAnswer UnattendedPrompt::message(const plat::ui::MessageRequest& request) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    switch (request.buttons) {
    case plat::ui::MsgButtons::Ok:
        return plat::ui::MsgAnswer::Ok;
    case plat::ui::MsgButtons::YesNo:
        return plat::ui::MsgAnswer::No;
    default:
        return plat::ui::MsgAnswer::Cancel;
    }
}

CClientStart::CClientStart(CClientContext& ctx, plat::ui::IPrompt& prompt, IRestarter& restarter,
                           const IClock& clock)
    : m_ctx(ctx), m_prompt(prompt), m_restarter(restarter), m_clock(clock) {}

CClientStart::~CClientStart() {
    if (m_notes_logged) LogFileSystemNotes(nullptr);
    m_instance.reset();
}

bool CClientStart::InitInstance(const std::vector<std::string>& arguments) {
    // Whether this run is unattended decides how a refusal is told.
    CClientContext probe;
    ConnectionSettings probe_run;
    ParseCommandLine(arguments, probe, probe_run);

    // A machine that cannot be used ends the run with the reason in the
    // product's log, which may lie elsewhere, before anything more is made
    // or opened in it (the registry store, where the settings lie, too).
    auto end_refused = [&](const std::string& why) {
        std::error_code ec;
        m_ctx.product_folder = std::filesystem::current_path(ec).string();
        ParseCommandLine(arguments, m_ctx, m_run);
        if (m_ctx.log_file.empty()) m_ctx.log_file = "KLClient.LOG";
        m_ctx.WriteLog(why, 1);
        m_ctx.last_result = ERR_UNDEFINED;
        m_refused_state = true;
        return true;
    };
    // So is a machine another account made, or may change.
    auto refuse_machine = [&] {
        const std::string refused = CClientContext::RefusedMachine();
        return !refused.empty() && end_refused(refused);
    };
    if (refuse_machine()) return true;
    // The instance's folder is this user's alone, whatever the umask.
    const std::string root = plat::machine_root().string();
    // Again once the machine is made: another account may have made its
    // root first, between the look and the making.
    if (refuse_machine()) return true;
    const std::string run = plat::join_path(root, "run");
    MakeOwnFolder(run);
    m_instance = std::make_unique<plat::SingleInstance>(run, kInstanceName);
    plat::SysError why = plat::SysError::Success;
    bool first = m_instance->acquire(
        [this](const std::string& message) {
            if (message == kBroadcastMessage && m_on_broadcast) m_on_broadcast();
        },
        &why);
    if (!first) {
        const bool running = why == plat::SysError::SharingViolation;
        if (running) m_instance->send_to_first(kBroadcastMessage);
        // Without a sound instance folder (another account's, a link, a
        // read-only file system, one without locks) no run can tell whether
        // another one works on the same machine: none starts, and it says
        // why, as for any machine it cannot use.
        const std::string text =
            running ? Text(300)
                    : m_instance->refusal() +
                          " Without it the client cannot tell whether another run works on this machine: the "
                          "run ends.";
        m_instance.reset();
        if (probe.automatic_mode || !running) std::fprintf(stderr, "%s\n", text.c_str());
        if (!probe.automatic_mode)
            m_prompt.message({text, "Kestrelite", plat::ui::MsgIcon::Warning, plat::ui::MsgButtons::Ok, 0});
        return running ? false : end_refused(text);
    }

    std::error_code ec;
    m_ctx.product_folder = std::filesystem::current_path(ec).string();
    InitClientEnvironment(m_ctx);
    // A failed write of the program's own path changes nothing else.
    CClientContext::WriteRegistryText(kClientPathValue, CClientContext::GetModulePath());

    m_stored = LoadSettings();
    ApplySettings(m_stored, m_ctx);
    m_run = m_stored.connection;
    ParseCommandLine(arguments, m_ctx, m_run);
    if (m_ctx.server_list_file.empty()) m_ctx.server_list_file = "KLClient.INI";
    if (m_ctx.log_file.empty()) m_ctx.log_file = "KLClient.LOG";
    if (m_ctx.backup_folder.empty()) m_ctx.backup_folder = "%PRODUCT%";
    // What a file system lacks is said in the log, from recovery on.
    LogFileSystemNotes(&m_ctx);
    m_notes_logged = true;
    // A store or a registry store that is not this user's own is not
    // followed: the run ends with the reason in its log, before recovery
    // reads any of it.
    if (std::string refused = m_ctx.RefusedState(); !refused.empty()) {
        m_ctx.WriteLog(refused, 1);
        m_ctx.last_result = ERR_UNDEFINED;
        m_refused_state = true;
        return true;
    }
    // What a killed run left half-done is finished before anything else,
    // whether or not a server can be reached later.
    RecoverInterruptedRun(m_ctx);
    if (m_ctx.automatic_mode && m_ctx.current_server.url.empty())
        CIniFile(m_ctx).ReadServer(0, m_ctx.current_server);
    return true;
}

void CClientStart::EndWizard() {
    SaveSettings(m_stored);
    // The settings, and whatever else the run left in the registry, outlast
    // a power cut once the program has ended.
    plat::registry().flush();
    m_instance.reset();
}

int CClientStart::ExitInstance() {
    m_ctx.CloseRunFolder();
    if (!m_ctx.final_program.empty()) StartFinalProgram(m_ctx);
    // Unattended runs never ask; the copies wait for the next start.
    if (m_ctx.reboot_pending && !m_ctx.automatic_mode) {
        plat::ui::MessageRequest box{Text(IDS_ASK_REBOOT), "KLClient", plat::ui::MsgIcon::Warning,
                                     plat::ui::MsgButtons::OkCancel, 1};
        if (m_prompt.message(box) == plat::ui::MsgAnswer::Ok) m_restarter.Restart();
    }
    m_ctx.ResultLine();
    return ExitStatus(m_ctx.last_result);
}

} // namespace klc
