#pragma once
// The clock the pages time a run with: the real one, or a test's.
#include <chrono>
#include <cstdint>

namespace klc {

class IClock {
  public:
    virtual ~IClock() = default;
    virtual int64_t NowMs() const = 0;
};

class SteadyClock : public IClock {
  public:
    int64_t NowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace klc
