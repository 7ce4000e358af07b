/*
 * Computes the time left and the download speed from one sample of bytes and elapsed time, and
 * formats both as text.
 */
#include "client/ui/estimate.h"

#include "platform/base/strings.h"

namespace klc {

Estimate ComputeEstimate(int64_t received, int64_t total, int64_t elapsed_ms) {
    Estimate e;
    if (received <= 0 || elapsed_ms <= 0) return e;
    double elapsed_s = static_cast<double>(elapsed_ms) / 1000.0;
    // Estimates the remaining time as the elapsed time scaled by the bytes still due per byte
    // received. Example: 1 MiB of 4 MiB after 8000 ms gives ratio 3, 24 s left and 128 KB/s.
    double ratio = static_cast<double>(total) / static_cast<double>(received) - 1.0;
    double left = elapsed_s * ratio;
    e.seconds_left = left > 0 ? static_cast<int64_t>(left) : 0;
    e.kb_per_second = static_cast<double>(received) / (elapsed_s * 1024.0);
    return e;
}

std::string Estimate::TimeLeftText() const {
    if (!seconds_left) return {};
    // Example: 3725 s shows as "1:02:05".
    int64_t s = *seconds_left;
    return plat::strprintf("%d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                           static_cast<int>(s % 60));
}

std::string Estimate::SpeedText() const {
    if (!kb_per_second) return {};
    return plat::strprintf("%2.2f", *kb_per_second);
}

} // namespace klc
