#pragma once
// SHA-256 of the files the designer publishes, as the product INF carries it in
// "SourceSHA256" m and the client checks it: both sides use this one helper.
#include <cstddef>
#include <optional>
#include <string>

struct evp_md_ctx_st;

namespace kl {

// An incremental SHA-256 (OpenSSL's EVP). Feed the bytes with Update, in as
// many calls as they come; HexDigest ends the sum and gives it as 64 lowercase
// hexadecimal digits. After HexDigest the object starts over, empty.
// Gives "" only if the library itself fails (out of memory).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;

    void Update(const void* data, size_t n);
    std::string HexDigest();

private:
    void Start();
    evp_md_ctx_st* m_ctx = nullptr;
    bool m_ok = false;
};

// The SHA-256 of a whole file (64 lowercase hexadecimal digits), read as it is
// on the disk; nothing when the file cannot be opened or read.
std::optional<std::string> Sha256OfFile(const std::string& path);

} // namespace kl
