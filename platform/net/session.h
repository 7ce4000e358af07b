#pragma once
// Internet sessions over libcurl: HTTP, HTTPS and FTP downloads, directly or
// through proxies, from a given offset, into a sink the caller supplies. A
// session keeps its connections between requests; it is used by one thread at
// a time.
//
// HTTPS servers are always verified: the certificate chain against the
// machine's trusted authorities and the host name against the certificate.
// SSL_CERT_FILE and SSL_CERT_DIR name other trusted authorities (a company's
// own) in place of the machine's bundle and folder; nothing turns the check
// off.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::net {

enum class Scheme { Http, Ftp, Https };

struct Proxy {
    std::string host; // empty: no proxy for this scheme
    uint16_t port = 0;
    std::string user;
    std::string password;
};

enum class ProxyMode {
    Direct, // never a proxy, whatever the environment says
    System, // the machine's configuration: http_proxy, ftp_proxy, no_proxy
    Named,  // the proxies below; FTP goes through its proxy in a tunnel,
            // HTTPS through the HTTP proxy with CONNECT
};

struct SessionOptions {
    // Connect time-out, and the longest time a transfer may go without
    // receiving a byte, counted from the last one (an answer's head, a body
    // byte, an FTP server's reply); 0 keeps the library's defaults.
    int32_t timeout_ms = 0;
    ProxyMode proxy_mode = ProxyMode::System;
    Proxy http_proxy; // also carries HTTPS
    Proxy ftp_proxy;
    std::string user_agent;
    std::vector<std::string> http_headers; // "Name: value", sent with every HTTP request
};

struct Endpoint {
    Scheme scheme = Scheme::Http;
    std::string host;
    uint16_t port = 0; // 0: the scheme's default
    std::string user;  // empty: anonymous
    std::string password;
    bool ftp_passive = true;
};

enum class Status {
    Ok,
    BadUrl,              // the address cannot be used
    ConnectFailed,       // the server (or the proxy) cannot be reached
    TlsFailed,           // HTTPS: no verified secure connection (certificate or handshake)
    LoginDenied,         // the server refused the user name or password
    NotFound,            // FTP: no such file
    OpenFailed,          // the server refused the object (HTTP status not 200/206, FTP access)
    Downgrade,           // HTTPS: the server redirected to a plain address (never followed)
    RangeNotSatisfiable, // the offset lies beyond the remote object
    ResumeMismatch,      // the server resumed at another offset than asked for
    Lost,                // the connection broke before the end
    Stalled,             // nothing arrived for the time-out
    Cancelled,           // the sink asked to stop
    SinkFailed,          // the sink could not take the bytes
    NoResources,         // the machine ran out of open files or memory (the message says which)
    BadSize,             // the answer gives a size or an offset no file can have (the message says which)
    Other,
};

// What the server said about the object before its bytes.
struct Response {
    int32_t http_status = 0;
    int64_t start_offset = 0;    // offset of the first byte given to the sink
    int64_t content_length = -1; // bytes that follow, -1 unknown (read to the end)
    int64_t total_size = -1;     // size of the whole object, -1 unknown
    int64_t remote_time = -1;    // seconds since 1970 (UTC), -1 unknown
    // HTTP validators of the object, as the server wrote them; empty when not given.
    std::string etag;
    std::string last_modified;
    // The Location of a redirect (redirects are never followed).
    std::string location;
};

class Sink {
  public:
    virtual ~Sink() = default;
    // Once, before the first byte (also for an empty object). False stops the
    // transfer with Cancelled.
    virtual bool begin(const Response& response) { return true; }
    // False stops the transfer with SinkFailed.
    virtual bool write(const char* data, size_t size) = 0;
    // Asked before every block, and whenever Session::wake is called while
    // the transfer waits for the server.
    virtual bool cancelled() { return false; }
    // The longest wait for the server between two questions of cancelled(),
    // in milliseconds; 0: the session's own.
    virtual int wait_step_ms() { return 0; }
};

struct Result {
    Status status = Status::Other;
    Response response;
    // The library's description, for logs: for TlsFailed the reason the
    // certificate was refused, for Downgrade the address redirected to, for
    // BadSize the size the server gave.
    std::string message;
};

// Where `length` bytes from `offset` end, as a server's sizes say; nothing
// when no 64-bit size holds the sum, which no file can have.
std::optional<int64_t> end_of(int64_t offset, int64_t length);
// The words for such a pair in a log: "... bytes from offset ..., more than
// any file can hold".
std::string beyond_any_file(int64_t offset, int64_t length);

class Session {
  public:
    explicit Session(SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const SessionOptions& options() const { return m_options; }

    // Makes sure the server answers: HTTP opens a connection to it (or to its
    // proxy); FTP also logs in. A `watch` that reports cancelled() stops the
    // wait for a slow server.
    Result connect(const Endpoint& endpoint, Sink* watch = nullptr);

    // Fetches `path` ("/dir/file", plain text, escaped here) from `offset`.
    // HTTP asks for a byte range. Without `if_range`, a server that answers
    // with the whole object has the first `offset` bytes skipped, so the sink
    // always receives the bytes from `offset` on. With `if_range` (an ETag or
    // a Last-Modified date the object had), the range is asked only of that
    // same object: a whole answer means the object is another one, and the
    // sink receives it from its first byte (Response::start_offset 0).
    // FTP resumes with REST.
    Result get(const Endpoint& endpoint, std::string_view path, int64_t offset, Sink& sink,
               std::string_view if_range = {});

    // Drops the connections kept between requests.
    void disconnect();

    // Makes a connect or get running on another thread ask its sink's
    // cancelled() at once instead of when the next bytes come. Safe from any
    // thread while the session exists, but not at the same time as
    // disconnect().
    void wake();

    // The address a request goes to, without the user name and password.
    static std::string make_url(const Endpoint& endpoint, std::string_view path);

  private:
    struct Handle;
    SessionOptions m_options;
    std::unique_ptr<Handle> m_handle;
};

} // namespace plat::net
