/*
 * Each lane is a thread with its own transfer engine and connection; under one mutex it claims the
 * next job index and moves that job from Waiting to Running to Done, while Take moves any job to
 * Taken. A job the page takes while still Waiting is never started by a lane. A lane that cannot
 * connect, is cancelled or meets a failure halts every lane, and the page loads the remaining
 * files itself.
 */
#include "client/engine/download_ahead.h"

#include <chrono>
#include <system_error>

#include "client/engine/errors.h"

namespace klc {

// Only the first job of each local name is kept, so m_at maps a name to one index, and a window of
// 0 becomes 1. Lanes start until a session fails to open or the system refuses a thread, so fewer
// than `lanes` may run; with none, every job stays Waiting and each Take returns none.
CDownloadAhead::CDownloadAhead(CTransferEngine& page, const CTransferSettings& settings,
                               const CRequestInfo& request_template, std::vector<Job> jobs, size_t lanes,
                               size_t window)
    : m_settings(settings), m_template(request_template), m_window(std::max<size_t>(window, 1)) {
    m_jobs.reserve(jobs.size());
    for (Job& job : jobs)
        if (m_at.try_emplace(job.local, m_jobs.size()).second) m_jobs.push_back(std::move(job));
    m_state.assign(m_jobs.size(), State::Waiting);
    m_outcome.resize(m_jobs.size());
    for (size_t n = 0; n < lanes; ++n) {
        auto lane = std::make_unique<Lane>();
        lane->engine = std::make_unique<CTransferEngine>();
        if (!lane->engine->OpenSession(&m_settings)) break;
        lane->engine->ShareBook(page);
        try {
            m_threads.emplace_back([this, l = lane.get()] { Run(*l); });
        } catch (const std::system_error&) {
            // A machine out of threads loads with the lanes it gave.
            break;
        }
        m_lanes.push_back(std::move(lane));
    }
}

CDownloadAhead::~CDownloadAhead() {
    Stop();
    for (const auto& lane : m_lanes) lane->engine->Close();
}

void CDownloadAhead::Run(Lane& lane) {
    for (;;) {
        size_t at = 0;
        {
            std::unique_lock lock(m_mutex);
            // The window is full once m_next reaches m_taken + m_window. With a window of 16 and
            // the page at job 0, a lane at job 16 sleeps until the page asks for job 8 (16 + 8 <=
            // 8 + 16).
            if (!m_halt && m_next < m_jobs.size() && m_next >= m_taken + m_window) {
                // At the window's end a lane sleeps until there is room for
                // a few files, not one.
                ++m_idle;
                m_lanes_wake.wait(lock, [&] {
                    return m_halt || m_next >= m_jobs.size() || m_next + kRoom <= m_taken + m_window;
                });
                --m_idle;
            }
            if (m_halt || m_next >= m_jobs.size()) return;
            at = m_next++;
            // The page took this job while it was still Waiting and loads it itself, so the lane
            // skips it.
            if (m_state[at] != State::Waiting) continue;
            m_state[at] = State::Running;
        }
        const Job& job = m_jobs[at];
        if (lane.connected && !job.url.SameServer(lane.server)) {
            lane.engine->Disconnect();
            lane.connected = false;
        }
        if (!lane.connected) {
            CRequestInfo request = m_template;
            job.url.FillRequest(request);
            lane.connected = lane.engine->Connect(&request) >= 0;
            if (lane.connected) lane.server = job.url;
        }
        std::optional<DownloadOutcome> outcome;
        if (lane.connected) {
            const int64_t r =
                lane.engine->Download(job.local, job.url.ObjectName(), std::nullopt, job.flags, job.max_size,
                                      job.origin);
            outcome = DownloadOutcome::Of(*lane.engine, r);
        }
        std::lock_guard lock(m_mutex);
        // Back in Waiting, the job reads to Take as one no lane reached, so Take marks it Taken
        // and returns none.
        if (!outcome || outcome->result == ERR_CANCELLED) {
            // A server this lane could not reach, or a stop: the page loads
            // the file itself and says what befalls it there.
            m_state[at] = State::Waiting;
            Halt();
        } else {
            // A failure is the page's to report; nothing more is loaded
            // ahead of a file that failed.
            if (outcome->result < 0) Halt();
            m_outcome[at] = std::move(*outcome);
            m_state[at] = State::Done;
        }
        if (m_page_waits == at) m_page_wake.notify_one();
    }
}

void CDownloadAhead::Halt() {
    m_halt = true;
    m_lanes_wake.notify_all();
}

std::optional<DownloadOutcome> CDownloadAhead::Take(const std::string& local, const std::function<bool()>& stop) {
    // A name not among the jobs was never loaded ahead.
    const auto it = m_at.find(local);
    if (it == m_at.end()) return std::nullopt;
    const size_t at = it->second;
    std::unique_lock lock(m_mutex);
    // Moving m_taken forward can open room; idle lanes are woken only when the same test they wait
    // on holds.
    if (at > m_taken) {
        m_taken = at;
        if (m_idle > 0 && m_next + kRoom <= m_taken + m_window) m_lanes_wake.notify_all();
    }
    for (;;) {
        switch (m_state[at]) {
        case State::Waiting:
            m_state[at] = State::Taken;
            return std::nullopt;
        case State::Taken:
            return std::nullopt;
        case State::Done:
            m_state[at] = State::Taken;
            return std::move(m_outcome[at]);
        case State::Running:
            // Stop needs the mutex and joins lanes that must take it to finish, so the lock is
            // released first. Afterwards this job is Done, or back in Waiting if its download was
            // cancelled.
            if (stop()) {
                lock.unlock();
                Stop();
                lock.lock();
                continue;
            }
            m_page_waits = at;
            m_page_wake.wait_for(lock, std::chrono::milliseconds(20));
            m_page_waits = kNone;
            break;
        }
    }
}

void CDownloadAhead::Drop(const std::string& local, const std::function<bool()>& stop) {
    Take(local, stop);
}

void CDownloadAhead::Stop() {
    {
        std::lock_guard lock(m_mutex);
        Halt();
    }
    // Cancelling runs outside the mutex so a lane can finish, lock and record its outcome. The
    // joinable test lets a second Stop, as from the destructor, pass without joining twice.
    for (const auto& lane : m_lanes) lane->engine->Cancel();
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
}

} // namespace klc
