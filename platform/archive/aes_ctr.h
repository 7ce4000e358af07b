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
#include <vector>

namespace plat::archive::detail {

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
