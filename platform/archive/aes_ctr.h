#pragma once
// The counter mode of protected zip entries: AES with a little-endian block
// counter starting at 1, laid over the data. The library's own counter mode
// counts big-endian, so the counters are encrypted many blocks at a time in
// ECB mode (which uses the processor's AES instructions) and the key stream is
// laid over whole buffers; the same call encrypts and decrypts.
#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::archive::detail {

// The rest of the protected form, the same for writing and reading: keys
// come from 1000 rounds of PBKDF2-HMAC-SHA1 over the password and the salt
// (encryption key, authentication key, then the password check value), and
// the first 10 bytes of an HMAC-SHA1 over the encrypted data end the entry.
constexpr size_t kCheck = 2;
constexpr size_t kTag = 10;

// Fills `keys` with `length` derived bytes; false when the library fails.
bool DeriveKeys(const std::string& password, const uint8_t* salt, size_t salt_length, uint8_t* keys,
                size_t length);
// A new HMAC-SHA1 keyed with `key`, for the tag; null when the library
// refuses it. The caller frees it with EVP_MAC_CTX_free.
EVP_MAC_CTX* NewTagMac(const uint8_t* key, size_t key_length);

class CounterCipher {
  public:
    CounterCipher() = default;
    ~CounterCipher();
    CounterCipher(const CounterCipher&) = delete;
    CounterCipher& operator=(const CounterCipher&) = delete;

    // `key` holds 16, 24 or 32 bytes. False when the library refuses it.
    bool Init(const uint8_t* key, size_t key_length);
    void Apply(uint8_t* data, size_t length);
    void Release();

  private:
    void NextKeyStream();

    static constexpr size_t kKeyStream = 64 * 1024; // a multiple of the 16-byte block
    EVP_CIPHER_CTX* m_cipher = nullptr;
    std::array<uint8_t, 16> m_counter{};
    std::vector<uint8_t> m_counters, m_key_stream;
    size_t m_used = kKeyStream;
};

} // namespace plat::archive::detail
