#pragma once
// Reads one AES-protected entry of an archive in large blocks. libzip
// decrypts such an entry one 16-byte block at a time, which made unpacking a
// protected update several times slower than a plain one; this reader takes
// the entry's raw bytes from libzip and checks the password, decrypts,
// authenticates and inflates whole buffers itself. A thread of the reader's
// own reads, authenticates and decrypts the next block while the caller's
// thread inflates the one before.
//
// The raw form: salt (8, 12 or 16 bytes by key length), a 2-byte password
// check value, the data in counter mode (see aes_ctr.h), and the first 10
// bytes of an HMAC-SHA1 over the encrypted data. Keys come from 1000 rounds
// of PBKDF2-HMAC-SHA1 over the password and the salt.
#include <zip.h>
#include <zlib.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive/zip_archive.h"

namespace plat::archive::detail {

// True for AES-protected entries, the only protection the archives hold.
bool aes_protected(const zip_stat_t& st);
// True for entries this reader takes: AES-protected, stored or deflated.
bool reads_protected(const zip_stat_t& st);

class ProtectedReader {
  public:
    ProtectedReader();
    ~ProtectedReader();
    ProtectedReader(const ProtectedReader&) = delete;
    ProtectedReader& operator=(const ProtectedReader&) = delete;

    // Opens entry `index` (described by `st`) and checks the password:
    // WrongPassword when it does not open the entry.
    ArchiveError Open(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const std::string& password);
    // Up to `size` bytes of the entry's content; 0 at its end, once the tag,
    // the size and (where the header has one) the CRC have been checked;
    // -1 with Error() set on damaged data.
    int64_t Read(char* out, size_t size);
    ArchiveError Error() const { return m_error; }

  private:
    struct Crypto;
    // A block of encrypted bytes, decrypted by the producer for the caller.
    struct Block {
        std::vector<uint8_t> bytes;
        size_t size = 0;
        bool full = false; // the producer filled it; the caller has not given it back
    };

    void Produce(uint64_t cipher_bytes);
    bool Fill();
    void GiveBack();
    int64_t Fail(ArchiveError e);
    bool Finish();

    std::unique_ptr<Crypto> m_crypto;
    zip_file_t* m_raw = nullptr; // read by the producer only, once it runs
    ArchiveError m_error = ArchiveError::Ok;

    std::array<Block, 2> m_blocks;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;         // the reader goes away
    bool m_produced_all = false; // and the tag was checked
    ArchiveError m_produce_error = ArchiveError::Ok;
    std::thread m_producer;

    size_t m_current = 0;   // the block the caller takes next or holds
    bool m_holding = false; // the caller reads from m_blocks[m_current]
    bool m_input_done = false;
    const uint8_t* m_in = nullptr; // decrypted, still compressed bytes
    size_t m_in_begin = 0, m_in_end = 0;

    bool m_deflated = false;
    z_stream m_zip{};
    bool m_zip_ready = false;
    bool m_stream_end = false;
    uint64_t m_size = 0; // what the header says the content holds
    bool m_size_known = false;
    uint32_t m_crc_expected = 0; // 0: the header gives none
    uLong m_crc = 0;
    uint64_t m_out = 0;
    bool m_done = false;
};

} // namespace plat::archive::detail
