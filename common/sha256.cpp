/*
 * Computes SHA-256 through OpenSSL's EVP digest interface. The object owns one context, and an
 * m_ok flag is cleared by any failed start or update, so HexDigest then returns an empty string.
 * HexDigest restarts the context, so one object can hash several inputs in turn. Sha256OfFile
 * streams a file through it in 64 KiB reads.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/sys/files.h"

namespace kl {

Sha256::Sha256() {
    m_ctx = EVP_MD_CTX_new();
    Start();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(m_ctx);
}

// A moved-from object holds a null context and m_ok false, so its Update does nothing and its
// HexDigest returns empty.
Sha256::Sha256(Sha256&& other) noexcept
    : m_ctx(std::exchange(other.m_ctx, nullptr)), m_ok(std::exchange(other.m_ok, false)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(m_ctx);
        m_ctx = std::exchange(other.m_ctx, nullptr);
        m_ok = std::exchange(other.m_ok, false);
    }
    return *this;
}

void Sha256::Start() {
    m_ok = m_ctx && EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) == 1;
}

void Sha256::Update(const void* data, size_t n) {
    if (!m_ok || n == 0) return;
    if (EVP_DigestUpdate(m_ctx, data, n) != 1) m_ok = false;
}

std::string Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Any digest length other than SHA-256's 32 bytes counts as a failure.
    const bool ok = m_ok && EVP_DigestFinal_ex(m_ctx, digest, &size) == 1 && size == 32;
    // Restarted before the result is judged, so even after a failure the object is ready for new
    // input.
    Start();
    if (!ok) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (unsigned int i = 0; i < size; ++i) {
        // Each byte gives two lower-case digits, high nibble first: 0xA5 becomes "a5".
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::optional<std::string> Sha256OfFile(const std::string& path) {
    // Read as every product file is: a regular file only, never a pipe or
    // a terminal, reached without following another account's link.
    plat::detail::UniqueFd held;
    if (plat::open_to_read(path, held) != plat::SysError::Success) return std::nullopt;
    // The descriptor is released from its holder, so every path below must close it by hand.
    const int fd = held.release();
    Sha256 sum;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A read interrupted by a signal is retried rather than failing the whole hash.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        sum.Update(buffer.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    std::string hex = sum.HexDigest();
    // An empty digest means OpenSSL failed somewhere, which callers see as no result at all.
    if (hex.empty()) return std::nullopt;
    return hex;
}

} // namespace kl
