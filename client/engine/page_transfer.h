#pragma once
// A loading page's connection: one transfer engine, the server it is
// connected to, and the page's notifications. Both loading pages download
// through it, reconnecting only when a file lies on another server.
#include <cstdint>
#include <memory>
#include <string>

#include "client/engine/context.h"
#include "client/engine/host.h"
#include "client/engine/transfer.h"
#include "client/engine/url.h"

namespace klc {

// The engine of a page: progress goes to the page; a cancel also releases
// the programs the installation waits for.
class CPageTransfer : public CTransferEngine {
  public:
    CPageTransfer(CClientContext& ctx, IClientHost& host) : m_ctx(ctx), m_host(host) {}
    ~CPageTransfer() override;

  protected:
    void OnCancel() override;
    int32_t OnProgress(int32_t event, int64_t bytes, int64_t size, float fraction) override;

  private:
    CClientContext& m_ctx;
    IClientHost& m_host;
};

// What a download came to, and what its engine said of it.
struct DownloadOutcome {
    int64_t result = 0; // the bytes in the local file, or a client error code
    bool too_large = false;
    bool kept = false;
    bool stalled = false;
    int32_t timeout = 0; // the settings' timeout the stall is measured by
    std::string digest;
    std::string security;
    std::string resources;
    std::string bad_size;

    static DownloadOutcome Of(const CTransferEngine& engine, int64_t result);
    static DownloadOutcome Failed(int64_t result) {
        DownloadOutcome o;
        o.result = result;
        return o;
    }
};

// Logs "... from URL %s ..." at level 3. The password never reaches the
// log file.
void LogSourceUrl(CClientContext& ctx, const CUrl& url);

class CPageConnection {
  public:
    // `engine` none: the connection makes a CPageTransfer of its own.
    CPageConnection(CClientContext& ctx, IClientHost& host, CTransferEngine* engine = nullptr);
    ~CPageConnection();

    bool Open(const CTransferSettings& settings, const CRequestInfo& request_template);
    // Connects to the URL's server unless already connected to it.
    int32_t Connect(const CUrl& url);
    // Downloads the URL into the local file: bytes or a client error code.
    // `max_size` ≥ 0: a larger object fails with -8; `origin`: what the file
    // is meant to be, for resuming it (see CTransferEngine).
    int32_t Download(const CUrl& url, const std::string& local, int32_t flags, int64_t max_size = -1,
                     std::string_view origin = {});
    // Takes a download another engine made of the URL as if it had been made
    // here: the page is told of it and its failure logged alike.
    int32_t Arrived(const CUrl& url, DownloadOutcome outcome);
    // What the last download, made or taken, came to.
    const DownloadOutcome& Last() const { return m_last; }
    void Disconnect();
    void Close();
    bool Cancelled() const;

    CTransferEngine& Engine() { return *m_engine; }
    const CRequestInfo& RequestTemplate() const { return m_template; }

  private:
    CClientContext& m_ctx;
    IClientHost& m_host;
    std::unique_ptr<CTransferEngine> m_own;
    CTransferEngine* m_engine;
    CRequestInfo m_template;
    CUrl m_server;
    bool m_connected = false;
    DownloadOutcome m_last;

    // Keeps the outcome and, with `log`, logs why the download failed.
    int32_t Report(const CUrl& url, DownloadOutcome outcome, bool log);
};

} // namespace klc
