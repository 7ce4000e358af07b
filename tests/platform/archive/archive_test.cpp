/*
 * Tests for the archive layer. pack_file writes one file into a zip, which can be AES-protected
 * and cut into numbered pieces; unpack and unpack_pieces restore it, and join_pieces, find_pieces
 * and piece_name handle the pieces. Each test works in its own temporary folder from ArchiveTest,
 * packs files it wrote there, and checks the result against archives written directly with libzip,
 * the external unzip and 7z tools, and raw central-directory bytes. Failure paths (cancelling from
 * the progress callback, damaged bytes, hostile names, other protection, missing pieces) must
 * leave earlier output as it was. Several tests count directory entries, so any leftover temporary
 * file fails them.
 */
#include "platform/archive/zip_archive.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/password.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace plat::archive {
namespace {

namespace fs = std::filesystem;

// Text that compresses well, so a packed archive is visibly smaller.
std::string Text(size_t size) {
    // Appends numbered lines until the text reaches at least size bytes. Text(0) skips the loop
    // and returns an empty string.
    std::string s;
    while (s.size() < size)
        s += "line " + std::to_string(s.size()) + " of the update file\n";
    // Cuts the last line mid-way, so the length is exactly size and sizes such as 15, 16 and 17
    // can be hit precisely.
    s.resize(size);
    return s;
}

// An archive whose entries carry the given names, written by libzip as is.
void WriteRawArchive(const std::string& path, const std::vector<std::string>& names) {
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive, so calling this again with the same path (as the
    // hostile-name loop does) replaces the earlier entries.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const std::string& name : names) {
        // Static, because libzip reads buffer sources only at zip_close; the last argument 0 tells
        // libzip not to free it.
        static const char body[] = "payload";
        zip_source_t* src = zip_source_buffer(za, body, sizeof body - 1, 0);
        // Names go in unchanged, so names with "../", absolute paths or backslashes reach unpack
        // exactly as written.
        ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // The archive is written here; a failure fails the test before the archive is used.
    ASSERT_EQ(zip_close(za), 0);
}

// Runs unzip in test mode with all output quieted; exit status 0 means unzip read and checked
// every entry. The tool must be on PATH, and the archive path is wrapped in single quotes.
bool StandardToolAccepts(const std::string& archive, const std::string& password = {}) {
    std::string cmd = "unzip -tqq ";
    if (!password.empty()) cmd += "-P " + password + " ";
    return std::system((cmd + "'" + archive + "' >/dev/null 2>&1").c_str()) == 0;
}

// Each test gets a fresh TempDir; Path gives a name under it as a string for the archive API.
class ArchiveTest : public testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    kltest::TempDir m_dir;
};

TEST_F(ArchiveTest, PackAndUnpackRoundTrip) {
    const std::string body = Text(200000);
    kltest::write_file(m_dir / "src" / "setup.dll", body);
    // Level 0 stores the data, so the archive is the 200000 bytes plus headers. Level 9 must
    // shrink the repetitive text below a quarter, that is under 50000 bytes.
    for (int level : {0, 9}) {
        PackOptions pack;
        pack.level = level;
        std::vector<std::string> pieces;
        // The second pass writes to the same archive path, so pack_file has to replace the archive
        // from the first pass.
        ASSERT_EQ(pack_file(Path("src/setup.dll"), Path("_0001.ZIP"), pack, &pieces), ArchiveError::Ok);
        EXPECT_EQ(pieces, std::vector<std::string>{Path("_0001.ZIP")});
        if (level == 9) {
            EXPECT_LT(fs::file_size(Path("_0001.ZIP")), body.size() / 4);
        } else {
            EXPECT_GT(fs::file_size(Path("_0001.ZIP")), body.size());
        }
        EXPECT_TRUE(StandardToolAccepts(Path("_0001.ZIP")));

        std::vector<std::string> written;
        // The entry is restored under the bare file name, so the source's src folder does not
        // appear under out.
        ASSERT_EQ(unpack(Path("_0001.ZIP"), Path("out"), {}, &written), ArchiveError::Ok);
        EXPECT_EQ(written, std::vector<std::string>{Path("out/setup.dll")});
        EXPECT_EQ(kltest::read_file(m_dir / "out" / "setup.dll"), body);
    }
}

TEST_F(ArchiveTest, ProgramsStayRunnable) {
    kltest::write_file(m_dir / "setup.sh", "#!/bin/sh\nexit 0\n");
    fs::permissions(m_dir / "setup.sh", fs::perms(0755));
    kltest::write_file(m_dir / "readme.txt", "text");
    for (const char* name : {"setup.sh", "readme.txt"}) {
        ASSERT_EQ(pack_file(Path(name), Path("p.zip"), {}), ArchiveError::Ok);
        ASSERT_EQ(unpack(Path("p.zip"), Path("out"), {}), ArchiveError::Ok);
        // Masking with perms::all keeps only the permission bits. The executable keeps 0755 after
        // the round trip and the text file comes out as 0644.
        EXPECT_EQ(fs::status(m_dir / "out" / name).permissions() & fs::perms::all,
                  fs::perms(std::string(name) == "setup.sh" ? 0755 : 0644))
            << name;
    }
}

TEST_F(ArchiveTest, CancelledPackLeavesTheOldArchive) {
    kltest::write_file(m_dir / "a.bin", kltest::payload(4 * 1024 * 1024));
    kltest::write_file(m_dir / "old.bin", "the archive of the last build");
    ASSERT_EQ(pack_file(Path("old.bin"), Path("_0001.ZIP"), {}), ArchiveError::Ok);
    const std::string before = kltest::read_file(m_dir / "_0001.ZIP");

    PackOptions pack;
    int reports = 0;
    // Returning false stops packing. This happens once done reaches a quarter of the 4 MiB total,
    // after roughly 1 MiB.
    pack.progress = [&](uint64_t done, uint64_t total) {
        ++reports;
        return done < total / 4;
    };
    EXPECT_EQ(pack_file(Path("a.bin"), Path("_0001.ZIP"), pack), ArchiveError::Cancelled);
    // More than one report shows progress is reported repeatedly during packing, not only at its
    // end.
    EXPECT_GT(reports, 1);
    // The old archive keeps its bytes. The following count of 3 is a.bin, old.bin and _0001.ZIP.
    EXPECT_EQ(kltest::read_file(m_dir / "_0001.ZIP"), before);
    // No temporary file of the cancelled run stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 3);
}

TEST_F(ArchiveTest, ProtectedWithAes256AndTheDerivedPassword) {
    const std::string body = Text(50000);
    kltest::write_file(m_dir / "f.txt", body);
    // The password is derived from the archive's base name, so packing and unpacking the same name
    // derive the same password.
    const std::string password = kl::EncodePassword("_0001");
    PackOptions pack;
    pack.password = password;
    ASSERT_EQ(pack_file(Path("f.txt"), Path("_0001.ZIP"), pack), ArchiveError::Ok);

    // The entry carries the AES extra field with strength 3 (256 bits).
    const std::string bytes = kltest::read_file(m_dir / "_0001.ZIP");
    EXPECT_NE(bytes.find(std::string("\x01\x99\x07\x00", 4)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("AE\x03", 3)), std::string::npos);
    // Without encryption the literal text of the body could appear in the deflate output; its
    // absence shows the data is encrypted.
    EXPECT_EQ(bytes.find("line 1"), std::string::npos);

    // With no password given, the protected archive reports WrongPassword rather than a generic
    // failure.
    EXPECT_EQ(unpack(Path("_0001.ZIP"), Path("none"), {}), ArchiveError::WrongPassword);
    UnpackOptions wrong;
    wrong.password = kl::EncodePassword("_0002");
    EXPECT_EQ(unpack(Path("_0001.ZIP"), Path("wrong"), wrong), ArchiveError::WrongPassword);
    // A wrong password must not leave a file behind.
    EXPECT_FALSE(fs::exists(m_dir / "wrong" / "f.txt"));
    UnpackOptions right;
    right.password = password;
    ASSERT_EQ(unpack(Path("_0001.ZIP"), Path("right"), right), ArchiveError::Ok);
    EXPECT_EQ(kltest::read_file(m_dir / "right" / "f.txt"), body);
}

// The header fields of an archive's only entry, from its central directory.
struct CentralEntry {
    // Flags and method are 16-bit header fields; CRC, compressed size, uncompressed size and
    // external attributes are 32-bit.
    uint16_t flags = 0, method = 0;
    uint32_t crc = 0, packed = 0, size = 0, attributes = 0;
};
CentralEntry ReadCentralEntry(const std::string& bytes) {
    // rfind takes the last central header, which in a one-entry archive is the only one.
    const size_t at = bytes.rfind(std::string("PK\x01\x02", 4));
    EXPECT_NE(at, std::string::npos);
    // ZIP integers are little-endian: u16 combines two bytes and u32 combines two u16 halves, all
    // relative to the header start.
    auto u16 = [&](size_t o) { return uint16_t(uint8_t(bytes[at + o]) | uint8_t(bytes[at + o + 1]) << 8); };
    auto u32 = [&](size_t o) { return uint32_t(u16(o) | uint32_t(u16(o + 2)) << 16); };
    // Offsets 8, 10, 16, 20, 24 and 38 in the central header hold flags, method, CRC, compressed
    // size, uncompressed size and external attributes.
    return {u16(8), u16(10), u32(16), u32(20), u32(24), u32(38)};
}

// Protected entries, across the sizes where the cipher's blocks and the
// buffers end, whole and in pieces: our reader and an independent tool both
// open them with the password, and the headers say what a plain entry says
// apart from the protection.
TEST_F(ArchiveTest, ProtectedEntriesOpenWithThePasswordInEveryTool) {
    const std::string password = kl::EncodePassword("_0001");
    struct Case {
        size_t size;
        bool text;
        uint64_t piece_size;
    };
    // Sizes cluster around 16 and around 20 (the CRC cut-off checked below), plus one just past
    // 65536. Text and incompressible bodies alternate, and the last case repeats 300000 bytes in
    // 64 KiB pieces.
    const Case cases[] = {{0, true, 0},      {1, true, 0},           {15, false, 0},        {16, false, 0},
                          {17, false, 0},    {19, true, 0},          {20, true, 0},         {65537, false, 0},
                          {300000, false, 0}, {3000000, true, 0},    {300000, false, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + (c.piece_size ? " in pieces" : ""));
        const fs::path dir = m_dir / ("case" + std::to_string(c.size) + "_" + std::to_string(c.piece_size));
        const std::string body = c.text ? Text(c.size) : kltest::payload(c.size);
        kltest::write_file(dir / "data.bin", body);
        // Setting 0750 lets the check below confirm that the owner-execute bit survives protection
        // and splitting.
        fs::permissions(dir / "data.bin", fs::perms(0750));
        const std::string archive = (dir / "_0001.ZIP").string();

        PackOptions pack;
        pack.password = password;
        pack.piece_size = c.piece_size;
        uint64_t last_done = 0;
        // Every report must give the source size as total, and the last done value must equal it,
        // including for the empty file.
        pack.progress = [&](uint64_t done, uint64_t total) {
            EXPECT_EQ(total, c.size);
            last_done = done;
            return true;
        };
        std::vector<std::string> pieces;
        ASSERT_EQ(pack_file((dir / "data.bin").string(), archive, pack, &pieces), ArchiveError::Ok);
        EXPECT_EQ(last_done, c.size);
        // Only a piece size produces more than one file; with no piece size a single file comes
        // back.
        EXPECT_EQ(pieces.size() > 1, c.piece_size > 0);

        UnpackOptions right;
        right.password = password;
        ASSERT_EQ(unpack_pieces(pieces, (dir / "ours").string(), right), ArchiveError::Ok);
        EXPECT_EQ(kltest::read_file(dir / "ours" / "data.bin"), body);
        EXPECT_EQ(fs::status(dir / "ours" / "data.bin").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

        const std::string joined = (dir / "joined.zip").string();
        // The pieces are joined into one file before 7z reads it.
        ASSERT_EQ(join_pieces(pieces, joined), ArchiveError::Ok);
        // The echo runs only if 7z exits with status 0, so the exact output "extracted\n" means 7z
        // extracted successfully. 7z must be on PATH.
        const std::string tool = "cd '" + dir.string() + "' && 7z x -y -p'" + password +
                                 "' -otool joined.zip >/dev/null 2>&1 && echo extracted";
        EXPECT_EQ(kltest::command_output(tool), "extracted\n");
        EXPECT_EQ(kltest::read_file(dir / "tool" / "data.bin"), body);
        // "refused" is printed only when 7z fails its test with a wrong password.
        const std::string wrong = "cd '" + dir.string() + "' && 7z t -p'not it' joined.zip >/dev/null 2>&1 || echo refused";
        EXPECT_EQ(kltest::command_output(wrong), "refused\n");

        PackOptions plain;
        // An unprotected archive of the same file gives the reference header values.
        ASSERT_EQ(pack_file((dir / "data.bin").string(), (dir / "plain.zip").string(), plain), ArchiveError::Ok);
        const CentralEntry p = ReadCentralEntry(kltest::read_file(dir / "plain.zip"));
        const CentralEntry e = ReadCentralEntry(kltest::read_file(joined));
        EXPECT_EQ(e.method, 99); // the real method sits in the AES extra field
        // Bit 0 of the flags marks encryption. Every other flag must match the plain entry.
        EXPECT_EQ(e.flags, p.flags | 1);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.attributes, p.attributes);
        EXPECT_EQ(e.crc, c.size < 20 ? 0u : p.crc); // short entries leave it out, as the format asks
    }
}

// Protected entries another tool wrote, with each key length and with and
// without compression, open with the password. A protected entry whose
// encrypted bytes or tag were changed fails as damaged and leaves no file,
// also when it is stored, where only the tag can tell.
TEST_F(ArchiveTest, ProtectedEntriesOfOtherToolsAndDamagedOnes) {
    // The space checks that a password survives the single quotes in the 7z command line.
    const std::string password = "pass word";
    const std::string body = Text(400000) + kltest::payload(300000);
    kltest::write_file(m_dir / "src" / "data.bin", body);
    int n = 0;
    // The settings cover the three AES key lengths and compression levels from 0 (stored) to 9.
    for (const char* method :
         {"-mem=AES256 -mx=0", "-mem=AES256 -mx=9", "-mem=AES128 -mx=5", "-mem=AES192 -mx=1"}) {
        SCOPED_TRACE(method);
        const std::string archive = Path("tool" + std::to_string(++n) + ".zip");
        const std::string tool = "cd '" + (m_dir / "src").string() + "' && 7z a -tzip -p'" + password + "' " +
                                 method + " '" + archive + "' data.bin >/dev/null 2>&1 && echo packed";
        ASSERT_EQ(kltest::command_output(tool), "packed\n");
        UnpackOptions right;
        right.password = password;
        const std::string out = Path("out" + std::to_string(n));
        ASSERT_EQ(unpack(archive, out, right), ArchiveError::Ok);
        EXPECT_EQ(kltest::read_file(fs::path(out) / "data.bin"), body);
        UnpackOptions wrong;
        // This password differs from the right one by a single trailing character.
        wrong.password = "pass words";
        EXPECT_EQ(unpack(archive, Path("wrong"), wrong), ArchiveError::WrongPassword);
    }

    struct Damage {
        const char* what;
        int level;
        bool in_tag; // else a byte in the middle of the encrypted data
    } damages[] = {{"stored, data", 0, false}, {"deflated, data", 9, false}, {"deflated, tag", 9, true}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        PackOptions pack;
        pack.level = d.level;
        pack.password = password;
        ASSERT_EQ(pack_file(Path("src/data.bin"), Path("good.zip"), pack), ArchiveError::Ok);
        std::string bytes = kltest::read_file(m_dir / "good.zip");
        const size_t directory = bytes.rfind(std::string("PK\x01\x02", 4));
        ASSERT_NE(directory, std::string::npos);
        // The byte just before the central directory is the last byte of the only entry's data,
        // which here is the tag. Half the file size falls inside the encrypted data of this
        // 700000-byte body.
        const size_t at = d.in_tag ? directory - 1 : directory / 2;
        // Flipping the lowest bit changes a single bit of the archive.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        kltest::write_file(m_dir / "damaged.zip", bytes);
        UnpackOptions right;
        right.password = password;
        // Damage to protected data is reported as NotAnArchive, not WrongPassword, even though the
        // password is right.
        EXPECT_EQ(unpack(Path("damaged.zip"), Path("dmg"), right), ArchiveError::NotAnArchive);
        // The output folder may be created, but it must stay empty.
        EXPECT_TRUE(!fs::exists(m_dir / "dmg") || fs::is_empty(m_dir / "dmg"));
    }
}

// The archives hold AES protection only. An entry protected by traditional
// PKWARE encryption, or flagged for strong encryption (general-purpose bit
// 6), is refused before libzip opens it with the password, which would leak
// what libzip set up for it, whole and in pieces; nothing is written, not
// even the plain entry before it.
TEST_F(ArchiveTest, ProtectionOtherThanAesIsRefusedBeforeItIsOpened) {
    const std::string password = kl::EncodePassword("_0001");
    int error = 0;
    zip_t* za = zip_open(Path("traditional.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    static const char body[] = "payload of the update";
    for (const char* name : {"plain.txt", "secret.txt"}) {
        // Flags 0, and body is static so it outlives zip_close, where libzip reads the data.
        const zip_int64_t index = zip_file_add(za, name, zip_source_buffer(za, body, sizeof body - 1, 0), 0);
        ASSERT_GE(index, 0);
        // name is a const char*, so it is compared through std::string rather than by pointer.
        if (name == std::string("secret.txt"))
            ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                              password.c_str()),
                      0);
    }
    ASSERT_EQ(zip_close(za), 0);
    const std::string traditional = kltest::read_file(m_dir / "traditional.zip");
    // The same archive with bit 6 beside bit 0 in the protected entry's
    // local and central headers.
    std::string strong = traditional;
    // For each local header (flags at offset 6) and central header (flags at offset 8) whose bit 0
    // is set, bit 6 is added with 0x40. Only the protected entry has bit 0.
    for (const auto& [signature, offset] :
         {std::pair{std::string("PK\x03\x04", 4), 6}, std::pair{std::string("PK\x01\x02", 4), 8}})
        for (size_t at = strong.find(signature); at != std::string::npos; at = strong.find(signature, at + 1))
            if (strong[at + offset] & 0x01)
                strong[at + offset] = static_cast<char>(strong[at + offset] | 0x40);
    // Proves that at least one header was changed, so the second case differs from the first.
    ASSERT_NE(strong, traditional);

    for (const auto& [what, bytes] :
         {std::pair{"traditional PKWARE", traditional}, std::pair{"strong", strong}}) {
        SCOPED_TRACE(what);
        UnpackOptions options;
        options.password = password;
        kltest::write_file(m_dir / "_0001.ZIP", bytes);
        EXPECT_EQ(unpack(Path("_0001.ZIP"), Path("whole"), options), ArchiveError::ForeignProtection);
        // Cutting the file in half gives a first piece named .ZIP and a second named .Z02, which
        // is the naming find_pieces looks for.
        const size_t half = bytes.size() / 2;
        kltest::write_file(m_dir / "_0001.ZIP", bytes.substr(0, half));
        kltest::write_file(m_dir / "_0001.Z02", bytes.substr(half));
        EXPECT_EQ(unpack_pieces(find_pieces(Path("_0001.ZIP")), Path("pieces"), options),
                  ArchiveError::ForeignProtection);
        for (const char* out : {"whole", "pieces"})
            EXPECT_TRUE(!fs::exists(m_dir / out) || fs::is_empty(m_dir / out)) << out;
    }
    // The error text names the cause the caller sees.
    EXPECT_NE(std::string(archive_error_text(ArchiveError::ForeignProtection)).find("other than AES"),
              std::string::npos);
}

TEST_F(ArchiveTest, CancelledProtectedPackLeavesNothing) {
    kltest::write_file(m_dir / "a.bin", kltest::payload(4 * 1024 * 1024));
    PackOptions pack;
    pack.password = "secret";
    pack.progress = [&](uint64_t done, uint64_t total) { return done < total / 4; };
    EXPECT_EQ(pack_file(Path("a.bin"), Path("_0001.ZIP"), pack), ArchiveError::Cancelled);
    // Only a.bin may remain: no archive and no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ArchiveTest, SplitIntoPiecesAndJoinedAgain) {
    const std::string body = kltest::payload(300000);
    kltest::write_file(m_dir / "big.bin", body);
    // Stale pieces from an earlier build: .Z02 must be overwritten, and .Z09, beyond the new
    // count, must be removed.
    kltest::write_file(m_dir / "_0001.Z09", "left from an earlier build");
    kltest::write_file(m_dir / "_0001.Z02", "left from an earlier build");
    PackOptions pack;
    pack.level = 0;
    pack.piece_size = 65536;
    std::vector<std::string> pieces;
    ASSERT_EQ(pack_file(Path("big.bin"), Path("_0001.ZIP"), pack, &pieces), ArchiveError::Ok);
    // Stored, 300000 bytes plus headers exceed 4 × 65536 = 262144 but fit in 5 × 65536 = 327680,
    // so five pieces are written.
    ASSERT_EQ(pieces.size(), 5u);
    // The first piece keeps the .ZIP name; the later ones become .Z02, .Z03 and so on.
    EXPECT_EQ(pieces[1], Path("_0001.Z02"));
    EXPECT_EQ(pieces[4], Path("_0001.Z05"));
    EXPECT_FALSE(fs::exists(m_dir / "_0001.Z09"));
    // Every piece except the last is exactly piece_size bytes.
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_EQ(fs::file_size(pieces[i]), 65536u) << pieces[i];
    EXPECT_EQ(find_pieces(Path("_0001.ZIP")), pieces);
    // The piece number is appended after Z as it stands, so 123 gives Z123 while 2 gives Z02.
    EXPECT_EQ(piece_name("_0007.ZIP", 123), "_0007.Z123");

    // Joining gives one ordinary zip that unzip accepts.
    ASSERT_EQ(join_pieces(pieces, Path("joined.zip")), ArchiveError::Ok);
    EXPECT_TRUE(StandardToolAccepts(Path("joined.zip")));
    ASSERT_EQ(unpack_pieces(pieces, Path("out"), {}), ArchiveError::Ok);
    EXPECT_EQ(kltest::read_file(m_dir / "out" / "big.bin"), body);

    // A missing middle piece is an error, never a shorter archive.
    fs::remove(pieces[2]);
    // The third piece is removed, so unpacking must fail.
    EXPECT_NE(unpack_pieces(pieces, Path("out2"), {}), ArchiveError::Ok);
    // The failed unpack writes no partial file.
    EXPECT_FALSE(fs::exists(m_dir / "out2" / "big.bin"));
}

TEST_F(ArchiveTest, PiecesAppearOnlyWhenTheArchiveIsComplete) {
    kltest::write_file(m_dir / "big.bin", kltest::payload(300000));
    PackOptions pack;
    pack.level = 0;
    pack.piece_size = 65536;
    std::vector<std::string> pieces;
    ASSERT_EQ(pack_file(Path("big.bin"), Path("_0001.ZIP"), pack, &pieces), ArchiveError::Ok);
    std::vector<std::string> before;
    for (const std::string& piece : pieces)
        before.push_back(kltest::read_file(piece));

    // Cancelled halfway, or needing more pieces than allowed: the pieces of
    // the last build stay as they were and no temporary piece is left.
    PackOptions cancelled = pack;
    // This pack stops once half the total has been reported.
    cancelled.progress = [](uint64_t done, uint64_t total) { return done < total / 2; };
    PackOptions limited = pack;
    // Five pieces are needed, so a limit of three has to fail with TooLarge before any old piece
    // is replaced.
    limited.max_pieces = 3;
    EXPECT_EQ(pack_file(Path("big.bin"), Path("_0001.ZIP"), cancelled), ArchiveError::Cancelled);
    EXPECT_EQ(pack_file(Path("big.bin"), Path("_0001.ZIP"), limited), ArchiveError::TooLarge);
    // All five pieces from the first pack keep their bytes through both failures.
    for (size_t i = 0; i < pieces.size(); ++i)
        EXPECT_EQ(kltest::read_file(pieces[i]), before[i]) << pieces[i];
    // The folder holds the pieces plus big.bin: 5 + 1 = 6 entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(pieces.size() + 1));

    // An archive that fits one piece is one file.
    kltest::write_file(m_dir / "small.bin", "small");
    // The same pieces vector is reused, so pack_file must replace its contents rather than append
    // to them.
    ASSERT_EQ(pack_file(Path("small.bin"), Path("_0001.ZIP"), pack, &pieces), ArchiveError::Ok);
    EXPECT_EQ(pieces, std::vector<std::string>{Path("_0001.ZIP")});
    // The .Z02 left by the earlier split must be gone once the archive fits in a single file.
    EXPECT_FALSE(fs::exists(m_dir / "_0001.Z02"));
    EXPECT_TRUE(StandardToolAccepts(Path("_0001.ZIP")));
}

TEST_F(ArchiveTest, EntriesOutsideTheFolderRefuseTheWholeArchive) {
    // The names cover parent-folder escapes, an absolute path, a drive letter, and a backslash
    // separator.
    const char* hostile[] = {"../escape.txt", "/tmp/abs.txt",   "a/../../escape.txt",
                             "C:/drive.txt",  "..\\escape.txt", "sub/../../../escape.txt"};
    for (const char* name : hostile) {
        const std::string archive = Path("hostile.zip");
        // good.txt comes first, so the test also shows that a safe entry before the hostile one is
        // not written.
        WriteRawArchive(archive, {"good.txt", name});
        // The target is a folder inside box, so a one-level escape would land in box; the count
        // below shows box still holds only inner.
        fs::create_directories(m_dir / "box" / "inner");
        EXPECT_EQ(unpack(archive, Path("box/inner"), {}), ArchiveError::UnsafeEntry) << name;
        // Nothing at all was written, inside or outside.
        EXPECT_TRUE(fs::is_empty(m_dir / "box" / "inner")) << name;
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "box"), fs::directory_iterator()), 1) << name;
    }
    // The absolute entry must not have been written to its absolute path either.
    EXPECT_FALSE(fs::exists("/tmp/abs.txt"));

    // Folders inside the archive are fine.
    WriteRawArchive(Path("nested.zip"), {"dir/", "dir/sub/file.txt"});
    // A directory entry followed by a file two folders down unpacks normally.
    ASSERT_EQ(unpack(Path("nested.zip"), Path("nested"), {}), ArchiveError::Ok);
    EXPECT_EQ(kltest::read_file(m_dir / "nested" / "dir" / "sub" / "file.txt"), "payload");
}

TEST_F(ArchiveTest, BadArchivesGetClearErrors) {
    EXPECT_EQ(unpack(Path("missing.zip"), Path("out"), {}), ArchiveError::NotFound);
    EXPECT_EQ(join_pieces({Path("missing.zip")}, Path("j.zip")), ArchiveError::NotFound);
    EXPECT_EQ(pack_file(Path("missing.bin"), Path("p.zip"), {}), ArchiveError::NotFound);
    // A failed pack must not create the output archive.
    EXPECT_FALSE(fs::exists(m_dir / "p.zip"));

    kltest::write_file(m_dir / "text.zip", "this is no archive at all");
    EXPECT_EQ(unpack(Path("text.zip"), Path("out"), {}), ArchiveError::NotAnArchive);

    // A damaged entry leaves no file under its name.
    kltest::write_file(m_dir / "f.bin", Text(100000));
    ASSERT_EQ(pack_file(Path("f.bin"), Path("good.zip"), {}), ArchiveError::Ok);
    std::string bytes = kltest::read_file(m_dir / "good.zip");
    // XOR with 0x5A changes 200 bytes at offsets 200 to 399, damaging the start of the entry's
    // compressed data.
    for (size_t i = 200; i < 400; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    kltest::write_file(m_dir / "damaged.zip", bytes);
    EXPECT_EQ(unpack(Path("damaged.zip"), Path("dmg"), {}), ArchiveError::NotAnArchive);
    EXPECT_FALSE(fs::exists(m_dir / "dmg" / "f.bin"));
    if (fs::exists(m_dir / "dmg")) {
        EXPECT_TRUE(fs::is_empty(m_dir / "dmg"));
    }

    // Stopped from the progress report: no half file either.
    UnpackOptions stop;
    // Returns true only while done is 0, so the first report after any bytes are written stops the
    // unpack.
    stop.progress = [](uint64_t done, uint64_t) { return done == 0; };
    kltest::write_file(m_dir / "big.bin", kltest::payload(2 * 1024 * 1024));
    ASSERT_EQ(pack_file(Path("big.bin"), Path("big.zip"), {}), ArchiveError::Ok);
    EXPECT_EQ(unpack(Path("big.zip"), Path("stopped"), stop), ArchiveError::Cancelled);
    // is_empty needs the folder to exist, so unpack must have created it and then removed the
    // partial file.
    EXPECT_TRUE(fs::is_empty(m_dir / "stopped"));
}

} // namespace
} // namespace plat::archive
