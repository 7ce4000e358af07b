#pragma once
// Files to publish in benchmarks, generated the same way on every run so
// that runs compare: 1 MB blocks of random bytes (they do not compress),
// of text lines (they compress well), or of both in turn, about as an
// update's programs and data are.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kl_bench {

enum class Payload { Random, Text, Halves };

// `seed` makes files of the same kind differ, as releases do.
inline void write_payload(const std::filesystem::path& path, uint64_t bytes, Payload kind, uint64_t seed = 0) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    uint64_t x = 88172645463325252ull ^ (seed * 0x9E3779B97F4A7C15ull);
    uint64_t line = 0;
    bool text = kind == Payload::Text;
    while (bytes > 0) {
        block.clear();
        while (block.size() < (1 << 20)) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            if (text)
                block += "record " + std::to_string(line++) + " value " + std::to_string(x % 100000) +
                         " of the update payload\n";
            else
                block.append(reinterpret_cast<const char*>(&x), sizeof x);
        }
        if (kind == Payload::Halves) text = !text;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        bytes -= n;
    }
}

} // namespace kl_bench
