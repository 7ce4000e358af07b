/*
 * Bounded reads behind one interface: `bytes` checks the range against `size()` before asking the
 * concrete source to fill a buffer. `MemorySource` copies from a span it does not own.
 * `FileSource` reads a regular file by offset with `pread`, so reads leave the descriptor's
 * position alone. The little-endian helpers build wider fields from narrower ones, each checking
 * its own bounds first.
 */
#include "platform/fileinfo/byte_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/files.h"

namespace plat {

std::optional<std::vector<uint8_t>> ByteSource::bytes(uint64_t offset, size_t count) const {
    // Comparing count against size() - offset, after offset is known to fit, avoids the overflow
    // offset + count could hit; size 10, offset 8, count 3 fails since 3 > 2.
    if (offset > size() || count > size() - offset) return std::nullopt;
    std::vector<uint8_t> out(count);
    if (!read(offset, out)) return std::nullopt;
    return out;
}

bool MemorySource::read(uint64_t offset, std::span<uint8_t> out) const {
    if (offset > m_data.size() || out.size() > m_data.size() - offset) return false;
    // The copy is skipped for an empty read, where either pointer may be null.
    if (!out.empty()) std::memcpy(out.data(), m_data.data() + offset, out.size());
    return true;
}

std::optional<FileSource> FileSource::open(const std::string& path) {
    // Read as every product file is: a regular file only, never a pipe or
    // a terminal, reached without following another account's link.
    detail::UniqueFd fd;
    if (open_to_read(path, fd) != SysError::Success) return std::nullopt;
    return adopt(std::move(fd));
}

std::optional<FileSource> FileSource::adopt(detail::UniqueFd fd) {
    struct stat st {};
    // The size is taken once here, so a file that later shrinks makes `read` return false rather
    // than short data.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileSource(fd.release(), static_cast<uint64_t>(st.st_size));
}

FileSource::FileSource(FileSource&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size) {
    // Setting the moved-from descriptor to -1 keeps its destructor from closing the fd this object
    // now owns.
    other.m_fd = -1;
}

FileSource::~FileSource() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FileSource::read(uint64_t offset, std::span<uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        // An interrupted call is retried, and a short count loops on to read the rest from offset
        // + done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // error, or the file is shorter than it was
        done += static_cast<size_t>(n);
    }
    return true;
}

uint16_t read_u16(std::span<const uint8_t> b, size_t off) {
    if (off > b.size() || b.size() - off < 2) return 0;
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}

uint32_t read_u32(std::span<const uint8_t> b, size_t off) {
    if (off > b.size() || b.size() - off < 4) return 0;
    // Two 16-bit halves, low first: bytes 01 02 03 04 give 0x04030201.
    return uint32_t(read_u16(b, off)) | (uint32_t(read_u16(b, off + 2)) << 16);
}

uint64_t read_u64(std::span<const uint8_t> b, size_t off) {
    if (off > b.size() || b.size() - off < 8) return 0;
    return uint64_t(read_u32(b, off)) | (uint64_t(read_u32(b, off + 4)) << 32);
}

} // namespace plat
