// Backups of files whose length is mostly hole: the real KLClient replaces a
// sparse product file, on a small file system where it can, and its backup
// takes the blocks of the file's data, not its length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client_machine.h"
#include "engine_publish.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using client_use::Machine;

constexpr off_t kMiB = off_t{1} << 20;

struct Extent {
    off_t at;
    std::string bytes;
};

// A file of `length` that is hole but for `data`.
void WriteSparse(const fs::path& file, off_t length, const std::vector<Extent>& data) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    for (const Extent& e : data)
        ASSERT_EQ(::pwrite(fd, e.bytes.data(), e.bytes.size(), e.at), static_cast<ssize_t>(e.bytes.size()));
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
}

std::string ReadAt(const fs::path& file, off_t at, size_t size) {
    std::string bytes(size, '\0');
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, bytes.data(), size, at);
    if (fd >= 0) ::close(fd);
    bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return bytes;
}

// A product file of 2 GiB that holds a few KiB of data (at its start, in its
// middle and at its end) is replaced by an update that keeps its backup: the
// update succeeds on a file system of 64 MiB, and the backup holds the same
// data in about as many blocks.
TEST(ClientBackups, ASparseFileIsBackedUpAsItsDataAlone) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    // Where none can be mounted, a folder on the temporary folder's own
    // file system.
    client_use::MemoryFileSystem small("64m");
    if (!small.mounted)
        std::fprintf(stderr, "%s: the product lies on the temporary folder's file system\n",
                     small.why.c_str());
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    // The machine on the same file system as the product: the old file is
    // saved by a rename, and the backup is the one copy made.
    Machine m(small.path / "machine", small.path / "product");

    constexpr off_t kLength = 2048 * kMiB;
    const std::vector<Extent> data = {{0, kltest::payload(3000, 1)},
                                      {kLength / 2 + 123, kltest::payload(5000, 2)},
                                      {kLength - 2000, kltest::payload(2000, 3)}};
    const fs::path big = m.product / "big.bin";
    WriteSparse(big, kLength, data);
    struct stat st {};
    ASSERT_EQ(::stat(big.c_str(), &st), 0);
    if (st.st_blocks * 512 > 4 * kMiB) GTEST_SKIP() << "this file system keeps no holes";

    engine_test::Publication pub;
    pub.web_location = site.url;
    engine_test::PublishedFile f("big.bin", kltest::payload(4000, 7));
    f.version = "2.0";
    f.extra.push_back({"Backup", "3"}); // kept after the install
    pub.files.push_back(std::move(f));
    engine_test::Publish(site.updates.string(), pub);

    ASSERT_EQ(m.Run(site.args), 0) << m.Log();
    EXPECT_EQ(kltest::read_file(big), kltest::payload(4000, 7));

    std::vector<fs::path> backups;
    for (const auto& entry : fs::recursive_directory_iterator(m.product))
        if (entry.path().filename() == "big.bin" && entry.path() != big) backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u) << m.Log();
    const fs::path& backup = backups.front();
    ASSERT_EQ(::stat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kLength);
    EXPECT_LE(st.st_blocks * 512, 4 * kMiB) << backup;
    for (const Extent& e : data)
        EXPECT_EQ(ReadAt(backup, e.at, e.bytes.size()), e.bytes) << "at " << e.at;
    // A hole reads as zeros in the copy as well.
    EXPECT_EQ(ReadAt(backup, kLength / 4, 4096), std::string(4096, '\0'));
}

} // namespace
