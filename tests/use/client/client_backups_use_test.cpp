// Backups of files whose length is mostly hole: the real KLClient replaces a
// sparse product file, on a small file system where it can, and its backup
// takes the blocks of the file's data, not its length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client_machine.h"
#include "engine_publish.h"
#include "support/child_program.h"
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

// An upgrade of four files of 1 MiB on a disk with room for each file's
// copies in turn but not for all of them at once: the files go one by one
// where their group finds no room, and the update installs. Where another
// program fills the disk while the update waits to start, it is put back
// whole with the reason, and a later run installs it.
TEST(ClientBackups, ANearlyFullDiskInstallsFileByFile) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    constexpr int kFiles = 4;
    const auto name = [](int i) { return "big" + std::to_string(i) + ".bin"; };
    const auto content = [](int i, uint32_t release) {
        return kltest::payload(static_cast<size_t>(kMiB), release * 10 + static_cast<uint32_t>(i));
    };
    const struct {
        const char* what;
        const char* size;   // the product's disk
        const char* backup; // the BACKUP= switch
        bool filled;        // another program fills the disk before the update starts
    } rows[] = {
        // The new bytes of all four files at once would need 8 MiB.
        {"no backups, room for one file's new bytes at a time", "6m", "0", false},
        // The backups and new bytes of all four at once would need 12 MiB.
        {"backups, room for the backups and one file's new bytes", "10m", "2", false},
        {"backups, the disk filled by another program", "10m", "2", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        client_use::MemoryFileSystem small(row.size);
        if (!small.mounted) GTEST_SKIP() << small.why;
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        Machine m({}, small.path / "product");
        const std::string args = site.args + " BACKUP=" + row.backup;
        auto publish = [&](uint32_t release) {
            engine_test::Publication pub;
            pub.web_location = site.url;
            for (int i = 0; i < kFiles; ++i) {
                engine_test::PublishedFile f(name(i), content(i, release));
                f.version = std::to_string(release) + ".0";
                f.extra.push_back({"Backup", "1"});
                pub.files.push_back(std::move(f));
            }
            fs::remove_all(site.updates);
            engine_test::Publish(site.updates.string(), pub);
        };
        // "1" or "2" when every file holds that release; then any hidden
        // name beside them.
        auto state = [&]() {
            std::string kind, hidden;
            for (int i = 0; i < kFiles; ++i) {
                const std::string bytes = kltest::read_file(m.product / name(i));
                const std::string k = bytes == content(i, 1) ? "1" : bytes == content(i, 2) ? "2" : "?";
                kind = kind.empty() || kind == k ? k : "mixed";
            }
            for (const auto& e : fs::directory_iterator(m.product))
                if (e.path().filename().string().starts_with("."))
                    hidden += " " + e.path().filename().string();
            return hidden.empty() ? kind : kind + " hidden:" + hidden;
        };

        publish(1);
        ASSERT_EQ(m.Run(args), 0) << m.Log();
        ASSERT_EQ(state(), "1") << m.Log();
        publish(2);
        if (row.filled) {
            const pid_t pid = m.Start(args, "installing");
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << m.Log();
            // All but a little room for the log's lines.
            struct statvfs vfs {};
            ASSERT_EQ(::statvfs(small.path.c_str(), &vfs), 0);
            const off_t free = static_cast<off_t>(vfs.f_bavail) * static_cast<off_t>(vfs.f_frsize);
            const fs::path filler = small.path / "filler";
            const off_t fill = free - 64 * 1024;
            WriteSparse(filler, fill, {{0, std::string(static_cast<size_t>(fill), 'x')}});
            ::kill(pid, SIGCONT);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << m.Log();
            EXPECT_EQ(state(), "1") << m.Log();
            EXPECT_NE(m.Log().find("There is not enough space on the disk."), std::string::npos) << m.Log();
            fs::remove(filler);
        }
        EXPECT_EQ(m.Run(args), 0) << m.Log();
        EXPECT_EQ(state(), "2") << m.Log();
        if (std::string(row.backup) == "2")
            for (int i = 0; i < kFiles; ++i) {
                int kept = 0;
                for (const auto& e : fs::recursive_directory_iterator(m.product))
                    if (e.path().parent_path() != m.product && e.path().filename() == name(i) &&
                        kltest::read_file(e.path()) == content(i, 1))
                        ++kept;
                EXPECT_EQ(kept, 1) << name(i) << "\n" << m.Log();
            }
    }
}

} // namespace

namespace {

// A file another program puts where an update's new file goes, after the
// update has looked there and before it gets to the file: the update
// never replaces it, says so, and is put back whole; once that file is
// gone, the next run installs.
TEST(ClientInstall, AFileThatCameAfterTheUpdateLookedIsNeverReplaced) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    Machine m;
    const std::string theirs = "another program's file\n";
    auto publish = [&](uint32_t release) {
        engine_test::Publication pub;
        pub.web_location = site.url;
        pub.files.emplace_back("a.txt", "a, release " + std::to_string(release) + "\n");
        if (release == 2) pub.files.emplace_back("b.txt", "b, release 2\n");
        for (auto& f : pub.files)
            f.version = std::to_string(release) + ".0";
        fs::remove_all(site.updates);
        engine_test::Publish(site.updates.string(), pub);
    };
    publish(1);
    ASSERT_EQ(m.Run(site.args), 0) << m.Log();
    publish(2);
    const pid_t pid = m.Start(site.args, "installing");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << m.Log();
    kltest::write_file(m.product / "b.txt", theirs);
    ::kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << m.Log();
    EXPECT_EQ(kltest::read_file(m.product / "a.txt"), "a, release 1\n") << m.Log();
    EXPECT_EQ(kltest::read_file(m.product / "b.txt"), theirs) << m.Log();
    EXPECT_NE(m.Log().find((m.product / "b.txt").string() +
                           " is no longer the file the update saved: nothing is installed over it."),
              std::string::npos)
        << m.Log();
    fs::remove(m.product / "b.txt");
    EXPECT_EQ(m.Run(site.args), 0) << m.Log();
    EXPECT_EQ(kltest::read_file(m.product / "a.txt"), "a, release 2\n") << m.Log();
    EXPECT_EQ(kltest::read_file(m.product / "b.txt"), "b, release 2\n") << m.Log();
}

} // namespace
