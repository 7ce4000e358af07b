/*
 * Implements ProtectedReader as a two-block pipeline. Open checks the password against the derived
 * check value, keys the cipher and the tag MAC, sets up raw inflate for deflated entries and
 * starts the producer thread. Produce fills the two blocks in turn, hashing then decrypting each,
 * and finally compares the tag. On the caller's thread, Read takes blocks through Fill, gives them
 * back through GiveBack, copies or inflates them, and keeps a running CRC and byte count that
 * Finish checks against the header. m_mutex and m_changed guard the blocks' full flags and the
 * producer's result; the destructor sets m_stop and joins the thread before closing the raw entry.
 */
#include "platform/archive/protected_reader.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "platform/archive/aes_ctr.h"

namespace plat::archive::detail {

namespace {

// Each of the two blocks holds up to 2 MiB, so at most 4 MiB of entry data is buffered.
constexpr size_t kBlock = 2 * 1024 * 1024;

// Gives 0 for any method other than the three AES widths, which callers take as "not AES".
size_t KeyLength(zip_uint16_t method) {
    switch (method) {
    case ZIP_EM_AES_128:
        return 16;
    case ZIP_EM_AES_192:
        return 24;
    case ZIP_EM_AES_256:
        return 32;
    default:
        return 0;
    }
}

// Exactly `size` bytes of the raw entry; false on a read error or an early end.
bool ReadExactly(zip_file_t* file, uint8_t* out, size_t size, bool& read_error) {
    // A zero from zip_fread is an early end and leaves read_error false; a negative count sets it.
    read_error = false;
    while (size > 0) {
        const zip_int64_t n = zip_fread(file, out, size);
        if (n < 0) read_error = true;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

struct ProtectedReader::Crypto {
    CounterCipher cipher;
    EVP_MAC_CTX* mac = nullptr;
    ~Crypto() { EVP_MAC_CTX_free(mac); }
};

bool aes_protected(const zip_stat_t& st) {
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && KeyLength(st.encryption_method) > 0;
}

bool reads_protected(const zip_stat_t& st) {
    // Open derives every length from the compressed size, so an entry without it is refused.
    const zip_uint64_t needed = ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE;
    return aes_protected(st) && (st.valid & needed) == needed &&
           (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE);
}

ProtectedReader::ProtectedReader() : m_crypto(std::make_unique<Crypto>()) {}

ProtectedReader::~ProtectedReader() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_producer.joinable()) m_producer.join();
    if (m_raw) zip_fclose(m_raw);
    if (m_zip_ready) inflateEnd(&m_zip);
}

ArchiveError ProtectedReader::Open(zip_t* za, zip_uint64_t index, const zip_stat_t& st,
                                   const std::string& password) {
    const size_t key = KeyLength(st.encryption_method);
    // The salt is half the key: 8, 12 or 16 bytes.
    const size_t salt = key / 2;
    if (key == 0) return ArchiveError::Unsupported;
    if (password.empty()) return ArchiveError::WrongPassword;
    // The smallest well-formed entry holds only salt, check value and tag; for AES-256 that is 16
    // + 2 + 10 = 28 bytes.
    if (st.comp_size < salt + kCheck + kTag) return ArchiveError::NotAnArchive;
    // ZIP_FL_ENCRYPTED makes libzip hand over the raw bytes without decrypting them.
    m_raw = zip_fopen_index(za, index, ZIP_FL_ENCRYPTED);
    if (!m_raw) {
        const int code = zip_error_code_zip(zip_get_error(za));
        return code == ZIP_ER_READ || code == ZIP_ER_OPEN || code == ZIP_ER_SEEK ? ArchiveError::ReadFailed
                                                                                 : ArchiveError::NotAnArchive;
    }
    // Sized for the largest salt, 16 bytes, plus the check value.
    std::array<uint8_t, 16 + kCheck> head{};
    bool read_error = false;
    if (!ReadExactly(m_raw, head.data(), salt + kCheck, read_error))
        return read_error ? ArchiveError::ReadFailed : ArchiveError::NotAnArchive;

    std::array<uint8_t, 2 * 32 + kCheck> keys{};
    // For AES-128 this is 34 bytes: the cipher key at 0, the MAC key at 16, the check value at 32.
    const size_t derived = 2 * key + kCheck;
    if (!DeriveKeys(password, head.data(), salt, keys.data(), derived)) return ArchiveError::Unsupported;
    const bool right = std::memcmp(keys.data() + 2 * key, head.data() + salt, kCheck) == 0;
    bool ready = right && m_crypto->cipher.Init(keys.data(), key);
    if (ready) {
        m_crypto->mac = NewTagMac(keys.data() + key, key);
        ready = m_crypto->mac != nullptr;
    }
    // Wiped on every path once derived; the cipher and MAC contexts keep their own copies of the
    // keys.
    OPENSSL_cleanse(keys.data(), keys.size());
    if (!right) return ArchiveError::WrongPassword;
    if (!ready) return ArchiveError::Unsupported;

    // For example, an AES-256 entry with 1000 compressed bytes holds 1000 - 16 - 2 - 10 = 972
    // bytes of encrypted data.
    const uint64_t cipher_bytes = st.comp_size - salt - kCheck - kTag;
    m_deflated = st.comp_method == ZIP_CM_DEFLATE;
    if (m_deflated) {
        // Negative window bits select raw deflate with no zlib header, the form zip entries use.
        if (inflateInit2(&m_zip, -MAX_WBITS) != Z_OK) return ArchiveError::Unsupported;
        m_zip_ready = true;
    }
    m_size_known = (st.valid & ZIP_STAT_SIZE) != 0;
    m_size = m_size_known ? st.size : 0;
    // Short entries carry no CRC (the tag stands for it); nor do entries
    // whose writer leaves it out everywhere.
    m_crc_expected = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    m_crc = crc32(0, nullptr, 0);
    try {
        for (Block& b : m_blocks)
            b.bytes.resize(static_cast<size_t>(std::clamp<uint64_t>(cipher_bytes, 1, kBlock)));
        // The thread starts last, once all the state it reads has been set.
        m_producer = std::thread([this, cipher_bytes] { Produce(cipher_bytes); });
    } catch (const std::bad_alloc&) {
        return ArchiveError::NoMemory;
    } catch (const std::system_error&) {
        return ArchiveError::NoMemory; // no thread could be made
    }
    return ArchiveError::Ok;
}

int64_t ProtectedReader::Fail(ArchiveError e) {
    m_error = e;
    return -1;
}

// The producer: reads the encrypted bytes block by block, authenticates and
// decrypts them, then checks the tag that follows them.
void ProtectedReader::Produce(uint64_t cipher_bytes) {
    auto finish = [this](ArchiveError e) {
        {
            std::lock_guard lock(m_mutex);
            m_produce_error = e;
            // Set only on success, so Fill can tell a finished entry from a failed one.
            m_produced_all = e == ArchiveError::Ok;
        }
        m_changed.notify_all();
    };
    bool read_error = false;
    // i alternates 0, 1, 0, and Fill takes blocks in the same order.
    for (size_t i = 0; cipher_bytes > 0; i ^= 1) {
        Block& b = m_blocks[i];
        {
            std::unique_lock lock(m_mutex);
            // Waits until the caller has given this block back.
            m_changed.wait(lock, [&] { return !b.full || m_stop; });
            if (m_stop) return;
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(b.bytes.size(), cipher_bytes));
        if (!ReadExactly(m_raw, b.bytes.data(), want, read_error))
            return finish(read_error ? ArchiveError::ReadFailed : ArchiveError::NotAnArchive);
        // The MAC covers the encrypted bytes, so it is updated before they are decrypted in place.
        if (EVP_MAC_update(m_crypto->mac, b.bytes.data(), want) != 1)
            return finish(ArchiveError::Unsupported);
        m_crypto->cipher.Apply(b.bytes.data(), want);
        cipher_bytes -= want;
        {
            std::lock_guard lock(m_mutex);
            // Size and flag change under the lock, so Fill never sees a full block with a stale
            // size.
            b.size = want;
            b.full = true;
        }
        m_changed.notify_all();
    }
    std::array<uint8_t, kTag> tag{};
    // The tag follows the encrypted data directly.
    if (!ReadExactly(m_raw, tag.data(), kTag, read_error))
        return finish(read_error ? ArchiveError::ReadFailed : ArchiveError::NotAnArchive);
    std::array<uint8_t, EVP_MAX_MD_SIZE> mac{};
    size_t mac_length = 0;
    if (EVP_MAC_final(m_crypto->mac, mac.data(), &mac_length, mac.size()) != 1 || mac_length < kTag)
        return finish(ArchiveError::Unsupported);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    finish(CRYPTO_memcmp(mac.data(), tag.data(), kTag) == 0 ? ArchiveError::Ok : ArchiveError::NotAnArchive);
}

// Hands the block the caller has read back to the producer.
void ProtectedReader::GiveBack() {
    // Nothing is held before the first block or after a failed Fill.
    if (!m_holding) return;
    {
        std::lock_guard lock(m_mutex);
        m_blocks[m_current].full = false;
    }
    m_changed.notify_all();
    m_holding = false;
    m_current ^= 1;
    m_in = nullptr;
    m_in_begin = m_in_end = 0;
}

// The next decrypted block; false at the end of the encrypted bytes, or with
// m_error set when the producer failed.
bool ProtectedReader::Fill() {
    GiveBack();
    Block& b = m_blocks[m_current];
    std::unique_lock lock(m_mutex);
    // A full block is checked before the end flags, so blocks produced before a success are still
    // delivered.
    m_changed.wait(lock, [&] { return b.full || m_produced_all || m_produce_error != ArchiveError::Ok; });
    if (b.full) {
        m_holding = true;
        m_in = b.bytes.data();
        m_in_begin = 0;
        m_in_end = b.size;
        return true;
    }
    // With no error set, false means the producer has checked the tag and every block has been
    // read.
    if (m_produce_error != ArchiveError::Ok) Fail(m_produce_error);
    return false;
}

// Checks the tag, the size and the CRC once the content has been read.
bool ProtectedReader::Finish() {
    // Bytes after the end of the compressed data belong to no content.
    if (m_in_begin != m_in_end) return Fail(ArchiveError::NotAnArchive), false;
    // The deflate stream ended with input still pending; one more Fill must find nothing, because
    // a further block means data after the stream. Fill also waits for the tag check.
    if (!m_input_done) {
        if (Fill()) return Fail(ArchiveError::NotAnArchive), false;
        if (m_error != ArchiveError::Ok) return false;
        m_input_done = true;
    }
    // A header CRC of 0 is treated as absent and is not compared.
    if ((m_size_known && m_out != m_size) || (m_crc_expected != 0 && m_crc != m_crc_expected))
        return Fail(ArchiveError::NotAnArchive), false;
    m_done = true;
    return true;
}

int64_t ProtectedReader::Read(char* out, size_t size) {
    if (m_error != ArchiveError::Ok) return -1;
    if (m_done || size == 0) return 0;
    // zlib counts the output room in uInt, so larger requests are cut down.
    size = std::min<size_t>(size, std::numeric_limits<uInt>::max());
    size_t produced = 0;
    // Loops because inflate can consume input without producing output.
    while (produced == 0) {
        if (m_in_begin == m_in_end && !m_input_done && !Fill()) {
            if (m_error != ArchiveError::Ok) return -1;
            m_input_done = true;
        }
        if (!m_deflated || m_stream_end) {
            // A stored entry copies decrypted bytes directly; after the deflate stream ends, n is
            // 0, and Finish is reached.
            const size_t n = m_deflated ? 0 : std::min(size, m_in_end - m_in_begin);
            if (n == 0) return Finish() ? 0 : -1;
            std::memcpy(out, m_in + m_in_begin, n);
            m_in_begin += n;
            produced = n;
            break;
        }
        m_zip.next_in = const_cast<Bytef*>(m_in + m_in_begin);
        m_zip.avail_in = static_cast<uInt>(m_in_end - m_in_begin);
        m_zip.next_out = reinterpret_cast<Bytef*>(out);
        m_zip.avail_out = static_cast<uInt>(size);
        const int z = inflate(&m_zip, Z_NO_FLUSH);
        // What inflate did not consume stays for the next call.
        m_in_begin = m_in_end - m_zip.avail_in;
        produced = size - m_zip.avail_out;
        if (z == Z_STREAM_END) {
            m_stream_end = true;
        } else if (z == Z_BUF_ERROR) {
            // No progress: the compressed data ends before its stream does.
            if (m_in_begin == m_in_end && m_input_done) return Fail(ArchiveError::NotAnArchive);
        } else if (z != Z_OK) {
            return Fail(ArchiveError::NotAnArchive);
        }
    }
    // The CRC and the count cover only the bytes returned, which Finish compares once the content
    // ends.
    m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(produced));
    m_out += produced;
    return static_cast<int64_t>(produced);
}

} // namespace plat::archive::detail
