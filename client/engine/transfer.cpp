#include "client/engine/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <vector>

#include "client/engine/errors.h"
#include "platform/base/resources.h"
#include "platform/base/strings.h"
#include "platform/net/session.h"
#include "platform/sys/files.h"
#include "platform/sys/held_folder.h"
#include "platform/sys/paths.h"

namespace klc {

namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(100);
// Received bytes go to the local file in blocks of this size (local copies
// read such blocks too); cancel is still seen after each.
constexpr int64_t kFileBlock = 256 * 1024;

plat::net::SessionOptions SessionOptionsFor(const CTransferSettings& s) {
    plat::net::SessionOptions o;
    o.timeout_ms = s.timeout;
    switch (s.proxy_mode) {
    case PROXY_DIRECT:
        o.proxy_mode = plat::net::ProxyMode::Direct;
        break;
    case PROXY_NAMED:
        o.proxy_mode = plat::net::ProxyMode::Named;
        break;
    default:
        o.proxy_mode = plat::net::ProxyMode::System;
        break;
    }
    o.http_proxy = {s.http_proxy_server, s.http_proxy_port, s.http_proxy_user, s.http_proxy_password};
    o.ftp_proxy = {s.ftp_proxy_server, s.ftp_proxy_port, s.ftp_proxy_user, s.ftp_proxy_password};
    o.user_agent = "KLite";
    o.http_headers = {"Accept: text/*"};
    return o;
}

plat::net::Endpoint EndpointFor(const CRequestInfo& r) {
    plat::net::Endpoint ep;
    ep.scheme = r.scheme == SCHEME_FTP     ? plat::net::Scheme::Ftp
                : r.scheme == SCHEME_HTTPS ? plat::net::Scheme::Https
                                           : plat::net::Scheme::Http;
    ep.host = r.host;
    ep.port = r.port;
    if (!r.user_name.empty()) {
        ep.user = r.user_name;
        ep.password = r.password;
    }
    ep.ftp_passive = r.passive != 0;
    return ep;
}

int32_t CodeFor(plat::net::Status status, int32_t scheme) {
    using plat::net::Status;
    switch (status) {
    case Status::Ok:
        return STATE_DOWNLOAD_DONE;
    case Status::BadUrl:
        return ERR_BAD_URL;
    case Status::ConnectFailed:
    case Status::TlsFailed:
    case Status::LoginDenied:
        return ERR_BAD_SERVER;
    case Status::NotFound:
        return scheme == SCHEME_FTP ? ERR_SIZE : ERR_LOAD;
    case Status::OpenFailed:
    case Status::Downgrade:
    case Status::BadSize:
        return ERR_LOAD;
    case Status::ResumeMismatch:
    case Status::RangeNotSatisfiable:
        return ERR_OFFSET;
    case Status::Cancelled:
        return ERR_CANCELLED;
    case Status::SinkFailed:
        return ERR_WRITE;
    case Status::NoResources:
        return ERR_NO_SESSION;
    case Status::Lost:
    case Status::Stalled:
    case Status::Other:
        break;
    }
    return ERR_NO_INTERNET;
}

bool WriteAll(int fd, const char* data, size_t size, int64_t offset) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// A weak ETag names an object only roughly: it cannot prove a byte range.
bool StrongTag(const std::string& etag) {
    return !etag.empty() && !etag.starts_with("W/");
}

// The size of the open local file; -1 for anything but a regular file.
int64_t LocalSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

} // namespace

// The resume records of one folder's files, one line each, appended: the
// last line of a file counts. Only a line with all its fields and its end
// mark counts, so a line a kill cut short vouches for nothing; the next
// append ends it first, so that it cannot run into a sound line. Records are
// not flushed: a record lost only makes the next run load its file again
// (the file it vouches for is not flushed either).
//
// The book of a folder is opened once, relative to the folder's descriptor,
// read whole, and then appended to through the descriptor held: the engines
// that share the book (ShareBook) are the folder's one writer while they
// download there, taking the book in turn. Before a partial file is
// resumed, and before the record of a file about to be left partial, the
// book is looked up by its name again: one replaced or removed meanwhile is
// read anew.
class CTransferEngine::RecordBook {
  public:
    ~RecordBook() { Close(); }

    // Makes `folder` the book's folder.
    void Use(const std::string& folder) {
        if (folder == m_folder) return;
        Close();
        m_folder = folder;
    }

    // The record the book on the disk holds for `key`, as far as the engine
    // knows; with `look`, after looking at the book again.
    const ResumeRecord* OnDisk(int dir, const std::string& key, bool look = false) {
        if (look)
            Check(dir);
        else if (!m_loaded)
            Load(dir, false);
        const auto it = m_records.find(key);
        return it == m_records.end() ? nullptr : &it->second;
    }

    // The record of `key` as it stands now.
    std::optional<ResumeRecord> Find(int dir, const std::string& key) {
        Check(dir);
        if (const auto it = m_records.find(key); it != m_records.end()) return it->second;
        return std::nullopt;
    }

    // Writes `r` as the record of `key` (none: `key` has none any more).
    // With `look`, the book is looked up by its name first: the record of a
    // file left partial must reach the book the next run reads.
    void Put(int dir, const std::string& key, const ResumeRecord* r, bool look) {
        if (look)
            Check(dir);
        else if (!m_loaded)
            Load(dir, false);
        if (!r && !m_records.contains(key)) return;
        if (m_fd < 0 && !Load(dir, true)) return;
        if (!Append(Line(key, r))) return;
        if (r)
            m_records[key] = Cleaned(*r);
        else
            m_records.erase(key);
    }

    static std::string Key(const std::string& name) { return Clean(name); }
    // The record as the book gives it back.
    static ResumeRecord Cleaned(ResumeRecord r) {
        r.source = Clean(std::move(r.source));
        r.origin = Clean(std::move(r.origin));
        r.etag = Clean(std::move(r.etag));
        r.modified = Clean(std::move(r.modified));
        return r;
    }

  private:
    static std::string Clean(std::string v) {
        // Values come from a server: a break or a tab would forge a field.
        std::replace(v.begin(), v.end(), '\n', ' ');
        std::replace(v.begin(), v.end(), '\r', ' ');
        std::replace(v.begin(), v.end(), '\t', ' ');
        return v;
    }
    static std::string Line(const std::string& key, const ResumeRecord* r) {
        if (!r) return key + "\t-\tend\n";
        return key + "\t+\t" + Clean(r->source) + "\t" + Clean(r->origin) + "\t" + Clean(r->etag) + "\t" +
               Clean(r->modified) + "\t" + std::to_string(r->size) + "\t" + std::to_string(r->time) +
               "\tend\n";
    }
    void Read(std::string_view text) {
        for (const std::string& line : plat::split(text, '\n')) {
            const std::vector<std::string> f = plat::split(line, '\t');
            if (f.size() == 3 && f[1] == "-" && f[2] == "end") {
                m_records.erase(f[0]);
            } else if (f.size() == 9 && f[1] == "+" && f[8] == "end") {
                ResumeRecord r;
                r.source = f[2];
                r.origin = f[3];
                r.etag = f[4];
                r.modified = f[5];
                r.size = std::strtoll(f[6].c_str(), nullptr, 10);
                r.time = std::strtoll(f[7].c_str(), nullptr, 10);
                m_records[f[0]] = std::move(r);
            }
        }
    }
    // Opens the folder's book (making it when `create`) and reads it. False
    // when there is none.
    bool Load(int dir, bool create) {
        Close();
        m_loaded = true;
        // Never through a link, and only into a regular file.
        const int fd = ::openat(dir, kRecordBookName,
                                O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | (create ? O_CREAT : 0),
                                0644);
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        if (!ReadTo(st.st_size)) Close();
        return m_fd >= 0;
    }
    // Looks the book up by its name: one replaced or removed since is read
    // anew, and what was added to the one held is read.
    void Check(int dir) {
        struct stat st {};
        const bool there = ::fstatat(dir, kRecordBookName, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (m_fd >= 0 && there && st.st_dev == m_dev && st.st_ino == m_ino) {
            if (!ReadTo(st.st_size)) Close();
            return;
        }
        if (m_fd >= 0 || !m_loaded || there) Load(dir, false);
    }
    // Reads what the book holds up to `size` beyond what was read of it.
    bool ReadTo(off_t size) {
        if (size < m_end) {
            // Cut back by another hand: read from its start.
            m_records.clear();
            m_end = 0;
        }
        if (size <= m_end) return true;
        std::string text(static_cast<size_t>(size - m_end), '\0');
        const ssize_t n = ::pread(m_fd, text.data(), text.size(), m_end);
        if (n < 0) return false;
        text.resize(static_cast<size_t>(n));
        const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        Read(std::string_view(text).substr(0, whole));
        m_end += static_cast<off_t>(whole);
        m_torn = whole < text.size();
        if (m_torn) {
            // A record cut short takes the file's earlier ones with it:
            // what it was to say is unknown.
            const std::string_view tail = std::string_view(text).substr(whole);
            const size_t tab = tail.find('\t');
            if (tab != std::string_view::npos)
                m_records.erase(std::string(tail.substr(0, tab)));
            else
                std::erase_if(m_records, [&](const auto& r) { return r.first.starts_with(tail); });
            m_end += static_cast<off_t>(text.size() - whole);
        }
        return true;
    }
    // Appends `line` in one write (ending a line a kill cut short first).
    bool Append(const std::string& line) {
        const std::string text = m_torn ? "\n" + line : line;
        if (plat::write_all(m_fd, text) != plat::SysError::Success) {
            // The book may end anywhere now: an earlier record must not
            // stand for the file as it is. Every record of the folder goes.
            if (::ftruncate(m_fd, 0) != 0) {
                // A book that cannot be emptied is let go all the same.
            }
            Close();
            return false;
        }
        m_end += static_cast<off_t>(text.size());
        m_torn = false;
        return true;
    }
    // Lets go of the book held.
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_loaded = false;
        m_records.clear();
        m_end = 0;
        m_torn = false;
    }

    std::string m_folder;
    bool m_loaded = false; // the folder's book was looked for
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    off_t m_end = 0;     // how far the book has been read
    bool m_torn = false; // it ends in a line cut short
    std::map<std::string, ResumeRecord> m_records;
};

struct CTransferEngine::SharedBook {
    std::mutex mutex;
    RecordBook book;
};

class CTransferEngine::BookUse {
  public:
    BookUse(SharedBook& shared, const std::string& folder) : m_lock(shared.mutex), m_book(shared.book) {
        m_book.Use(folder);
    }
    RecordBook* operator->() { return &m_book; }

  private:
    std::lock_guard<std::mutex> m_lock;
    RecordBook& m_book;
};

// Takes the bytes of a running download into the local file.
class CTransferEngine::LocalSink : public plat::net::Sink {
  public:
    explicit LocalSink(CTransferEngine& engine) : m_engine(engine) {}

    bool begin(const plat::net::Response& r) override {
        // The size the answer gives the whole object, checked before
        // anything is done with it.
        std::optional<int64_t> announced = r.total_size;
        if (r.total_size < 0)
            announced = r.content_length < 0 ? -1 : plat::net::end_of(r.start_offset, r.content_length);
        if (!announced) {
            m_engine.m_bad_size = plat::net::beyond_any_file(r.start_offset, r.content_length);
            return false;
        }
        if (m_engine.m_base > 0) {
            // The server sent the object from its start: it is not the one
            // the partial file came from, or it gives no ranges.
            if (r.start_offset == 0) {
                if (!m_engine.RestartLocal()) return false;
            } else if (!m_engine.SameRemote(r.total_size, r.remote_time, r.etag, r.last_modified)) {
                m_engine.m_other_remote = true;
                return false;
            }
        }
        m_engine.KeepRecord(r.total_size, r.remote_time, r.etag, r.last_modified);
        m_engine.m_remote_size = r.total_size;
        if (r.remote_time >= 0)
            m_engine.m_remote_time = plat::file_time_from_timespec(timespec{r.remote_time, 0});
        if (m_engine.m_to_transfer < 0) m_engine.m_to_transfer = r.content_length;
        return m_engine.SizeAllowed(*announced);
    }

    bool write(const char* data, size_t size) override { return m_engine.WriteBlock(data, size); }

    bool cancelled() override {
        m_engine.Step();
        return m_engine.StopRequested();
    }

    // A job with progress reports wakes for its next step although the
    // server is silent.
    int wait_step_ms() override {
        if (!m_engine.m_stepping) return 0;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_engine.m_next_step -
                                                                       std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<int64_t>(left.count(), 1, kWaitStep.count()));
    }

  private:
    CTransferEngine& m_engine;
};

std::shared_ptr<plat::net::Session> CSessionShare::SessionFor(const CTransferSettings& settings) {
    std::lock_guard lock(m_mutex);
    if (!m_session || !(m_settings == settings)) {
        m_settings = settings;
        m_session = std::make_shared<plat::net::Session>(SessionOptionsFor(settings));
    }
    return m_session;
}

CTransferEngine::CTransferEngine() = default;

CTransferEngine::~CTransferEngine() = default;

// --- caller side -------------------------------------------------------------

bool CTransferEngine::IsReady() {
    return m_busy.wait(0);
}

void CTransferEngine::Release() {
    m_busy.release();
}

void CTransferEngine::Cancel() {
    m_cancel = true;
    {
        // A job waiting for a silent server looks at the cancel at once.
        std::lock_guard lock(m_waking);
        if (m_running) m_running->wake();
    }
    OnCancel();
}

bool CTransferEngine::IsCancelled() {
    return m_cancel;
}

void CTransferEngine::ResetCancel() {
    m_cancel = false;
}

void CTransferEngine::SetBlockSize(int32_t n) {
    if (n <= 0) {
        m_block_size = 0;
        m_flags &= ~TRANSFER_BLOCK_PROGRESS;
    } else {
        m_block_size = n;
        m_flags |= TRANSFER_BLOCK_PROGRESS;
    }
}

bool CTransferEngine::OpenSession(const CTransferSettings* settings) {
    if (!IsReady()) return false;
    OpenSessionLocked(settings);
    Release();
    return true;
}

void CTransferEngine::OpenSessionLocked(const CTransferSettings* settings) {
    if (settings)
        m_settings = *settings;
    else if (m_net)
        return;
    // No job runs while the busy mark is held, so the session can be
    // replaced from here.
    m_net = m_share ? m_share->SessionFor(m_settings)
                    : std::make_shared<plat::net::Session>(SessionOptionsFor(m_settings));
    m_state = STATE_IDLE;
}

bool CTransferEngine::Close() {
    if (!IsReady()) return false;
    m_net.reset();
    m_state = STATE_IDLE;
    Release();
    return true;
}

int32_t CTransferEngine::Connect(const CRequestInfo* request) {
    if (!request || !IsReady()) return ERR_UNDEFINED;
    m_request = *request;
    ForgetFailure();
    switch (m_request.scheme) {
    case SCHEME_HTTP:
    case SCHEME_HTTPS:
    case SCHEME_FTP:
        OpenSessionLocked(nullptr);
        OnProgress(EVENT_CONNECT, 0, 0, 0.0f);
        m_state = STATE_CONNECT_POSTED;
        RunJob(EVENT_CONNECT);
        break;
    case SCHEME_FILE:
        m_state = STATE_CONNECTED;
        break;
    default:
        m_state = ERR_BAD_URL;
        break;
    }
    const int32_t state = m_state;
    Release();
    return state;
}

bool CTransferEngine::Disconnect() {
    if (!IsReady()) return false;
    OnProgress(EVENT_DISCONNECT, 0, 0, 0.0f);
    if (m_net && !m_share) m_net->disconnect();
    m_state = STATE_IDLE;
    OnProgress(EVENT_DISCONNECTED, 0, 0, 0.0f);
    Release();
    return true;
}

int64_t CTransferEngine::Download(std::string_view local, std::string_view object,
                                  std::optional<int64_t> limit, int32_t flags, int64_t max_size,
                                  std::string_view origin) {
    if (local.empty()) return ERR_TARGET_INVALID;
    if (!IsReady()) return ERR_UNDEFINED;
    if (m_state != STATE_CONNECTED && m_state != STATE_DOWNLOAD_DONE) {
        Release();
        return ERR_CONNECTION_LOST;
    }
    const std::string local_path(local);
    ForgetFailure();
    // The folder is walked to (or lent by the hold that keeps it) and the
    // file opened in it: a link at the local name is never followed, and
    // only a regular file takes the bytes. A file made new here is known
    // empty; one that was there is asked for its length.
    m_local_dir = plat::detail::open_parent(local_path, m_local_name);
    int64_t local_size = -1;
    m_local_fd = -1;
    if (m_local_dir.valid()) {
        const int open_flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
        for (int attempt = 0; attempt < 2 && m_local_fd < 0; ++attempt) {
            m_local_fd = openat(m_local_dir.get(), m_local_name.c_str(), open_flags | O_CREAT | O_EXCL, 0644);
            if (m_local_fd >= 0) {
                local_size = 0;
            } else if (errno == EEXIST) {
                m_local_fd = openat(m_local_dir.get(), m_local_name.c_str(),
                                    open_flags | ((flags & DOWNLOAD_CREATE) ? O_TRUNC : 0));
                if (m_local_fd >= 0) local_size = LocalSize(m_local_fd);
                // Removed between the two: made new on the next turn.
                if (m_local_fd < 0 && errno == ENOENT) continue;
            }
            break;
        }
    }
    if (m_local_fd < 0) m_resources = plat::resource_failure_text(errno);
    if (local_size < 0) {
        if (m_local_fd >= 0) close(m_local_fd);
        m_local_fd = -1;
        m_local_dir.reset();
        Release();
        return ERR_TARGET_INVALID;
    }

    m_base = local_size;
    m_local_end = local_size;
    m_write_back = m_base;
    m_object = std::string(object);
    m_origin = std::string(origin);
    m_resume.reset();
    m_record.reset();
    m_record_kept = true;
    m_other_remote = false;
    m_too_large = false;
    m_local_folder = plat::parent_path(local_path);
    const std::string key = RecordBook::Key(m_local_name);
    if (m_base > 0 && !(flags & DOWNLOAD_CREATE)) {
        // A partial file is trusted only with the proof of where it came
        // from, and only for the file the caller now means: a release that
        // describes the file otherwise (another version, size or date) never
        // continues the bytes of an earlier one, whatever the server says.
        m_resume = Book(m_local_folder)->Find(m_local_dir.get(), key);
        if (m_resume && (m_resume->source != SourceOf(m_object) || m_resume->origin != m_origin))
            m_resume.reset();
        const bool provable = m_resume && (IsHttpScheme(m_request.scheme)
                                               ? StrongTag(m_resume->etag) || !m_resume->modified.empty()
                                               : m_resume->size >= 0 && m_resume->time >= 0);
        if (!provable) {
            m_resume.reset();
            // Bytes that cannot be proven must go: appended to, they would
            // make a mixture of two files.
            if (ftruncate(m_local_fd, 0) != 0) {
                close(m_local_fd);
                m_local_fd = -1;
                m_local_dir.reset();
                Release();
                return ERR_TARGET_INVALID;
            }
            m_base = 0;
            m_local_end = 0;
        }
    }
    // Any file without a proven record is empty now, and the answer's head
    // replaces or removes its record before the first byte is written: until
    // then an old record vouches for nothing, as nothing is resumed from an
    // empty file.
    // A file that arrived whole is proved without its bytes: its last byte is
    // asked for with the validators it was kept with, and only an answer
    // that carries them lets the file stand; another object comes whole from
    // its first byte. A range from its end holds nothing, and the server's
    // refusal of it (416) proves nothing. FTP proves a whole file by its size
    // and time without a transfer.
    if (m_resume && IsHttpScheme(m_request.scheme) && m_resume->size == m_base) m_base = m_base - 1;
    // A file made anew each time (a catalogue, a note) is never resumed.
    m_keep_record = !(flags & DOWNLOAD_CREATE);
    m_limit = limit ? std::max<int64_t>(*limit, 0) : -1;
    m_to_transfer = m_limit;
    m_max_size = max_size;
    m_moved = 0;
    m_received = 0;
    m_remote_time.reset();
    SumWait();
    m_summing = (flags & DOWNLOAD_DIGEST) != 0;
    if (m_summing) m_sum = kl::Sha256();
    m_summed = 0;
    m_digest.clear();
    m_kept = false;
    // Every file starts at nothing, whatever the one before reached.
    OnProgress(EVENT_DOWNLOAD, m_base, -1, 0.0f);
    m_state = STATE_DOWNLOAD_POSTED;
    RunJob(EVENT_DOWNLOAD);
    SumWait();

    const int32_t state = m_state;
    ReportProgress(state);
    if ((flags & DOWNLOAD_REMOTE_TIME) && state == STATE_DOWNLOAD_DONE && m_remote_time) {
        const timespec t = plat::timespec_from_file_time(*m_remote_time);
        const timespec times[2] = {t, t};
        futimens(m_local_fd, times);
    }
    // The file holds what it held and what was written since.
    const int64_t size = m_local_end;
    int64_t result = state;
    if (state == STATE_DOWNLOAD_DONE) {
        result = size;
        m_kept = m_base > 0;
        // What the file held before and was not written again is summed
        // from the disk: a whole file proved, the end an FTP server did not
        // have to send.
        if (m_summing) {
            if (SumLocalTo(size))
                m_digest = m_sum.HexDigest();
            else
                result = ERR_READ;
        }
    }
    // The record of a file that came whole follows its last write: a kill
    // between the two leaves a whole file without one, which the next run
    // loads again. That of a file left partial is looked after more.
    if (!m_record_kept && m_record) {
        if (state == STATE_DOWNLOAD_DONE)
            Book(m_local_folder)->Put(m_local_dir.get(), key, &*m_record, false);
        else if (m_local_end > 0)
            WriteRecordNow();
        m_record_kept = true;
    }
    if (result < 0) m_state = STATE_CONNECTED;
    close(m_local_fd);
    m_local_fd = -1;
    m_local_dir.reset();
    Release();
    return result;
}

int64_t CTransferEngine::ClockNow() const {
    if (m_clock) return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CTransferEngine::Step() {
    if (!m_stepping) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < m_next_step) return;
    m_next_step = now + kWaitStep;
    // Bytes came in since the last report: a slow link shows progress long
    // before its first block reaches the disk.
    if (const int64_t received = m_received; received != m_reported) {
        m_reported = received;
        if (m_flags & TRANSFER_BLOCK_PROGRESS) ReportProgress(m_event);
    }
    // The interval is measured by the clock, so timed reports come at their
    // pace whatever the steps.
    if (const int64_t t = ClockNow(); t - m_last_timed >= m_progress_interval) {
        m_last_timed = t;
        if (m_flags & TRANSFER_TIMED_PROGRESS) ReportProgress(m_event);
    }
}

void CTransferEngine::ReportProgress(int32_t event) {
    if (event == EVENT_CONNECT) {
        OnProgress(event, 0, 0, 0.0f);
        return;
    }
    // Bytes count as they arrive, although they are written in large blocks.
    const int64_t received = m_received;
    const int64_t total = m_to_transfer;
    float fraction = 0.0f;
    if (total < 1)
        fraction = event == STATE_DOWNLOAD_DONE ? 1.0f : 0.0f;
    else
        fraction = static_cast<float>(std::clamp(static_cast<double>(received) / total, 0.0, 1.0));
    OnProgress(event, m_base + received, m_remote_size, fraction);
}

// --- the job ------------------------------------------------------------------

void CTransferEngine::RunJob(int32_t event) {
    // A request cancelled before the job began stays cancelled.
    if (m_cancel) {
        m_state = ERR_CANCELLED;
        return;
    }
    // Without progress reports nothing but the job's end or a cancel
    // matters: the job looks at no clock.
    m_event = event;
    m_stepping = (m_flags & (TRANSFER_BLOCK_PROGRESS | TRANSFER_TIMED_PROGRESS)) != 0;
    if (m_stepping) {
        m_next_step = std::chrono::steady_clock::now() + kWaitStep;
        m_last_timed = ClockNow();
        m_reported = m_received;
    }
    {
        std::lock_guard lock(m_waking);
        m_running = m_net.get();
    }
    int32_t state = m_state;
    try {
        if (state == STATE_CONNECT_POSTED)
            state = ConnectServer();
        else if (state == STATE_DOWNLOAD_POSTED)
            state = DownloadJob();
    } catch (const CIFileException& e) {
        state = e.code();
    } catch (...) {
        state = ERR_NO_INTERNET;
    }
    {
        std::lock_guard lock(m_waking);
        m_running = nullptr;
    }
    m_stepping = false;
    // A job a cancel stopped ends as cancelled, whatever step it was in; one
    // that had finished stands.
    if (m_cancel && state < 0) state = ERR_CANCELLED;
    m_state = state;
}

int32_t CTransferEngine::ConnectServer() {
    if (!m_net) return ERR_NO_SESSION;
    LocalSink watch(*this); // only its cancel is asked
    const plat::net::Result r = m_net->connect(EndpointFor(m_request), &watch);
    if (r.status == plat::net::Status::Ok) return STATE_CONNECTED;
    NoteFailure(r);
    const int32_t code = CodeFor(r.status, m_request.scheme);
    return code == ERR_LOAD || code == ERR_NO_INTERNET ? ERR_BAD_SERVER : code;
}

void CTransferEngine::NoteFailure(const plat::net::Result& r) {
    using plat::net::Status;
    if (r.status == Status::TlsFailed || r.status == Status::Downgrade) m_failure = r.message;
    if (r.status == Status::NoResources) m_resources = r.message;
    if (r.status == Status::BadSize) m_bad_size = r.message;
    m_stalled = r.status == Status::Stalled;
}

void CTransferEngine::ForgetFailure() {
    m_failure.clear();
    m_resources.clear();
    m_bad_size.clear();
    m_stalled = false;
}

int32_t CTransferEngine::DownloadJob() {
    switch (m_request.scheme) {
    case SCHEME_FILE:
        return DownloadFile();
    case SCHEME_HTTP:
    case SCHEME_HTTPS:
    case SCHEME_FTP:
        return DownloadNet();
    default:
        return ERR_BAD_URL;
    }
}

bool CTransferEngine::SizeAllowed(int64_t size) {
    if (m_max_size < 0 || size <= m_max_size) return true;
    m_too_large = true;
    return false;
}

bool CTransferEngine::WriteBlock(const char* data, size_t size) {
    if (m_limit >= 0) {
        const int64_t left = m_limit - m_moved - static_cast<int64_t>(m_pending.size());
        size = static_cast<size_t>(std::clamp<int64_t>(left, 0, static_cast<int64_t>(size)));
    }
    // Bytes beyond what the object may hold are never written.
    if (!SizeAllowed(m_base + m_moved + static_cast<int64_t>(m_pending.size() + size))) return false;
    m_received += static_cast<int64_t>(size);
    // The library hands over pieces of 16 KB at most: the local file sees
    // whole blocks, one system call each.
    // Room for a whole block and the piece that completes it, taken once per
    // engine rather than grown (and copied) piece by piece.
    if (m_pending.capacity() == 0) m_pending.reserve(static_cast<size_t>(kFileBlock) + 64 * 1024);
    m_pending.insert(m_pending.end(), data, data + size);
    if (m_pending.size() >= static_cast<size_t>(kFileBlock) && !FlushBlock()) return false;
    if (m_limit >= 0 && m_moved + static_cast<int64_t>(m_pending.size()) >= m_limit) {
        m_limit_reached = true;
        return false;
    }
    return true;
}

bool CTransferEngine::FlushBlock() {
    if (m_pending.empty()) return true;
    const int64_t at = m_base + m_moved;
    const int64_t end = at + static_cast<int64_t>(m_pending.size());
    // Only the write that ends the file may go without its record: any
    // other leaves part of the file, which only the record lets the next
    // run continue (without it, the next run loads the file again).
    const int64_t remote_size = m_remote_size;
    if (!m_record_kept && !(remote_size >= 0 && end >= remote_size) &&
        !(m_limit >= 0 && m_moved + static_cast<int64_t>(m_pending.size()) >= m_limit))
        WriteRecordNow();
    // The sum follows the bytes as they are written, after the ones a
    // resumed file kept.
    const bool ok =
        (!m_summing || SumLocalTo(at)) && WriteAll(m_local_fd, m_pending.data(), m_pending.size(), at);
    if (ok) {
        m_moved += static_cast<int64_t>(m_pending.size());
        m_local_end = std::max(m_local_end, end);
        if (m_summing) SumWritten(m_base + m_moved);
    }
    m_pending.clear();
    if (!ok) return false;
    // Whoever installs a downloaded file flushes it.
    plat::start_write_back(m_local_fd, m_write_back, m_base + m_moved);
    return true;
}

// Starts the local file again from nothing.
bool CTransferEngine::RestartLocal() {
    m_pending.clear();
    if (ftruncate(m_local_fd, 0) != 0) return false;
    m_base = 0;
    m_local_end = 0;
    m_write_back = 0;
    m_moved = 0;
    m_received = 0;
    m_resume.reset();
    SumWait();
    if (m_summing) m_sum = kl::Sha256();
    m_summed = 0;
    return true;
}

void CTransferEngine::SumWritten(int64_t end) {
    m_summed = end;
    // Summing costs about as much as receiving: a whole block is summed on
    // the helper while the next one comes in, so that a download keeps the
    // network's pace. A shorter block ends the file; a small file never
    // waits for a thread.
    if (m_pending.size() < static_cast<size_t>(kFileBlock)) {
        SumWait();
        m_sum.Update(m_pending.data(), m_pending.size());
        return;
    }
    if (!m_summer) m_summer = std::make_unique<plat::Helper>();
    m_summer->Wait();
    std::swap(m_pending, m_summing_block);
    m_summer->Post([this] { m_sum.Update(m_summing_block.data(), m_summing_block.size()); });
}

void CTransferEngine::SumWait() {
    if (m_summer) m_summer->Wait();
}

bool CTransferEngine::SumLocalTo(int64_t end) {
    if (end == m_summed) return true;
    SumWait();
    if (end < m_summed) {
        // Bytes summed already were written again: the sum starts over.
        m_sum = kl::Sha256();
        m_summed = 0;
    }
    std::vector<char> buffer(static_cast<size_t>(std::min(end - m_summed, kFileBlock)));
    while (m_summed < end) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(end - m_summed, kFileBlock));
        const ssize_t n = pread(m_local_fd, buffer.data(), want, m_summed);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        m_sum.Update(buffer.data(), static_cast<size_t>(n));
        m_summed += n;
    }
    return true;
}

std::string CTransferEngine::SourceOf(const std::string& object) const {
    if (m_request.scheme == SCHEME_FILE) return "file:" + plat::native_path(object);
    return plat::net::Session::make_url(EndpointFor(m_request), object);
}

bool CTransferEngine::SameRemote(int64_t total_size, int64_t time, const std::string& etag,
                                 const std::string& modified) const {
    if (!m_resume) return false;
    const ResumeRecord& was = *m_resume;
    // A size either side does not know proves nothing; a different one
    // disproves.
    if (was.size >= 0 && total_size >= 0 && was.size != total_size) return false;
    if (IsHttpScheme(m_request.scheme)) {
        // The range was asked with If-Range, but servers and caches exist
        // that ignore the condition, or leave their validators off a range
        // answer. Only the answer itself can prove that its bytes continue
        // the partial file: it must carry the very validator the range was
        // asked with, and any other validator it shows must agree.
        const bool by_tag = StrongTag(was.etag);
        const std::string& asked = by_tag ? was.etag : was.modified;
        const std::string& shown = by_tag ? etag : modified;
        if (asked.empty() || shown != asked) return false;
        if (!etag.empty() && !was.etag.empty() && etag != was.etag) return false;
        if (!modified.empty() && !was.modified.empty() && modified != was.modified) return false;
        return true;
    }
    return total_size >= 0 && time >= 0 && total_size == was.size && time == was.time;
}

void CTransferEngine::KeepRecord(int64_t total_size, int64_t time, const std::string& etag,
                                 const std::string& modified) {
    std::optional<ResumeRecord> record;
    if (m_keep_record) {
        ResumeRecord r;
        r.source = SourceOf(m_object);
        r.origin = m_origin;
        r.size = total_size;
        r.time = time;
        if (IsHttpScheme(m_request.scheme)) {
            if (StrongTag(etag)) r.etag = etag;
            r.modified = modified;
        }
        const bool provable = IsHttpScheme(m_request.scheme) ? !r.etag.empty() || !r.modified.empty()
                                                             : r.size >= 0 && r.time >= 0;
        if (provable) record = std::move(r);
    }
    BookUse book = Book(m_local_folder);
    const std::string key = RecordBook::Key(m_local_name);
    m_record = std::move(record);
    // The book needs no word while it says what holds of the file already:
    // nothing, or this very record. A record of other bytes is replaced (or
    // taken back) before the first byte comes.
    // A record the engine knows of is looked up again: another hand (a
    // file discarded) may have taken it back since.
    const ResumeRecord* on_disk = book->OnDisk(m_local_dir.get(), key);
    if (on_disk) on_disk = book->OnDisk(m_local_dir.get(), key, true);
    if (!on_disk) {
        m_record_kept = !m_record;
    } else if (m_record && RecordBook::Cleaned(*m_record) == *on_disk) {
        m_record_kept = true;
    } else {
        book->Put(m_local_dir.get(), key, m_record ? &*m_record : nullptr, true);
        m_record_kept = true;
    }
}

void CTransferEngine::WriteRecordNow() {
    if (m_record_kept) return;
    Book(m_local_folder)->Put(m_local_dir.get(), RecordBook::Key(m_local_name), m_record ? &*m_record : nullptr, true);
    m_record_kept = true;
}

std::string CTransferEngine::RecordBookPath(std::string_view local) {
    return plat::join_path(plat::parent_path(local), kRecordBookName);
}

void CTransferEngine::Discard(std::string_view local) {
    const std::string path(local);
    plat::delete_file(path);
    std::string leaf;
    const plat::detail::UniqueFd dir = plat::detail::open_parent(path, leaf);
    if (!dir.valid()) return;
    Book(plat::parent_path(path))->Put(dir.get(), RecordBook::Key(leaf), nullptr, true);
}

void CTransferEngine::ShareBook(CTransferEngine& with) {
    if (!with.m_book) with.m_book = std::make_shared<SharedBook>();
    m_book = with.m_book;
}

CTransferEngine::BookUse CTransferEngine::Book(const std::string& folder) {
    if (!m_book) m_book = std::make_shared<SharedBook>();
    return BookUse(*m_book, folder);
}

int32_t CTransferEngine::DownloadNet() {
    if (!m_net) return ERR_NO_SESSION;
    if (m_object.empty()) return ERR_LOAD;
    const plat::net::Endpoint ep = EndpointFor(m_request);
    LocalSink sink(*this);
    m_limit_reached = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string if_range;
        if (m_base > 0 && m_resume && IsHttpScheme(m_request.scheme))
            if_range = StrongTag(m_resume->etag) ? m_resume->etag : m_resume->modified;
        m_other_remote = false;
        const plat::net::Result r = m_net->get(ep, m_object, m_base, sink, if_range);
        // What arrived before a failure stays for the next attempt to resume.
        if (!FlushBlock()) return ERR_WRITE;
        if (m_other_remote) {
            // The partial file is of another object: it starts again.
            if (!RestartLocal()) return ERR_WRITE;
            continue;
        }
        if (m_too_large || !m_bad_size.empty()) return ERR_LOAD;
        if (m_limit_reached) return STATE_DOWNLOAD_DONE;
        if (r.status == plat::net::Status::RangeNotSatisfiable && m_base > 0) {
            // The local piece is the whole remote file already: nothing to move.
            if (r.response.total_size >= 0 && r.response.total_size == m_base &&
                SameRemote(r.response.total_size, r.response.remote_time, r.response.etag,
                           r.response.last_modified) &&
                m_resume->size == m_base) {
                m_remote_size = r.response.total_size;
                return STATE_DOWNLOAD_DONE;
            }
            // It is longer, or the server will not say: start again from 0.
            if (!RestartLocal()) return ERR_WRITE;
            continue;
        }
        if (r.status != plat::net::Status::Ok) {
            NoteFailure(r);
            return CodeFor(r.status, m_request.scheme);
        }
        // A length the server promised must have arrived in full.
        if (r.response.total_size >= 0 && m_base + m_moved != r.response.total_size) return ERR_NO_INTERNET;
        return STATE_DOWNLOAD_DONE;
    }
    return ERR_OFFSET;
}

int32_t CTransferEngine::DownloadFile() {
    const std::string source = plat::native_path(m_object);
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return ERR_LOAD;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ERR_LOAD;
    }
    const int64_t size = st.st_size;
    m_remote_size = size;
    m_remote_time = plat::file_time_from_timespec(st.st_mtim);
    if (!SizeAllowed(size)) {
        close(fd);
        return ERR_LOAD;
    }
    // The copy is never open to more people than the file it was made from.
    struct stat local {};
    if (fstat(m_local_fd, &local) == 0) fchmod(m_local_fd, local.st_mode & st.st_mode & 0777);
    int32_t result = STATE_DOWNLOAD_DONE;
    const int64_t time = st.st_mtim.tv_sec;
    if (m_base > 0 && !SameRemote(size, time, {}, {}) && !RestartLocal()) result = ERR_WRITE;
    KeepRecord(size, time, {}, {});
    if (m_to_transfer < 0) m_to_transfer = size - m_base;
    m_limit_reached = false;
    const size_t block = static_cast<size_t>(std::max<int64_t>(m_block_size, kFileBlock));
    std::vector<char> buffer(block);
    while (result == STATE_DOWNLOAD_DONE &&
           m_base + m_moved + static_cast<int64_t>(m_pending.size()) < size) {
        Step();
        if (StopRequested()) {
            result = ERR_CANCELLED;
            break;
        }
        const ssize_t n =
            pread(fd, buffer.data(), block, m_base + m_moved + static_cast<int64_t>(m_pending.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = ERR_READ;
            break;
        }
        if (n == 0) break; // the source shrank meanwhile
        if (!WriteBlock(buffer.data(), static_cast<size_t>(n))) {
            if (!m_limit_reached) result = ERR_WRITE;
            break;
        }
    }
    if (!FlushBlock() && result == STATE_DOWNLOAD_DONE) result = ERR_WRITE;
    close(fd);
    return result;
}

} // namespace klc
