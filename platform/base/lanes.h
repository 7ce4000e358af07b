#pragma once
// Work split over a few threads at once, for steps that mostly wait on the
// disk: fn(lane) runs for every lane in [0, lanes), lane 0 on the caller's
// thread. A thread that cannot be had leaves its lane to the caller.
#include <cstddef>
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

} // namespace plat
