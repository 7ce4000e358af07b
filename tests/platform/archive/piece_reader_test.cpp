// The pieces of a split archive read as one run of bytes, one piece open at a
// time, and the failures a reader of pieces meets: a piece gone, a piece
// shorter than when it was measured, a process out of open files.
#include "platform/archive/piece_reader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/servers.h"
#include "support/temp_dir.h"

namespace plat::archive {
namespace {

namespace fs = std::filesystem;

size_t OpenFiles() {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class PieceReaderTest : public testing::Test {
  protected:
    // Writes `whole` cut at the given lengths (an empty piece among them).
    std::vector<std::string> Cut(const std::string& whole, const std::vector<size_t>& lengths) {
        std::vector<std::string> paths;
        size_t at = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            paths.push_back((m_dir / ("p" + std::to_string(i))).string());
            kltest::write_file(paths.back(), whole.substr(at, lengths[i]));
            at += lengths[i];
        }
        return paths;
    }
    // An archive of `size` bytes that do not compress, in pieces of `piece`.
    std::vector<std::string> Pack(size_t size, uint64_t piece, const std::string& password = {}) {
        kltest::write_file(m_dir / "src" / "app.bin", kltest::payload(size, 3));
        PackOptions pack;
        pack.piece_size = piece;
        pack.password = password;
        std::vector<std::string> pieces;
        EXPECT_EQ(
            pack_file((m_dir / "src" / "app.bin").string(), (m_dir / "_0001.ZIP").string(), pack, &pieces),
            ArchiveError::Ok);
        return pieces;
    }
    kltest::TempDir m_dir;
};

TEST_F(PieceReaderTest, ReadsAcrossPieceBoundariesFromAnyOffset) {
    const std::string whole = "abcdefghijklmnopqrstuvwxyz0123";
    detail::PieceReader reader;
    ASSERT_EQ(reader.Init(Cut(whole, {3, 0, 5, 1, 0, 13, 8})), ArchiveError::Ok);
    ASSERT_EQ(reader.Size(), whole.size());
    // Every start and length, in an order that jumps back and forth.
    for (size_t length : {1u, 2u, 4u, 9u, 40u}) {
        for (size_t i = 0; i <= whole.size(); ++i) {
            const size_t offset = (i * 7) % (whole.size() + 1);
            std::string out(length, '\0');
            const int64_t n = reader.ReadAt(offset, out.data(), length);
            ASSERT_EQ(n, static_cast<int64_t>(std::min(length, whole.size() - offset))) << offset;
            EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), whole.substr(offset, length)) << offset;
        }
    }
}

TEST_F(PieceReaderTest, MissingAndShortPiecesAreErrors) {
    const std::string whole = kltest::payload(4000, 2);
    detail::PieceReader reader;
    std::vector<std::string> pieces = Cut(whole, {1000, 1000, 1000, 1000});
    std::vector<std::string> with_gap = pieces;
    with_gap.insert(with_gap.begin() + 2, (m_dir / "absent").string());
    EXPECT_EQ(reader.Init(with_gap), ArchiveError::NotFound);
    std::vector<std::string> with_folder = pieces;
    with_folder.push_back(m_dir.str());
    EXPECT_EQ(reader.Init(with_folder), ArchiveError::NotFound);

    ASSERT_EQ(reader.Init(pieces), ArchiveError::Ok);
    std::string out(4000, '\0');
    // Gone after it was measured.
    fs::remove(pieces[2]);
    EXPECT_EQ(reader.ReadAt(0, out.data(), out.size()), -1);
    EXPECT_EQ(reader.Error(), ArchiveError::NotFound);
    // Shorter than it was: those are not the bytes the archive was made of.
    kltest::write_file(pieces[2], whole.substr(2000, 600));
    EXPECT_EQ(reader.ReadAt(1500, out.data(), 500), 500);
    EXPECT_EQ(reader.ReadAt(1500, out.data(), 1500), -1);
    EXPECT_EQ(reader.Error(), ArchiveError::NotAnArchive);
}

// An archive in many pieces, plain and protected, is unpacked with a few
// files open however many pieces it has; one shortened in the middle fails
// as a damaged archive and leaves nothing behind.
TEST_F(PieceReaderTest, ManyPiecesUnpackWithOnePieceOpen) {
    for (const std::string password : {"", "secret"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "protected");
        fs::remove_all(m_dir / "out");
        const std::vector<std::string> pieces = Pack(600000, 512, password);
        ASSERT_GT(pieces.size(), 1000u);
        const size_t before = OpenFiles();
        size_t most = before;
        UnpackOptions options;
        options.password = password;
        options.progress = [&](uint64_t, uint64_t) {
            most = std::max(most, OpenFiles());
            return true;
        };
        ASSERT_EQ(unpack_pieces(pieces, (m_dir / "out").string(), options), ArchiveError::Ok);
        EXPECT_EQ(kltest::read_file(m_dir / "out" / "app.bin"), kltest::payload(600000, 3));
        // The piece read and the file written.
        EXPECT_LE(most, before + 2);

        kltest::write_file(pieces[600], kltest::read_file(pieces[600]).substr(0, 100));
        fs::remove_all(m_dir / "out");
        EXPECT_EQ(unpack_pieces(pieces, (m_dir / "out").string(), options), ArchiveError::NotAnArchive);
        EXPECT_FALSE(fs::exists(m_dir / "out" / "app.bin"));
    }
}

// A process that may open no further file is told so, not that its archive
// is damaged.
TEST_F(PieceReaderTest, OpenFileLimitIsReportedAsSuch) {
    const std::vector<std::string> pieces = Pack(20000, 4096);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const ArchiveError e = unpack_pieces(pieces, (m_dir / "out").string(), {});
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(e, ArchiveError::NoFileHandles);
    EXPECT_STREQ(archive_error_text(e),
                 "Too many files are open: the system's limit of open files is reached");
}

} // namespace
} // namespace plat::archive
