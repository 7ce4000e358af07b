#pragma once
// The transfer engine: moves one file at a time from an HTTP, HTTPS or FTP server
// (directly or through proxies) or from the local file system into a local
// file, resuming partial files. A job runs on the caller's own thread (a
// page's worker): it reports progress itself when a progress step is due, and
// a cancel from another thread stops it at once, also while the server is
// silent. No hand-over to another thread costs a small file its wake-ups.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/engine/transfer_settings.h"
#include "common/sha256.h"
#include "platform/base/lanes.h"
#include "platform/sys/file_time.h"
#include "platform/sys/sync.h"
#include "platform/sys/unique_fd.h"

namespace plat::net {
class Session;
struct Result;
} // namespace plat::net

namespace klc {

// Request states between jobs; negative values are client error codes.
enum RequestState : int32_t {
    STATE_IDLE = 0,
    STATE_CONNECT_POSTED = 1,
    STATE_CONNECTED = 2, // also the state after every finished download
    STATE_DOWNLOAD_POSTED = 3,
    STATE_DOWNLOAD_DONE = 4,
};

// Download flags.
enum DownloadFlag : int32_t {
    DOWNLOAD_CREATE = 0x2,       // start the local file anew instead of resuming it
    DOWNLOAD_REMOTE_TIME = 0x10, // give the local file the remote file's time
    DOWNLOAD_DIGEST = 0x100,     // sum the local file's bytes with SHA-256 (Digest())
};

// Engine flags: when progress is reported.
enum TransferFlag : int32_t {
    TRANSFER_TIMED_PROGRESS = 0x1, // every progress interval
    TRANSFER_BLOCK_PROGRESS = 0x2, // after every block moved
};

// Progress events, the first argument of OnProgress.
enum TransferEvent : int32_t {
    EVENT_CONNECT = 1,
    EVENT_DOWNLOAD = 3,
    EVENT_DISCONNECT = 7,
    EVENT_DISCONNECTED = 8,
};

// Carries a client error code out of the inner steps of a job; the job turns
// it into its state.
class CIFileException : public std::exception {
  public:
    explicit CIFileException(int32_t code) : m_code(code) {}
    int32_t code() const { return m_code; }
    const char* what() const noexcept override { return "transfer failed"; }

  private:
    int32_t m_code;
};

// The session the engines of one run share: a page's engine goes with its
// page, while the connections to its servers (and their FTP logins) stay for
// the next page and the next file. One session at a time: other settings
// replace it.
class CSessionShare {
  public:
    std::shared_ptr<plat::net::Session> SessionFor(const CTransferSettings& settings);

  private:
    std::mutex m_mutex;
    CTransferSettings m_settings;
    std::shared_ptr<plat::net::Session> m_session;
};

class CTransferEngine {
  public:
    CTransferEngine();
    virtual ~CTransferEngine();
    CTransferEngine(const CTransferEngine&) = delete;
    CTransferEngine& operator=(const CTransferEngine&) = delete;

    // One caller operation at a time: IsReady takes the busy mark without
    // waiting, Release gives it back. Every operation below takes it itself
    // and answers -13 when another operation holds it.
    bool IsReady();
    void Release();

    // Asks the running job to stop; it ends at once with -14, also while the
    // server is silent. The request stays cancelled until ResetCancel.
    void Cancel();
    bool IsCancelled();
    void ResetCancel();

    // n > 0: a progress report every wait step (100 ms) in which bytes came;
    // n ≤ 0: none (only the timed ones). A small n never slows a download
    // down: reports come at most once a step, whatever the block size.
    void SetBlockSize(int32_t n);
    void SetFlags(int32_t flags) { m_flags = flags; }
    int32_t Flags() const { return m_flags; }
    void SetProgressInterval(int32_t ms) { m_progress_interval = ms; }
    // The clock timed progress is measured by, in milliseconds; none: the
    // steady clock. Tests give their own, so no report depends on speed.
    void SetProgressClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    // Sessions come from `share` from now on (none: each is the engine's
    // own). Call before OpenSession.
    void ShareSessions(std::shared_ptr<CSessionShare> share) { m_share = std::move(share); }
    // Takes the settings (none: keeps the current session when there is one).
    bool OpenSession(const CTransferSettings* settings = nullptr);
    // Ends the session and its connections; a shared session keeps them for
    // the other engines of its share.
    bool Close();
    // Connects to the request's server (HTTP and FTP: the server must answer,
    // FTP also accepts the login). Returns the state (2) or an error code.
    int32_t Connect(const CRequestInfo* request);
    // Drops the connections; the session stays. A shared session keeps them:
    // a server met again later needs no second login.
    bool Disconnect();
    // Downloads `object` (a path on the connected server) into `local`,
    // resuming what the local file already holds unless DOWNLOAD_CREATE is
    // given. A partial file is continued only when it is proven to come from
    // the same remote file: the validators the server gave for it (HTTP: the
    // ETag or Last-Modified, asked back with If-Range; FTP and local files:
    // size and modification time) are kept beside it in its resume record
    // (RecordBookPath) together with `origin`, the caller's description of
    // what the file is meant to be. The partial file is continued only when
    // the origin is the same and the server's answer proves the same file
    // (HTTP: the range answer itself carries the validator the partial file
    // was started with; FTP and local files: the same size and time);
    // otherwise it is started again from its first byte. A local file as
    // long as the remote file was is whole: HTTP asks for its last byte only,
    // FTP moves nothing. A file is never left holding part of its bytes
    // without its record: the record goes first whenever a write leaves the
    // file short of its end. The record of a file that one write made whole
    // follows that write: a file whose record a kill took is loaded again.
    // `limit` caps the bytes to move. `max_size` (≥ 0) is
    // the most the local file may hold: a server that announces or sends
    // more fails the download with -8 at once, before the excess is written
    // (TooLarge() then says so). Returns the bytes in the local file (≥ 0) or
    // a client error code; a failed download leaves the partial local file in
    // place for the next attempt.
    int64_t Download(std::string_view local, std::string_view object,
                     std::optional<int64_t> limit = std::nullopt, int32_t flags = 0, int64_t max_size = -1,
                     std::string_view origin = {});
    // True when the last download failed because the object is larger than
    // its `max_size`.
    bool TooLarge() const { return m_too_large; }
    // The SHA-256 of the local file as the last download left it (64
    // lowercase hexadecimal digits), when it was asked for with
    // DOWNLOAD_DIGEST and the download succeeded; empty otherwise. Bytes are
    // summed as they are written; bytes the local file held before (a partial
    // file continued, a whole one proved) are read back once.
    const std::string& Digest() const { return m_digest; }
    // True when the last download kept bytes the local file held before it
    // instead of moving the whole object.
    bool Kept() const { return m_kept; }
    // Why the last connect or download was refused for its security: the
    // server's certificate failed verification (the reason, as "certificate
    // has expired"), or a secure address redirected to a plain one. Empty
    // for every other outcome.
    const std::string& SecurityFailure() const { return m_failure; }
    // True when the last connect or download failed because nothing arrived
    // from the server for the settings' timeout (then -4, as a lost
    // connection).
    bool Stalled() const { return m_stalled; }
    // Why the last connect or download failed when the machine ran out of
    // open files, memory or disk space for it (a socket, the local file);
    // empty for every other outcome.
    const std::string& ResourceFailure() const { return m_resources; }
    // Why the last download was refused as a bad answer: the server gave a
    // size or an offset no file can have (its words for the log, as
    // "9223372036854775807 bytes from offset 50, more than any file can
    // hold"), and nothing was written. Empty for every other outcome.
    const std::string& BadSize() const { return m_bad_size; }

    // The book of resume records of the files in a local file's folder: for
    // each file, where it came from and what proves it is still the same
    // remote file. One book serves a folder of thousands of pieces with one
    // append each.
    static std::string RecordBookPath(std::string_view local);
    static constexpr const char* kRecordBookName = "KLClient.resume";
    // Deletes a local file and takes its resume record out of the engine's
    // book: the engines that share it see the record go.
    void Discard(std::string_view local);
    // Keeps resume records in `with`'s book from now on: engines that
    // download into one folder at once append to it in turn, and each
    // reads what the others wrote.
    void ShareBook(CTransferEngine& with);

    int32_t State() const { return m_state.load(); }
    const CTransferSettings& Settings() const { return m_settings; }
    // Size of the last remote object (-1 unknown).
    int64_t RemoteSize() const { return m_remote_size.load(); }

  protected:
    virtual void OnCancel() {}
    virtual int32_t OnProgress(int32_t event, int64_t bytes, int64_t size, float fraction) { return 0; }

  private:
    class LocalSink;
    // What the remote file of a partial local file looked like.
    struct ResumeRecord {
        std::string source; // the address, without user name and password
        std::string origin; // what the caller said the file is meant to be
        std::string etag;
        std::string modified;
        int64_t size = -1;
        int64_t time = -1; // seconds since 1970 (UTC)
        bool operator==(const ResumeRecord&) const = default;
    };
    class RecordBook;
    // A book of records and the lock of the engines that share it.
    struct SharedBook;
    // The engine's book, made at its first use, held for as long as the
    // answer lives and made the book of `folder`.
    class BookUse;
    BookUse Book(const std::string& folder);
    // Puts the record of the running download in the book now, unless it is
    // there already.
    void WriteRecordNow();

    void OpenSessionLocked(const CTransferSettings* settings);
    // Runs the job the state names (connect or download) on this thread.
    void RunJob(int32_t event);
    // Asked by the running job between blocks and while it waits for the
    // server: reports progress when a step is due.
    void Step();
    // The progress clock's time, in milliseconds.
    int64_t ClockNow() const;
    void ReportProgress(int32_t event);

    // The job's steps.
    int32_t ConnectServer();
    int32_t DownloadJob();
    int32_t DownloadNet();
    int32_t DownloadFile();
    // What a failed request leaves to be asked: its security failure, its
    // stall, a resource the machine could not give.
    void NoteFailure(const plat::net::Result& r);
    void ForgetFailure();
    bool WriteBlock(const char* data, size_t size);
    // False (and m_too_large) when an object of this size may not be taken.
    bool SizeAllowed(int64_t size);
    bool FlushBlock();
    bool RestartLocal();
    // Sums the local file's bytes up to `end` that are not summed yet, read
    // back from the disk; false when they cannot be read.
    bool SumLocalTo(int64_t end);
    // Sums the block just written (m_pending, which it takes) up to `end`:
    // a whole block beside the arrival of the next one, the last one at once.
    void SumWritten(int64_t end);
    // Returns once every block handed over is summed.
    void SumWait();
    std::string SourceOf(const std::string& object) const;
    // True when the answer for a resumed download is the object the partial
    // file came from.
    bool SameRemote(int64_t total_size, int64_t time, const std::string& etag,
                    const std::string& modified) const;
    // Notes what proves the object for a later resume (no proof: no record,
    // and the partial file is never continued), and takes an earlier record
    // of the file out of the book before its first byte is written.
    void KeepRecord(int64_t total_size, int64_t time, const std::string& etag, const std::string& modified);
    bool StopRequested() const { return m_cancel.load(std::memory_order_relaxed); }

    plat::Semaphore m_busy{1, 1}; // one caller operation at a time
    std::atomic<bool> m_cancel{false};
    // The session of the running job, for a cancel from another thread to
    // wake it; under m_waking.
    std::mutex m_waking;
    plat::net::Session* m_running = nullptr;
    // Progress steps of the running job.
    int32_t m_event = 0;
    bool m_stepping = false;
    std::chrono::steady_clock::time_point m_next_step;
    int64_t m_last_timed = 0;
    int64_t m_reported = 0;

    CTransferSettings m_settings;
    CRequestInfo m_request;
    std::string m_object;
    int32_t m_block_size = 0;
    int32_t m_flags = 0;
    int32_t m_progress_interval = 1000;
    std::function<int64_t()> m_clock;
    std::atomic<int32_t> m_state{STATE_IDLE};

    // The running download.
    plat::detail::UniqueFd m_local_dir; // the folder of the local file
    std::string m_local_name;           // its name there
    std::string m_local_folder;         // the folder's path, naming its book
    int m_local_fd = -1;
    int64_t m_local_end = 0; // the local file's length
    std::atomic<int64_t> m_base{0};
    int64_t m_limit = -1;
    bool m_limit_reached = false;
    int64_t m_max_size = -1;
    bool m_too_large = false;    // the object is larger than the local file may be
    std::string m_failure;       // see SecurityFailure
    bool m_stalled = false;      // see Stalled
    std::string m_resources;     // see ResourceFailure
    std::string m_bad_size;      // see BadSize
    bool m_other_remote = false; // the partial file came from another object
    std::shared_ptr<SharedBook> m_book;
    std::string m_origin;
    bool m_keep_record = false;
    std::optional<ResumeRecord> m_record; // what proves the object being moved
    bool m_record_kept = true;            // the book says what it must of the file
    std::optional<ResumeRecord> m_resume;   // the partial file's record, while resuming
    std::vector<char> m_pending;            // received, not yet written
    bool m_summing = false;                 // DOWNLOAD_DIGEST
    kl::Sha256 m_sum;                       // the local file's bytes up to m_summed
    int64_t m_summed = 0;                   // summed, or handed to m_summer
    std::vector<char> m_summing_block;      // what m_summer sums
    std::unique_ptr<plat::Helper> m_summer; // made at the first whole block
    std::string m_digest;                   // see Digest
    bool m_kept = false;                    // see Kept
    int64_t m_write_back = 0;               // where the disk was last asked to start writing
    std::atomic<int64_t> m_to_transfer{-1};
    std::atomic<int64_t> m_remote_size{-1};
    std::atomic<int64_t> m_moved{0};
    std::atomic<int64_t> m_received{0}; // moved, and taken but not yet written
    std::optional<plat::FileTime> m_remote_time;

    std::shared_ptr<CSessionShare> m_share;
    std::shared_ptr<plat::net::Session> m_net;
};

} // namespace klc
