#pragma once
// Work split over a few threads at once, for steps that mostly wait on the
// disk: fn(lane) runs for every lane in [0, lanes), lane 0 on the caller's
// thread. A thread that cannot be had leaves its lane to the caller.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace plat {

template <class Fn> void run_lanes(size_t lanes, Fn&& fn) {
    std::vector<std::thread> threads;
    for (size_t lane = 1; lane < lanes; ++lane) {
        try {
            threads.emplace_back([&fn, lane] { fn(lane); });
        } catch (const std::system_error&) {
            fn(lane);
        }
    }
    if (lanes > 0) fn(0);
    for (std::thread& t : threads)
        t.join();
}

// Lanes for `count` steps, about `per_lane` a lane: one for a few, up to
// `most` for many.
inline size_t lanes_for(size_t count, size_t per_lane, size_t most = 8) {
    const size_t lanes = (count + per_lane - 1) / per_lane;
    return lanes < 1 ? 1 : lanes > most ? most : lanes;
}

// One job at a time run beside its owner, who waits for each before it
// posts the next. A thread that cannot be had leaves the job to Post's
// caller, so the job still runs, only not beside it.
class Helper {
  public:
    // The thread starts at once, while the machine still has one to give.
    Helper() {
        try {
            m_thread = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void Post(std::function<void()> job) {
        Wait();
        if (!m_thread.joinable()) {
            job();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_job = std::move(job);
        }
        m_cv.notify_all();
    }

    // Returns once the last job posted has run.
    void Wait() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_job; });
    }

  private:
    void Loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_quit || m_job; });
            if (!m_job) return;
            lock.unlock();
            m_job();
            lock.lock();
            m_job = nullptr;
            // The owner is woken once the lock is free: woken while it is
            // held, it would only wait for it once more.
            lock.unlock();
            m_cv.notify_all();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::function<void()> m_job;
    bool m_quit = false;
    std::thread m_thread; // last: it starts once the rest is there
};

} // namespace plat
