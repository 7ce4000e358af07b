#pragma once
// The next small files of an update, downloaded over a few more connections
// of their own while the page works through the files before them. The page
// still takes every file in its turn: it waits for a file a lane is loading,
// is handed the outcome of one a lane loaded, and downloads one no lane
// reached itself. Nothing is logged or shown from a lane; the page does that
// when it takes the file, so the log and the progress read as if every file
// had been loaded in line.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client/engine/page_transfer.h"
#include "client/engine/transfer.h"
#include "client/engine/url.h"

namespace klc {

class CDownloadAhead {
  public:
    // One download, as the page would make it.
    struct Job {
        CUrl url;
        std::string local;
        int32_t flags = 0;
        int64_t max_size = -1;
        std::string origin;
    };

    // Starts `lanes` lanes over `jobs`, in their order, never more than
    // `window` files ahead of the one the page takes; their resume records
    // go into `page`'s book. A local file named twice is loaded ahead only
    // the first time.
    CDownloadAhead(CTransferEngine& page, const CTransferSettings& settings, const CRequestInfo& request_template,
                   std::vector<Job> jobs, size_t lanes, size_t window);
    ~CDownloadAhead();
    CDownloadAhead(const CDownloadAhead&) = delete;
    CDownloadAhead& operator=(const CDownloadAhead&) = delete;

    // The outcome of `local`'s download: waited for while a lane loads it
    // (`stop`, asked in between, ends the lanes); none where no lane loaded
    // it, and the page is to download it itself. Each file is taken once.
    std::optional<DownloadOutcome> Take(const std::string& local, const std::function<bool()>& stop);
    // Takes `local` from the lanes without its outcome, waiting for a lane
    // still writing it (`stop` as for Take): the page is about to remove it.
    void Drop(const std::string& local, const std::function<bool()>& stop);
    // Ends every lane, cancelling the downloads they are in.
    void Stop();

  private:
    enum class State { Waiting, Running, Done, Taken };
    struct Lane {
        std::unique_ptr<CTransferEngine> engine;
        CUrl server;
        bool connected = false;
    };
    void Run(Lane& lane);
    // Ends the lanes after the downloads they are in. The lock is held.
    void Halt();

    CTransferSettings m_settings;
    CRequestInfo m_template;
    std::vector<Job> m_jobs;
    std::unordered_map<std::string, size_t> m_at; // a local file's job
    size_t m_window;

    static constexpr size_t kRoom = 8;
    static constexpr size_t kNone = SIZE_MAX;
    std::mutex m_mutex;
    std::condition_variable m_lanes_wake; // room in the window, or a halt
    std::condition_variable m_page_wake;  // the file the page waits for is done
    size_t m_idle = 0;                    // lanes waiting for room
    size_t m_page_waits = kNone;          // the file the page waits for
    std::vector<State> m_state;
    std::vector<DownloadOutcome> m_outcome;
    size_t m_next = 0; // the next job a lane starts
    size_t m_taken = 0; // the furthest job the page asked for
    bool m_halt = false;

    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::vector<std::thread> m_threads;
};

} // namespace klc
