// A vendor who picks a small piece size publishes a file in thousands of
// pieces. KLClient, run unattended against nginx on loopback, installs it
// with the open-file limit of an ordinary desktop session and below; a
// machine that cannot open the files it needs is told so once, without a
// second download and without installing anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>

#include "client/engine/errors.h"
#include "client_machine.h"
#include "engine_publish.h"
#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// nginx serving `www`, writing every request to an access log.
struct Site {
    kltest::TempDir www;
    kltest::TempDir logs;
    fs::path access_log = logs / "access.log";
    kltest::NginxServer nginx{www.str(), "access_log " + access_log.string() + ";"};
    std::string url;
    std::vector<std::string> pieces;

    // Publishes `content` as tool.bin, cut into pieces of 1 KB.
    bool Publish(const std::string& content, bool encrypt) {
        fs::permissions(www.path(), fs::perms(0755));
        if (!nginx.start()) return false;
        url = nginx.url("/updates");
        engine_test::Publication pub;
        pub.web_location = url;
        pub.chunk_size = 1024;
        engine_test::PublishedFile file("tool.bin", content);
        file.compress = true;
        file.encrypt = encrypt;
        pub.files = {file};
        pieces = engine_test::Publish((www / "updates").string(), pub).front();
        return true;
    }
    std::string Args() const { return "AUTO LOG=3 INFFILE=" + url + "/Products.INF"; }
    // Requests nginx answered for pieces of the file.
    size_t PieceRequests() const {
        const std::string log = kltest::read_file(access_log);
        return kltest::count_of(log, "GET /updates/_0001.");
    }
};

// KLClient with the soft limit of open files set before it starts.
int RunWithOpenFiles(const client_use::Machine& m, const std::string& args, int limit) {
    const std::string command = "ulimit -Sn " + std::to_string(limit) + " && " + m.Command(args);
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ClientPieces, ThousandsOfPiecesInstallUnderATightOpenFileLimit) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    struct Row {
        const char* what;
        size_t size;
        bool encrypt;
        int open_files;
    } rows[] = {
        {"3 MB in 3,073 pieces, 256 open files", 3u << 20, false, 256},
        {"protected, 1 MB in 1,025 pieces, 64 open files", 1u << 20, true, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        const std::string content = kltest::payload(row.size, 7);
        ASSERT_TRUE(site.Publish(content, row.encrypt)) << site.nginx.log();
        ASSERT_GT(site.pieces.size(), row.size / 1024);
        client_use::Machine m;
        EXPECT_EQ(RunWithOpenFiles(m, site.Args(), row.open_files), 0) << m.Log();
        EXPECT_TRUE(kltest::read_file(m.product / "tool.bin") == content);
        // Each piece once.
        EXPECT_EQ(site.PieceRequests(), site.pieces.size());
        EXPECT_EQ(kltest::count_of(m.Log(), "... Decompressed."), 1u);
    }
}

// The lowest descriptor number a process has free: the number of files it
// may hold before its next open fails, when that is its limit.
int LowestFreeDescriptor(pid_t pid) {
    std::set<int> used;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        used.insert(std::atoi(e.path().filename().c_str()));
    int n = 0;
    while (used.count(n))
        ++n;
    return n;
}

// The machine runs out of open files just as the pieces are to be unpacked:
// the stopped program's limit is lowered from outside to the files it
// holds, so it cannot open a piece (a small archive is read whole before the
// file to unpack into is made), and set back once the unpacking failed, for
// the rest of the run. The log
// says what happened, once; the pieces are not fetched again, nothing is
// installed, and no library is blamed.
TEST(ClientPieces, AMachineOutOfOpenFilesIsToldSo) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    Site site;
    ASSERT_TRUE(site.Publish(kltest::payload(64 * 1024, 8), false)) << site.nginx.log();
    client_use::Machine m;
    const pid_t pid = kltest::start_shell(m.Command(site.Args(), "loaded,unpacked"));
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << m.Log();
    rlimit files{};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &files), 0);
    const rlimit before = files;
    files.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor(pid));
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &files, nullptr), 0);
    kill(pid, SIGCONT);
    // The rest of the run has its files again.
    waitpid(pid, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << m.Log();
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);

    const std::string log = m.Log();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 256 + klc::ERR_READ) << log;
    EXPECT_FALSE(fs::exists(m.product / "tool.bin"));
    const std::string said = "Too many files are open: the system's limit of open files is reached (" +
                             std::to_string(files.rlim_cur) + " for this program).";
    EXPECT_EQ(kltest::count_of(log, said), 1u) << log;
    EXPECT_EQ(log.find("XceedZIP"), std::string::npos) << log;
    EXPECT_EQ(log.find("loaded once more"), std::string::npos) << log;
    EXPECT_EQ(site.PieceRequests(), site.pieces.size());
}

// Started with 16 open files, the program cannot open a connection: the log
// names the limit, once, and the run ends without a second try, without a
// piece and without blaming the server.
TEST(ClientPieces, AProgramStartedWithTooFewOpenFilesSaysWhy) {
#if defined(__SANITIZE_ADDRESS__)
    // The checker of a sanitized build makes a pipe for a type check the
    // first time it meets a type, and ends the program when it cannot.
    GTEST_SKIP() << "a sanitized build cannot run out of open files";
#endif
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    Site site;
    ASSERT_TRUE(site.Publish(kltest::payload(64 * 1024, 9), false)) << site.nginx.log();
    client_use::Machine m;
    const int status = RunWithOpenFiles(m, site.Args(), 16);

    const std::string log = m.Log();
    EXPECT_EQ(status, 256 + klc::ERR_NO_SESSION) << log;
    EXPECT_EQ(kltest::count_of(log, " failed: Too many files are open: the system's limit of open files is "
                                    "reached (16 for this program)."),
              1u)
        << log;
    EXPECT_EQ(log.find("does not respond"), std::string::npos) << log;
    EXPECT_EQ(site.PieceRequests(), 0u);
    EXPECT_FALSE(fs::exists(m.product / "tool.bin"));
}

} // namespace
