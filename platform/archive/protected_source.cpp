/*
 * Supplies libzip with an entry's data already deflated, encrypted and authenticated, so libzip
 * only copies the bytes and writes the headers. The function at the bottom stats the file with
 * Describe, then registers the object as a source callback; from there libzip owns it and drives
 * Command with OPEN, READ, CLOSE, STAT and finally FREE, which deletes it. Open derives fresh keys
 * from a random salt and queues the salt and check bytes. Each Read drains a buffered output
 * window and calls Produce to refill it. Produce reads, deflates, encrypts and feeds a MAC, and
 * appends the truncated tag after the last piece.
 */
#include "platform/archive/protected_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/archive/aes_ctr.h"
#include "platform/archive/file_io.h"

namespace plat::archive::detail {

namespace {

// The AES-256 form (see aes_ctr.h): 16 bytes of salt.
constexpr size_t kKey = 32;
constexpr size_t kSalt = 16;

// Size of one read from the file and of one deflate output piece; the output buffer gets kTag more
// so the tag fits behind the last piece.
constexpr size_t kInput = 256 * 1024;
constexpr size_t kOutput = 256 * 1024;

class ProtectedSource {
  public:
    explicit ProtectedSource(const ProtectedSourceOptions& options) : m_options(options) {
        zip_error_init(&m_error);
    }
    ~ProtectedSource() {
        Release();
        zip_error_fini(&m_error);
    }

    bool Describe() {
        struct stat st {};
        if (stat(m_options.path.c_str(), &st) != 0) {
            zip_error_set(&m_error, errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN, errno);
            return false;
        }
        m_size = static_cast<uint64_t>(st.st_size);
        m_mtime = st.st_mtime;
        m_mode = st.st_mode;
        return true;
    }

    // `user` is the ProtectedSource given to zip_source_function.
    static zip_int64_t Callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<ProtectedSource*>(user)->Command(data, length, command);
    }

  private:
    zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            return Open() ? 0 : -1;
        case ZIP_SOURCE_READ:
            return Read(static_cast<uint8_t*>(data), length);
        case ZIP_SOURCE_CLOSE:
            Release(); // the results stay: libzip asks for them after closing
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            // CRC and compressed size are added only once the whole stream was produced; before
            // that libzip sees just the fixed facts.
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            st->size = m_size;
            st->mtime = m_mtime;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_AES_256;
            if (m_finished) {
                st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
                st->crc = static_cast<zip_uint32_t>(m_crc);
                st->comp_size = m_written;
            }
            return sizeof(*st);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            // What libzip's own file source and deflate layer would say: the
            // mode (so programs stay runnable) and the level's hint bits.
            auto* attributes = static_cast<zip_file_attributes_t*>(data);
            attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES |
                                 ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
            attributes->host_system = ZIP_OPSYS_UNIX;
            attributes->external_file_attributes =
                (static_cast<zip_uint32_t>(m_mode) << 16) | ((m_mode & S_IWUSR) ? 0 : 1);
            // Deflate's level hint in bits 1 and 2: level 1 gives 0x4 (fast), 9 gives 0x2
            // (maximum), 5 gives 0.
            attributes->general_purpose_bit_flags = m_options.level < 3 ? 0x4 : m_options.level > 7 ? 0x2 : 0;
            attributes->general_purpose_bit_mask = 0x6;
            return sizeof(*attributes);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE:
            // Nothing touches members after the delete.
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    // Always returns false so callers can write `return Fail(...)`.
    bool Fail(int zip_code, int system_code = 0) {
        zip_error_set(&m_error, zip_code, system_code);
        return false;
    }

    bool Open() {
        // A second OPEN starts over from byte zero with a new salt.
        Reset();
        m_fd = ::open(m_options.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) return Fail(errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN, errno);
        // Negative window bits make raw deflate without the zlib header, as ZIP entries hold it.
        if (deflateInit2(&m_zip, m_options.level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
            return Fail(ZIP_ER_MEMORY);
        m_zip_ready = true;

        std::array<uint8_t, kSalt> salt{};
        // Holds the cipher key, the MAC key, then the check bytes, in that order.
        std::array<uint8_t, 2 * kKey + kCheck> keys{};
        if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
            !DeriveKeys(m_options.password, salt.data(), salt.size(), keys.data(), keys.size()))
            return Fail(ZIP_ER_INTERNAL);

        if (!m_cipher.Init(keys.data(), kKey)) return Fail(ZIP_ER_INTERNAL);
        m_mac = NewTagMac(keys.data() + kKey, kKey);
        if (!m_mac) return Fail(ZIP_ER_INTERNAL);
        // Only the two keys are wiped; the check bytes behind them are still copied into the
        // output below.
        OPENSSL_cleanse(keys.data(), kKey * 2);

        m_input.resize(kInput);
        m_output.resize(kOutput + kTag);
        std::copy(salt.begin(), salt.end(), m_output.begin());
        std::copy(keys.end() - kCheck, keys.end(), m_output.begin() + kSalt);
        m_out_begin = 0;
        // The first Read hands out the salt and check bytes before any compressed data.
        m_out_end = kSalt + kCheck;
        return true;
    }

    zip_int64_t Read(uint8_t* data, zip_uint64_t length) {
        zip_uint64_t done = 0;
        while (done < length) {
            if (m_out_begin == m_out_end) {
                if (m_finished) break;
                if (!Produce()) return -1;
                continue;
            }
            // Copies what fits: the rest of the request or the rest of the window, whichever is
            // smaller.
            const size_t n = std::min<size_t>(length - done, m_out_end - m_out_begin);
            std::memcpy(data + done, m_output.data() + m_out_begin, n);
            m_out_begin += n;
            done += n;
        }
        // Counts every byte given to libzip, header and tag included, which STAT reports as the
        // compressed size.
        m_written += done;
        return static_cast<zip_int64_t>(done);
    }

    // Reads, deflates, encrypts and authenticates the next piece of output.
    bool Produce() {
        // New input is read only once deflate has taken all of the last block, so no input is
        // overwritten.
        if (m_zip.avail_in == 0 && !m_input_done) {
            ssize_t n;
            do {
                n = ::read(m_fd, m_input.data(), m_input.size());
            } while (n < 0 && errno == EINTR);
            if (n < 0) return Fail(ZIP_ER_READ, errno);
            if (n == 0) {
                m_input_done = true;
            } else {
                m_read += static_cast<uint64_t>(n);
                // Compared with the size STAT already reported, which the entry's header must
                // match.
                if (m_read > m_size) return Fail(ZIP_ER_READ, 0); // the file grew while packed
                m_crc = crc32(m_crc, m_input.data(), static_cast<uInt>(n));
                m_zip.next_in = m_input.data();
                m_zip.avail_in = static_cast<uInt>(n);
                // A refusing progress callback also raises the caller's flag so pack_file can tell
                // cancelling from failure.
                if (m_options.progress && *m_options.progress && !(*m_options.progress)(m_read, m_size)) {
                    if (m_options.cancelled) *m_options.cancelled = true;
                    return Fail(ZIP_ER_CANCELLED);
                }
            }
        }
        m_zip.next_out = m_output.data();
        m_zip.avail_out = static_cast<uInt>(kOutput);
        // Z_FINISH is repeated on later calls until deflate reports the stream end, since one call
        // can fill kOutput.
        const int z = deflate(&m_zip, m_input_done ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible; Read then asks for more.
        if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) return Fail(ZIP_ER_ZLIB, z);
        const size_t produced = kOutput - m_zip.avail_out;
        // The ciphertext, not the plain data, goes into the MAC.
        m_cipher.Apply(m_output.data(), produced);
        if (EVP_MAC_update(m_mac, m_output.data(), produced) != 1) return Fail(ZIP_ER_INTERNAL);
        m_out_begin = 0;
        m_out_end = produced;
        if (z == Z_STREAM_END) {
            if (m_read != m_size) return Fail(ZIP_ER_READ, 0); // the file shrank while packed
            std::array<uint8_t, EVP_MAX_MD_SIZE> tag{};
            size_t tag_length = 0;
            if (EVP_MAC_final(m_mac, tag.data(), &tag_length, tag.size()) != 1 || tag_length < kTag)
                return Fail(ZIP_ER_INTERNAL);
            // Fits because m_output has kTag bytes beyond kOutput.
            std::copy(tag.begin(), tag.begin() + kTag, m_output.begin() + static_cast<ptrdiff_t>(produced));
            m_out_end += kTag;
            m_finished = true;
        }
        return true;
    }

    // Clears the per-run results; Release alone keeps them for STAT after CLOSE.
    void Reset() {
        Release();
        m_input_done = false;
        m_finished = false;
        m_crc = crc32(0, nullptr, 0);
        m_read = 0;
        m_written = 0;
        m_out_begin = m_out_end = 0;
    }

    // Can run any number of times; each resource is checked or reset to empty.
    void Release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (m_zip_ready) deflateEnd(&m_zip);
        m_zip = z_stream{};
        m_zip_ready = false;
        m_cipher.Release();
        EVP_MAC_CTX_free(m_mac);
        m_mac = nullptr;
    }

    ProtectedSourceOptions m_options;
    zip_error_t m_error;
    uint64_t m_size = 0;
    time_t m_mtime = 0;
    mode_t m_mode = 0;

    int m_fd = -1;
    z_stream m_zip{};
    bool m_zip_ready = false;
    CounterCipher m_cipher;
    EVP_MAC_CTX* m_mac = nullptr;
    std::vector<uint8_t> m_input, m_output;
    // Window into m_output still to be handed to Read; equal ends mean empty.
    size_t m_out_begin = 0, m_out_end = 0;
    bool m_input_done = false;
    bool m_finished = false;
    uLong m_crc = 0;
    uint64_t m_read = 0;
    uint64_t m_written = 0;
};

} // namespace

// Describe runs first so STAT has the size, time and mode; the object is deleted here on either
// failure, otherwise libzip's FREE deletes it.
zip_source_t* protected_file_source(zip_t* za, const ProtectedSourceOptions& options) {
    auto* source = new ProtectedSource(options);
    if (!source->Describe()) {
        delete source;
        zip_error_set(zip_get_error(za), ZIP_ER_OPEN, 0);
        return nullptr;
    }
    zip_source_t* src = zip_source_function(za, &ProtectedSource::Callback, source);
    if (!src) delete source;
    return src;
}

} // namespace plat::archive::detail
