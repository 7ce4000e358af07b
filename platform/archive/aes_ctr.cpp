/*
 * Implements the helpers for AES-protected zip entries: PBKDF2 key derivation, the HMAC-SHA1
 * context for the tag, and a counter-mode cipher built on ECB. CounterCipher::Init picks the AES
 * width from the key length and zeroes the counter. Apply then draws on a 64 KiB key-stream buffer
 * and refills it through NextKeyStream whenever it is spent, so calls of any sizes continue one
 * stream. Release frees the context and wipes the key stream; Init calls it first, so an object
 * can be keyed again.
 */
#include "platform/archive/aes_ctr.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

namespace plat::archive::detail {

namespace {

constexpr int kRounds = 1000;

} // namespace

bool DeriveKeys(const std::string& password, const uint8_t* salt, size_t salt_length, uint8_t* keys,
                size_t length) {
    // The lengths are narrowed to int because the library takes them that way.
    return PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                                  static_cast<int>(salt_length), kRounds, static_cast<int>(length), keys) == 1;
}

EVP_MAC_CTX* NewTagMac(const uint8_t* key, size_t key_length) {
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
    // The context keeps its own reference to the algorithm, so the fetched handle can go at once;
    // a failed fetch leaves both null.
    EVP_MAC_free(hmac);
    // The array is non-const because the parameter constructor takes a char pointer; the length 0
    // lets the library measure the string.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (mac && EVP_MAC_init(mac, key, key_length, params) != 1) {
        EVP_MAC_CTX_free(mac);
        mac = nullptr;
    }
    return mac;
}

CounterCipher::~CounterCipher() {
    Release();
}

bool CounterCipher::Init(const uint8_t* key, size_t key_length) {
    Release();
    // Any other key length gives a null type, so Init returns false without allocating a context.
    const EVP_CIPHER* type = key_length == 16   ? EVP_aes_128_ecb()
                             : key_length == 24 ? EVP_aes_192_ecb()
                             : key_length == 32 ? EVP_aes_256_ecb()
                                                : nullptr;
    m_cipher = type ? EVP_CIPHER_CTX_new() : nullptr;
    if (!m_cipher || EVP_EncryptInit_ex(m_cipher, type, nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_cipher, 0) != 1)
        return false;
    // The counter starts at zero, and NextKeyStream increments before each use, so the first block
    // is encrypted under counter 1.
    m_counter.fill(0);
    m_counters.resize(kKeyStream);
    m_key_stream.resize(kKeyStream);
    // Marks the buffer as spent, so the first Apply generates key stream.
    m_used = kKeyStream;
    return true;
}

void CounterCipher::Apply(uint8_t* data, size_t length) {
    while (length > 0) {
        if (m_used == kKeyStream) NextKeyStream();
        // For example, with 100 bytes used, a 70000-byte call XORs 65436 bytes, regenerates, then
        // XORs the remaining 4564.
        const size_t n = std::min(length, kKeyStream - m_used);
        const uint8_t* pad = m_key_stream.data() + m_used;
        for (size_t i = 0; i < n; ++i)
            data[i] ^= pad[i];
        data += n;
        length -= n;
        m_used += n;
    }
}

void CounterCipher::NextKeyStream() {
    // The counter is little-endian: its low eight bytes count as one number
    // (no entry holds 2^64 blocks, so the high ones stay as they are).
    uint64_t low = 0;
    // Reading from byte 7 down to byte 0 makes byte 0 the least significant.
    for (int i = 7; i >= 0; --i)
        low = (low << 8) | m_counter[static_cast<size_t>(i)];
    // The 4096 blocks take consecutive counters: from a stored value of 0 they get 1 to 4096, and
    // the stored counter ends at 4096 so the next refill starts at 4097.
    for (size_t block = 0; block < kKeyStream; block += 16) {
        ++low;
        uint8_t* out = m_counters.data() + block;
        for (size_t i = 0; i < 8; ++i)
            out[i] = static_cast<uint8_t>(low >> (8 * i));
        std::memcpy(out + 8, m_counter.data() + 8, 8);
    }
    for (size_t i = 0; i < 8; ++i)
        m_counter[i] = static_cast<uint8_t>(low >> (8 * i));
    int length = 0;
    // ECB without padding turns the whole buffer of counters into key stream in one call.
    EVP_EncryptUpdate(m_cipher, m_key_stream.data(), &length, m_counters.data(),
                      static_cast<int>(kKeyStream));
    m_used = 0;
}

void CounterCipher::Release() {
    EVP_CIPHER_CTX_free(m_cipher);
    m_cipher = nullptr;
    // The key stream is enough to decrypt the data, so it is wiped rather than left in memory.
    if (!m_key_stream.empty()) OPENSSL_cleanse(m_key_stream.data(), m_key_stream.size());
    m_used = kKeyStream;
}

} // namespace plat::archive::detail
