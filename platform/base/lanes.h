#pragma once
// Work split over a few threads at once, for steps that mostly wait on the
// disk: fn(lane) runs for every lane in [0, lanes), lane 0 on the caller's
// thread. A thread that cannot be had leaves its lane to the caller.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// caller, so the job still runs, only not beside it. The two hand the job
// over through one word: a side that finds the other's answer there already
// goes on without a system call, and only a side that sleeps is woken.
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
        Wait();
        Set(kQuit, m_helper_sleeps);
        if (m_thread.joinable()) m_thread.join();
    }

    void Post(std::function<void()> job) {
        Wait();
        if (!m_thread.joinable()) {
            job();
            return;
        }
        m_job = std::move(job);
        Set(kPosted, m_helper_sleeps);
    }

    // Returns once the last job posted has run.
    void Wait() { SleepWhile(kPosted, m_owner_sleeps); }

  private:
    static constexpr uint32_t kIdle = 0;
    static constexpr uint32_t kPosted = 1;
    static constexpr uint32_t kQuit = 2;

    uint32_t* Word() { return reinterpret_cast<uint32_t*>(&m_state); }
    // Puts `state` in the word and wakes the other side if it sleeps. Each
    // side says it sleeps before it looks at the word for the last time, so
    // one of the two always sees the other.
    void Set(uint32_t state, const std::atomic<bool>& other_sleeps) {
        m_state.store(state);
        if (other_sleeps.load()) ::syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    void SleepWhile(uint32_t state, std::atomic<bool>& sleeps) {
        while (m_state.load() == state) {
            sleeps.store(true);
            if (m_state.load() == state)
                ::syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, state, nullptr, nullptr, 0);
            sleeps.store(false);
        }
    }
    void Loop() {
        for (;;) {
            SleepWhile(kIdle, m_helper_sleeps);
            if (m_state.load() == kQuit) return;
            m_job();
            m_job = nullptr;
            Set(kIdle, m_owner_sleeps);
        }
    }

    std::atomic<uint32_t> m_state{kIdle};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    std::atomic<bool> m_owner_sleeps{false};
    std::atomic<bool> m_helper_sleeps{false};
    std::function<void()> m_job;
    std::thread m_thread; // last: it starts once the rest is there
};

} // namespace plat
