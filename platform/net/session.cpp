#include "platform/net/session.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/base/resources.h"
#include "platform/base/strings.h"

namespace plat::net {

namespace {

// Large reads keep a loopback or LAN download at the link's speed with few
// system calls; cancel is still seen after every block.
constexpr long kBufferSize = 256 * 1024;
// The longest wait for the server in one go when no time-out is set.
constexpr int kLongestWaitMs = 1000;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Easy NewEasy() {
    GlobalInit();
    return Easy(curl_easy_init());
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr;
}

std::string EscapePath(std::string_view path) {
    std::string out;
    for (unsigned char c : path) {
        if (c != 0 && IsUnreserved(c))
            out += static_cast<char>(c);
        else
            out += plat::strprintf("%%%02X", c);
    }
    return out;
}

Status StatusOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return Status::Ok;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Status::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
        return Status::ConnectFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return Status::TlsFailed;
    case CURLE_LOGIN_DENIED:
        return Status::LoginDenied;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return Status::NotFound;
    case CURLE_REMOTE_ACCESS_DENIED:
        return Status::OpenFailed;
    case CURLE_BAD_DOWNLOAD_RESUME:
        return Status::RangeNotSatisfiable;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return Status::Lost;
    case CURLE_ABORTED_BY_CALLBACK:
        return Status::Cancelled;
    default:
        return Status::Other;
    }
}

// A count of bytes as a server writes it: decimal digits that a 64-bit
// size holds. Nothing for anything else.
std::optional<int64_t> ParseCount(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// True for digits that no 64-bit size holds: a count the server sent that
// the library would take for no count at all.
bool Unrepresentable(std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
           !ParseCount(digits);
}

// The count of bytes in an FTP reply that gives one: the answer to SIZE
// ("213 1000"; a time given in reply to MDTM always fits) or the opening of
// a transfer ("150 ... (1000 bytes)"). Empty for any other reply.
std::string_view FtpCount(std::string_view line) {
    line = plat::trim_view(line);
    if (line.starts_with("213 ")) return plat::trim_view(line.substr(4));
    if (!line.starts_with("150 ") && !line.starts_with("125 ")) return {};
    const size_t bytes = line.rfind(" bytes)");
    const size_t open = bytes == std::string_view::npos ? bytes : line.rfind('(', bytes);
    if (open == std::string_view::npos) return {};
    return line.substr(open + 1, bytes - open - 1);
}

// "bytes 100-999/1000" or "bytes */1000". False when a number in it is no
// count a 64-bit size holds, or the range ends before it starts.
bool ParseContentRange(std::string_view value, int64_t& start, int64_t& total) {
    value = plat::trim_view(value);
    if (!plat::istarts_with(value, "bytes")) return true;
    value.remove_prefix(5);
    value = plat::trim_view(value);
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos) return true;
    const std::string_view range = plat::trim_view(value.substr(0, slash));
    const std::string_view size = plat::trim_view(value.substr(slash + 1));
    if (range != "*") {
        const size_t dash = range.find('-');
        const std::optional<int64_t> first = ParseCount(range.substr(0, dash));
        const std::optional<int64_t> last =
            dash == std::string_view::npos ? first : ParseCount(range.substr(dash + 1));
        if (!first || !last || *last < *first) return false;
        start = *first;
    }
    if (size != "*") {
        const std::optional<int64_t> count = ParseCount(size);
        if (!count) return false;
        total = *count;
    }
    return true;
}

// A redirect from a secure address may lead only to another secure one: a
// relative or scheme-relative location keeps the scheme.
bool LeavesTls(std::string_view location) {
    const size_t colon = location.find(':');
    const size_t slash = location.find('/');
    const bool has_scheme =
        colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash);
    return has_scheme && !plat::istarts_with(location, "https:");
}

// One request in flight: the callbacks' state.
struct Transfer {
    CURL* easy = nullptr;
    Scheme scheme = Scheme::Http;
    int64_t offset = 0;
    Sink* sink = nullptr;
    Response response;
    bool begun = false;
    bool ended = false;       // the transfer is over: no body byte came
    int64_t to_skip = 0;      // bytes of a full answer that the local file already holds
    bool conditional = false; // the range was asked with If-Range
    int64_t range_start = -1;
    int64_t range_total = -1;
    Status stop = Status::Ok; // why a callback stopped the transfer
    std::string refusal;      // a size that no file can have: what the server gave
    int64_t arrived = 0;      // bytes the server sent so far: heads, replies and body
    std::string resource;     // a socket the machine could not give: why

    // The library's sockets, made here so that one the machine cannot give
    // (no descriptor or memory left) is told as that, not as a server that
    // cannot be reached.
    static curl_socket_t OnOpenSocket(void* data, curlsocktype, curl_sockaddr* address) {
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd >= 0) return fd;
        auto* t = static_cast<Transfer*>(data);
        if (std::string why = plat::resource_failure_text(errno); !why.empty() && t->resource.empty()) {
            t->resource = std::move(why);
            t->stop = Status::NoResources;
        }
        return CURL_SOCKET_BAD;
    }

    // Stops the transfer as a bad answer, before any byte reaches the sink.
    bool Refuse(std::string why) {
        stop = Status::BadSize;
        refusal = std::move(why);
        return false;
    }

    // Where `length` bytes from `offset` end: the whole object's size. A
    // server's length that leaves no 64-bit size refuses the answer (-2).
    int64_t EndOf(int64_t offset, int64_t length) {
        if (const std::optional<int64_t> end = end_of(offset, length)) return *end;
        Refuse(beyond_any_file(offset, length));
        return -2;
    }

    // Decides from the headers what the body is; false stops the transfer.
    bool Begin() {
        begun = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        curl_off_t filetime = -1;
        curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &filetime);
        response.http_status = static_cast<int32_t>(code);
        response.remote_time = filetime;
        response.start_offset = offset;
        if (scheme == Scheme::Ftp) {
            // Nothing came although the transfer succeeded: the server holds
            // no more than the offset (an empty file, or one already complete).
            if (ended) length = 0;
            response.content_length = length;
            response.total_size = length >= 0 ? EndOf(offset, length) : -1;
            if (response.total_size < -1) return false;
        } else if (code == 206) {
            if (range_start != offset) {
                stop = Status::ResumeMismatch;
                return false;
            }
            response.content_length = length;
            response.total_size = range_total >= 0 ? range_total : (length >= 0 ? EndOf(offset, length) : -1);
            if (response.total_size < -1) return false;
        } else if (code == 200 && conditional) {
            // The object is not the one the range was asked of (or the
            // server gives no ranges): it comes whole, from its first byte.
            response.start_offset = 0;
            response.total_size = length;
            response.content_length = length;
        } else if (code == 200) {
            // The server sent the whole object: skip what we already hold.
            to_skip = offset;
            response.total_size = length;
            response.content_length = length >= 0 ? length - offset : -1;
            if (length >= 0 && length < offset) {
                stop = Status::RangeNotSatisfiable;
                return false;
            }
        } else if (code >= 300 && code < 400 && scheme == Scheme::Https && LeavesTls(response.location)) {
            stop = Status::Downgrade;
            return false;
        } else if (code == 416) {
            response.total_size = range_total;
            stop = Status::RangeNotSatisfiable;
            return false;
        } else {
            stop = Status::OpenFailed;
            return false;
        }
        if (!sink->begin(response)) {
            stop = Status::Cancelled;
            return false;
        }
        return true;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        t->arrived += static_cast<int64_t>(line.size());
        // A size no file can have makes the whole answer a bad one: the
        // library would read such a count as none, and no byte of the body
        // is taken.
        auto refuse = [&] {
            constexpr size_t kShown = 100;
            const std::string_view shown = plat::trim_view(line);
            t->Refuse("a size no file can have (" + std::string(shown.substr(0, kShown)) +
                      (shown.size() > kShown ? "...)" : ")"));
            return size_t{0};
        };
        if (t->scheme == Scheme::Ftp) {
            if (Unrepresentable(FtpCount(line))) return refuse();
        } else if (line.starts_with("HTTP/")) {
            // A new answer (after a proxy's CONNECT, or an interim one).
            t->range_start = -1;
            t->range_total = -1;
            t->response.etag.clear();
            t->response.last_modified.clear();
            t->response.location.clear();
        } else if (plat::istarts_with(line, "Location:")) {
            t->response.location = plat::trim(line.substr(9));
        } else if (plat::istarts_with(line, "Content-Range:")) {
            if (!ParseContentRange(line.substr(14), t->range_start, t->range_total)) return refuse();
        } else if (plat::istarts_with(line, "Content-Length:")) {
            if (Unrepresentable(plat::trim_view(line.substr(15)))) return refuse();
        } else if (plat::istarts_with(line, "ETag:")) {
            t->response.etag = plat::trim(line.substr(5));
        } else if (plat::istarts_with(line, "Last-Modified:")) {
            t->response.last_modified = plat::trim(line.substr(14));
        }
        return size * count;
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        t->arrived += static_cast<int64_t>(n);
        if (!t->begun && !t->Begin()) return CURL_WRITEFUNC_ERROR;
        if (t->sink->cancelled()) {
            t->stop = Status::Cancelled;
            return CURL_WRITEFUNC_ERROR;
        }
        if (t->to_skip > 0) {
            const size_t skip = static_cast<size_t>(std::min<int64_t>(t->to_skip, static_cast<int64_t>(n)));
            t->to_skip -= static_cast<int64_t>(skip);
            data += skip;
            n -= skip;
            if (n == 0) return size * count;
        }
        if (!t->sink->write(data, n)) {
            t->stop = Status::SinkFailed;
            return CURL_WRITEFUNC_ERROR;
        }
        return size * count;
    }
};

// What ended a request, for logs: the library's words unless the request
// stalled or the machine could not give it a socket.
std::string StopMessage(const Transfer& t, const char* error, CURLcode code, int32_t timeout_ms) {
    if (t.stop == Status::Stalled) return plat::strprintf("no byte arrived for %d ms", timeout_ms);
    if (t.stop == Status::NoResources) return t.resource;
    if (t.stop == Status::BadSize) return t.refusal;
    return error[0] ? error : curl_easy_strerror(code);
}

void WatchSockets(CURL* h, Transfer& t) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
}

std::string ProxyUrl(const Proxy& proxy) {
    std::string url = "http://" + proxy.host;
    if (proxy.port != 0) url += ":" + std::to_string(proxy.port);
    return url;
}

// The server is always verified. The trusted authorities are the machine's,
// unless SSL_CERT_FILE or SSL_CERT_DIR name others, as for every program
// built on the same TLS library.
// The library turns session tickets off; servers that keep no session cache
// of their own (nginx's default) then resume nothing, and the connect check's
// connection, which is never used for a request, costs the first request a
// second full handshake. With a ticket, that request's handshake is a short
// one: the session it resumes was verified by the check.
CURLcode AllowTickets(CURL*, void* ctx, void*) {
    SSL_CTX_clear_options(static_cast<SSL_CTX*>(ctx), SSL_OP_NO_TICKET);
    return CURLE_OK;
}

void ApplyVerification(CURL* h) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Older protocol versions have known weaknesses a server must not be able
    // to choose.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(h, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(h, CURLOPT_CAPATH, dir);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AllowTickets);
}

// Options every request of a session shares.
void ApplyCommon(CURL* h, const SessionOptions& o, const Endpoint& ep) {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Silence after the connection is watched by Session::Handle::Perform,
    // to the millisecond; the library's own checks count whole seconds.
    if (o.timeout_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.timeout_ms));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    if (!ep.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, ep.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, ep.password.c_str());
    }
    if (ep.scheme == Scheme::Ftp && !ep.ftp_passive) curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    if (ep.scheme == Scheme::Https) ApplyVerification(h);

    switch (o.proxy_mode) {
    case ProxyMode::Direct:
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        break;
    case ProxyMode::System:
        break; // libcurl reads the environment itself
    case ProxyMode::Named: {
        const Proxy& proxy = ep.scheme == Scheme::Ftp ? o.ftp_proxy : o.http_proxy;
        if (proxy.host.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXY, "");
            break;
        }
        curl_easy_setopt(h, CURLOPT_PROXY, ProxyUrl(proxy).c_str());
        if (!proxy.user.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
        // FTP keeps its own protocol through an HTTP proxy's tunnel.
        if (ep.scheme == Scheme::Ftp) curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
        break;
    }
    }
}

} // namespace

std::optional<int64_t> end_of(int64_t offset, int64_t length) {
    int64_t end = 0;
    if (__builtin_add_overflow(offset, length, &end)) return std::nullopt;
    return end;
}

std::string beyond_any_file(int64_t offset, int64_t length) {
    return plat::strprintf("%lld bytes from offset %lld, more than any file can hold",
                           static_cast<long long>(length), static_cast<long long>(offset));
}

struct Session::Handle {
    Multi multi; // holds the connections kept between requests
    Easy easy;   // the requests' handle, reset for each

    Handle() { Open(); }

    void Open() {
        GlobalInit();
        multi.reset(curl_multi_init());
    }

    // The requests' handle without the options of the last request; the
    // connections and secure sessions it keeps stay.
    CURL* Fresh() {
        if (!easy) easy = NewEasy();
        if (easy) curl_easy_reset(easy.get());
        return easy.get();
    }

    // Runs the transfer `h` to its end. It fails as Stalled when nothing
    // arrives for `timeout_ms` (> 0), measured from the last byte, and as
    // Cancelled as soon as the sink asks, be it while bytes flow or while
    // the server is silent (Session::wake).
    CURLcode Perform(CURL* h, Transfer& t, int32_t timeout_ms) {
        using Clock = std::chrono::steady_clock;
        CURLM* m = multi.get();
        if (!m || curl_multi_add_handle(m, h) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
        CURLcode code = CURLE_OK;
        const auto limit = std::chrono::milliseconds(timeout_ms);
        Clock::time_point last = Clock::now();
        int64_t seen = t.arrived;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(m, &running) != CURLM_OK) {
                code = CURLE_OUT_OF_MEMORY;
                break;
            }
            bool done = false;
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                    code = msg->data.result;
                    done = true;
                }
            }
            if (done) break;
            if (t.sink && t.sink->cancelled()) {
                t.stop = Status::Cancelled;
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int wait_ms = kLongestWaitMs;
            if (timeout_ms > 0) {
                const Clock::time_point now = Clock::now();
                if (t.arrived != seen) {
                    seen = t.arrived;
                    last = now;
                }
                const auto left = last + limit - now;
                if (left <= Clock::duration::zero()) {
                    t.stop = Status::Stalled;
                    code = CURLE_OPERATION_TIMEDOUT;
                    break;
                }
                // Rounded up, so the wait never ends just short of the limit
                // and spins.
                const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
                wait_ms = static_cast<int>(std::min<int64_t>(wait_ms, left_ms));
            }
            if (t.sink)
                if (const int step = t.sink->wait_step_ms(); step > 0) wait_ms = std::min(wait_ms, step);
            if (curl_multi_poll(m, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
                code = CURLE_OUT_OF_MEMORY;
                break;
            }
        }
        // A transfer taken out before its end closes its connection; a
        // finished one leaves it for the next request.
        curl_multi_remove_handle(m, h);
        return code;
    }
};

Session::Session(SessionOptions options)
    : m_options(std::move(options)), m_handle(std::make_unique<Handle>()) {}

Session::~Session() = default;

std::string Session::make_url(const Endpoint& ep, std::string_view path) {
    std::string url = ep.scheme == Scheme::Ftp     ? "ftp://"
                      : ep.scheme == Scheme::Https ? "https://"
                                                   : "http://";
    if (ep.host.find(':') != std::string::npos && !ep.host.starts_with('['))
        url += "[" + ep.host + "]";
    else
        url += ep.host;
    if (ep.port != 0) url += ":" + std::to_string(ep.port);
    if (!path.starts_with('/')) url += '/';
    url += EscapePath(path);
    return url;
}

Result Session::connect(const Endpoint& ep, Sink* watch) {
    Result result;
    if (ep.host.empty()) {
        result.status = Status::BadUrl;
        return result;
    }
    // The requests' own handle: it keeps the secure session the check
    // negotiated, so the first request resumes it instead of a second full
    // handshake (a connection opened only to check is never reused itself).
    CURL* h = m_handle->Fresh();
    if (!h) return result;
    ApplyCommon(h, m_options, ep);
    const std::string url = make_url(ep, "/");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // FTP logs in with a request that moves nothing: the connection stays
    // with the others, and the downloads use its login. A connection made
    // only to see that the server answers would be a login of its own.
    curl_easy_setopt(h, ep.scheme == Scheme::Ftp ? CURLOPT_NOBODY : CURLOPT_CONNECT_ONLY, 1L);
    Transfer t;
    t.scheme = ep.scheme;
    t.sink = watch;
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    WatchSockets(h, t);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = m_handle->Perform(h, t, m_options.timeout_ms);
    result.status = t.stop != Status::Ok ? t.stop : StatusOf(code);
    result.message = StopMessage(t, error, code, m_options.timeout_ms);
    return result;
}

Result Session::get(const Endpoint& ep, std::string_view path, int64_t offset, Sink& sink,
                    std::string_view if_range) {
    Result result;
    if (ep.host.empty()) {
        result.status = Status::BadUrl;
        return result;
    }
    CURL* h = m_handle->Fresh();
    if (!h) return result;

    Transfer t;
    t.easy = h;
    t.scheme = ep.scheme;
    t.offset = offset;
    t.sink = &sink;

    ApplyCommon(h, m_options, ep);
    const std::string url = make_url(ep, path);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    WatchSockets(h, t);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

    Slist headers;
    std::string range;
    if (ep.scheme != Scheme::Ftp) {
        if (!m_options.user_agent.empty())
            curl_easy_setopt(h, CURLOPT_USERAGENT, m_options.user_agent.c_str());
        for (const std::string& header : m_options.http_headers)
            headers.reset(curl_slist_append(headers.release(), header.c_str()));
        if (offset > 0) {
            range = std::to_string(offset) + "-";
            curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
            if (!if_range.empty()) {
                const std::string header = "If-Range: " + std::string(if_range);
                headers.reset(curl_slist_append(headers.release(), header.c_str()));
                t.conditional = true;
            }
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        // The body is read to its end when no length is given; a shorter
        // body than a given length is an error.
        curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    } else {
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
        if (offset > 0) curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    }

    const CURLcode code = m_handle->Perform(h, t, m_options.timeout_ms);
    result.message = StopMessage(t, error, code, m_options.timeout_ms);
    // An empty body, or an answer without one (an error status), is judged
    // only now.
    if (code == CURLE_OK && !t.begun) {
        t.ended = true;
        t.Begin();
    }
    if (t.stop == Status::Downgrade)
        result.message = "redirected to the plain address " + t.response.location + ", which is not followed";
    if (t.stop != Status::Ok) {
        result.status = t.stop;
    } else if (code != CURLE_OK) {
        result.status = StatusOf(code);
    } else if (t.to_skip > 0) {
        // The whole object was shorter than what the local file holds.
        result.status = Status::RangeNotSatisfiable;
    } else {
        result.status = Status::Ok;
    }
    if (result.status == Status::Ok || result.status == Status::RangeNotSatisfiable || t.begun)
        result.response = t.response;
    if (result.status == Status::RangeNotSatisfiable && result.response.total_size < 0)
        result.response.total_size = t.range_total;
    return result;
}

void Session::disconnect() {
    m_handle->easy.reset();
    m_handle->Open();
}

void Session::wake() {
    if (m_handle->multi) curl_multi_wakeup(m_handle->multi.get());
}

} // namespace plat::net
