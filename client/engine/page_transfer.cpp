#include "client/engine/page_transfer.h"

#include "client/engine/errors.h"
#include "platform/base/strings.h"

namespace klc {

void LogSourceUrl(CClientContext& ctx, const CUrl& url) {
    ctx.WriteLog(plat::strprintf("... from URL %s ...", url.Format(URL_ALL & ~URL_PASSWORD).c_str()), 3);
}

namespace {

// A transfer that ended because the server went silent, or gave a size no
// file can have, or because the machine could not give it a socket or a
// file, says so: the code alone reads like a lost connection or a server
// that does not answer.
void LogCause(CClientContext& ctx, bool stalled, int32_t timeout, const std::string& resources,
              const std::string& bad_size, const std::string& what) {
    if (stalled)
        ctx.WriteLog(plat::strprintf("... %s stalled: no byte arrived for %d ms.", what.c_str(), timeout), 1);
    if (!resources.empty())
        ctx.WriteLog(plat::strprintf("... %s failed: %s.", what.c_str(), resources.c_str()), 1);
    if (!bad_size.empty())
        ctx.WriteLog(
            plat::strprintf("... %s is refused: the server's answer gives %s.", what.c_str(), bad_size.c_str()),
            1);
}

} // namespace

CPageTransfer::~CPageTransfer() = default;

void CPageTransfer::OnCancel() {
    m_ctx.cancel_event.set();
}

int32_t CPageTransfer::OnProgress(int32_t event, int64_t bytes, int64_t /*size*/, float fraction) {
    // Connecting and disconnecting report no bytes: they must not empty the
    // bar of the file that just arrived.
    if (event == EVENT_CONNECT || event == EVENT_DISCONNECT || event == EVENT_DISCONNECTED) return 0;
    m_host.OnProgress(fraction);
    m_host.OnBytes(bytes, -1);
    return 0;
}

CPageConnection::CPageConnection(CClientContext& ctx, IClientHost& host, CTransferEngine* engine)
    : m_ctx(ctx), m_host(host), m_engine(engine) {
    if (!m_engine) {
        m_own = std::make_unique<CPageTransfer>(ctx, host);
        m_engine = m_own.get();
    }
}

CPageConnection::~CPageConnection() {
    Close();
}

bool CPageConnection::Open(const CTransferSettings& settings, const CRequestInfo& request_template) {
    m_template = request_template;
    if (!m_engine->OpenSession(&settings)) return false;
    m_engine->SetBlockSize(1024);
    return true;
}

int32_t CPageConnection::Connect(const CUrl& url) {
    if (m_connected && url.SameServer(m_server)) return 0;
    Disconnect();
    CRequestInfo request = m_template;
    url.FillRequest(request);
    m_host.Notify(NOTIFY_CONNECTING, url.host);
    int32_t r = m_engine->Connect(&request);
    if (r < 0) {
        LogCause(m_ctx, m_engine->Stalled(), m_engine->Settings().timeout, m_engine->ResourceFailure(),
                 m_engine->BadSize(), "the connection to " + url.host);
        if (const std::string& why = m_engine->SecurityFailure(); !why.empty())
            m_ctx.WriteLog(plat::strprintf("... the secure connection to %s is refused: %s", url.host.c_str(),
                                           why.c_str()),
                           1);
        return r;
    }
    m_server = url;
    m_connected = true;
    return 0;
}

DownloadOutcome DownloadOutcome::Of(const CTransferEngine& engine, int64_t result) {
    DownloadOutcome o;
    o.result = result;
    o.too_large = engine.TooLarge();
    o.kept = engine.Kept();
    o.stalled = engine.Stalled();
    o.timeout = engine.Settings().timeout;
    o.digest = engine.Digest();
    o.security = engine.SecurityFailure();
    o.resources = engine.ResourceFailure();
    o.bad_size = engine.BadSize();
    return o;
}

int32_t CPageConnection::Download(const CUrl& url, const std::string& local, int32_t flags, int64_t max_size,
                                  std::string_view origin) {
    if (int32_t r = Connect(url); r < 0) return Report(url, DownloadOutcome::Failed(r), false);
    m_host.Notify(NOTIFY_DOWNLOADING, url.file_name);
    const int64_t r = m_engine->Download(local, url.ObjectName(), std::nullopt, flags, max_size, origin);
    return Report(url, DownloadOutcome::Of(*m_engine, r), true);
}

int32_t CPageConnection::Arrived(const CUrl& url, DownloadOutcome outcome) {
    if (int32_t r = Connect(url); r < 0) return Report(url, DownloadOutcome::Failed(r), false);
    m_host.Notify(NOTIFY_DOWNLOADING, url.file_name);
    // The page sees the file start and end, as its own engine shows it.
    m_host.OnProgress(0.0f);
    m_host.OnBytes(0, -1);
    if (outcome.result >= 0) {
        m_host.OnProgress(1.0f);
        m_host.OnBytes(outcome.result, -1);
    }
    return Report(url, std::move(outcome), true);
}

int32_t CPageConnection::Report(const CUrl& url, DownloadOutcome outcome, bool log) {
    m_last = std::move(outcome);
    const int64_t r = m_last.result;
    if (r < 0 && log) {
        const std::string what = url.Format(URL_ALL & ~URL_PASSWORD);
        LogCause(m_ctx, m_last.stalled, m_last.timeout, m_last.resources, m_last.bad_size, what);
        if (!m_last.security.empty())
            m_ctx.WriteLog(plat::strprintf("... %s is refused: %s", what.c_str(), m_last.security.c_str()), 1);
    }
    return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

void CPageConnection::Disconnect() {
    if (!m_connected) return;
    m_host.Notify(NOTIFY_DISCONNECTING, {});
    m_engine->Disconnect();
    m_connected = false;
}

void CPageConnection::Close() {
    Disconnect();
    m_engine->Close();
}

bool CPageConnection::Cancelled() const {
    return m_engine->IsCancelled() || m_ctx.cancel_event.is_set();
}

} // namespace klc
