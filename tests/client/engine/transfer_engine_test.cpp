#include "client/engine/transfer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "client/engine/errors.h"
#include "client/engine/url.h"
#include "common/sha256.h"
#include "platform/base/strings.h"
#include "support/child_program.h"
#include "support/holding_relay.h"
#include "support/object_server.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace klc {
namespace {

class RecordingEngine : public CTransferEngine {
  public:
    struct Report {
        int32_t event;
        int64_t bytes;
        int64_t at; // the test clock when it came
        float fraction = 0;
    };
    std::function<void(int64_t bytes)> on_bytes;
    std::function<int64_t()> stamp = [] { return int64_t(0); };
    std::atomic<int> reports{0};
    std::vector<Report> log;

  protected:
    int32_t OnProgress(int32_t event, int64_t bytes, int64_t size, float fraction) override {
        ++reports;
        log.push_back({event, bytes, stamp(), fraction});
        if (event == EVENT_DOWNLOAD && on_bytes) on_bytes(bytes);
        return 0;
    }
};

// Serves a folder over HTTP and FTP and gives an engine that talks to it.
class TransferTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(m_served.path());
        std::filesystem::permissions(m_served.path(), std::filesystem::perms(0755));
    }

    std::string Serve(const std::string& name, const std::string& bytes) {
        kltest::write_file(m_served / name, bytes);
        return bytes;
    }

    CTransferSettings Direct() {
        CTransferSettings s;
        s.proxy_mode = PROXY_DIRECT;
        s.timeout = 20000;
        return s;
    }

    // Both schemes through the one proxy on loopback.
    CTransferSettings Proxied(uint16_t port) {
        CTransferSettings s = Direct();
        s.proxy_mode = PROXY_NAMED;
        s.http_proxy_server = s.ftp_proxy_server = "127.0.0.1";
        s.http_proxy_port = s.ftp_proxy_port = port;
        return s;
    }

    // Connects to the address's server and downloads its object.
    int64_t Fetch(CTransferEngine& engine, const std::string& address, const std::string& local,
                  int32_t flags = 0, int64_t max_size = -1) {
        CUrl url;
        url.Parse(address);
        CRequestInfo request;
        url.FillRequest(request);
        request.passive = 1;
        const int32_t state = engine.Connect(&request);
        if (state < 0) return state;
        return engine.Download(local, url.ObjectName(), std::nullopt, flags, max_size);
    }

    std::string Local(const std::string& name) const { return (m_local / name).string(); }

    kltest::TempDir m_served;
    kltest::TempDir m_local;
};

TEST_F(TransferTest, HttpDownloadsWholeFileWithItsTime) {
    const std::string body = Serve("a.bin", kltest::payload(300000));
    const std::string empty = Serve("empty.bin", "");
    utimbuf times{993218700, 993218700}; // 2001-06-22 14:05 UTC
    utime((m_served / "a.bin").c_str(), &times);
    kltest::NginxServer nginx(m_served.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();

    RecordingEngine engine;
    CTransferSettings settings = Direct();
    ASSERT_TRUE(engine.OpenSession(&settings));
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("a.bin"), DOWNLOAD_REMOTE_TIME), 300000);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
    struct stat st {};
    ASSERT_EQ(stat(Local("a.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 993218700);
    EXPECT_EQ(engine.RemoteSize(), 300000);

    EXPECT_EQ(Fetch(engine, nginx.url("/empty.bin"), Local("empty.bin")), 0);
    EXPECT_TRUE(std::filesystem::exists(m_local / "empty.bin"));
}

TEST_F(TransferTest, HttpFailures) {
    Serve("a.bin", "x");
    kltest::NginxServer nginx(m_served.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);

    EXPECT_EQ(Fetch(engine, nginx.url("/missing.bin"), Local("m.bin")), ERR_LOAD);
    // Redirects are not followed: a folder named without its "/" is no file.
    std::filesystem::create_directories(m_served / "folder");
    EXPECT_EQ(Fetch(engine, nginx.url("/folder"), Local("r.bin")), ERR_LOAD);
    // A local file that cannot be made, or is no regular file: a device,
    // or a link (never followed), whose file keeps its bytes.
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("no/such/folder/a.bin")), ERR_TARGET_INVALID);
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), "/dev/full"), ERR_TARGET_INVALID);
    kltest::write_file(m_local / "elsewhere.bin", "kept");
    std::filesystem::create_symlink(m_local / "elsewhere.bin", m_local / "l.bin");
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("l.bin")), ERR_TARGET_INVALID);
    EXPECT_EQ(kltest::read_file(m_local / "elsewhere.bin"), "kept");
    {
        // A local file that cannot take the bytes.
        Serve("big.bin", kltest::payload(300000));
        struct rlimit was {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
        const sighandler_t before = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = was;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int64_t r = Fetch(engine, nginx.url("/big.bin"), Local("big.bin"));
        setrlimit(RLIMIT_FSIZE, &was);
        signal(SIGXFSZ, before);
        EXPECT_EQ(r, ERR_WRITE);
    }
    EXPECT_EQ(Fetch(engine, "gopher://127.0.0.1/a.bin", Local("g.bin")), ERR_BAD_URL);

    const uint16_t dead = kltest::free_port();
    EXPECT_EQ(Fetch(engine, "http://127.0.0.1:" + std::to_string(dead) + "/a.bin", Local("d.bin")),
              ERR_BAD_SERVER);
    EXPECT_EQ(Fetch(engine, "ftp://127.0.0.1:" + std::to_string(dead) + "/a.bin", Local("d.bin")),
              ERR_BAD_SERVER);

    // After a disconnect the engine must connect again.
    RecordingEngine events;
    events.OpenSession(&settings);
    ASSERT_EQ(Fetch(events, nginx.url("/a.bin"), Local("e.bin")), 1);
    const int before = events.reports.load();
    EXPECT_TRUE(events.Disconnect());
    EXPECT_EQ(events.reports.load(), before + 2);
    EXPECT_EQ(events.Download(Local("e.bin"), "/a.bin"), ERR_CONNECTION_LOST);

    // Not connected, and no second operation while one holds the engine.
    CTransferEngine fresh;
    EXPECT_EQ(fresh.Download(Local("x"), "/a.bin"), ERR_CONNECTION_LOST);
    ASSERT_TRUE(fresh.IsReady());
    EXPECT_EQ(fresh.Download(Local("x"), "/a.bin"), ERR_UNDEFINED);
    fresh.Release();
}

// The local file's state before the download and what must come out of it.
TEST_F(TransferTest, HttpResumesPartialLocalFiles) {
    const std::string body = Serve("a.bin", kltest::payload(10000));
    kltest::NginxServer nginx(m_served.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);

    struct Case {
        const char* what;
        std::string local_before;
    } cases[] = {
        {"first 3000 bytes", body.substr(0, 3000)},
        {"complete already", body},
        {"longer than the remote file", kltest::payload(12000, 7)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        kltest::write_file(m_local / "a.bin", c.local_before);
        EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("a.bin")), 10000) << c.what;
        EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body) << c.what;
    }
    // Starting anew ignores what the local file held.
    kltest::write_file(m_local / "a.bin", kltest::payload(3000, 9));
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("a.bin"), DOWNLOAD_CREATE), 10000);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
}

// A partial file is continued only with the proof the server gave for it;
// a server whose file changed since sends it whole, from its first byte.
TEST_F(TransferTest, PartialFilesResumeOnlyOnTheirProof) {
    const std::string body = Serve("a.bin", kltest::payload(10000));
    kltest::ObjectServer server(m_served.path());
    server.SetValidators("/a.bin", {"\"r1\"", ""});
    server.HoldAfter("/a.bin", 3000);
    RecordingEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);
    engine.SetBlockSize(1024);
    engine.on_bytes = [&](int64_t bytes) {
        if (bytes >= 3000) engine.Cancel();
    };
    EXPECT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), ERR_CANCELLED);
    server.Release();
    ASSERT_EQ(kltest::read_file(m_local / "a.bin"), body.substr(0, 3000));
    engine.on_bytes = nullptr;
    engine.ResetCancel();

    EXPECT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), 10000);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
    const std::string request = server.requests().back();
    EXPECT_NE(request.find("GET /a.bin HTTP/1.1\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nRange: bytes=3000-\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nIf-Range: \"r1\"\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: KLite\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nAccept: text/*\r\n"), std::string::npos) << request;

    // Republished under the same name: the piece of the old file is not
    // continued with bytes of the new one, whether the server honours the
    // condition or answers with a range of its new file.
    for (bool lying : {false, true}) {
        const std::string next = Serve("a.bin", kltest::payload(10000, lying ? 3 : 2));
        server.SetValidators("/a.bin", {lying ? "\"r3\"" : "\"r2\"", ""});
        server.IgnoreIfRange(lying);
        std::filesystem::resize_file(m_local / "a.bin", 3000);
        EXPECT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), 10000) << lying;
        EXPECT_TRUE(kltest::read_file(m_local / "a.bin") == next) << lying;
    }
    // Without its record, or with one a crash cut short, a partial file is
    // started again.
    for (const bool cut : {false, true}) {
        std::filesystem::resize_file(m_local / "a.bin", 3000);
        const std::string book = CTransferEngine::RecordBookPath(Local("a.bin"));
        if (cut) {
            // A new record of the file was being added when a kill came: the
            // sound one before it, which would prove the partial file, no
            // longer counts either.
            const std::string text = kltest::read_file(book);
            ASSERT_GE(text.size(), 5u);
            ASSERT_EQ(text.substr(text.size() - 5), "\tend\n") << text;
            const size_t last = text.rfind('\n', text.size() - 2) + 1;
            kltest::write_file(book, text + text.substr(last, text.size() - 5 - last));
        } else {
            std::filesystem::remove(book);
        }
        const size_t asked = server.requests().size();
        EXPECT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), 10000);
        ASSERT_EQ(server.requests().size(), asked + 1);
        EXPECT_EQ(server.requests().back().find("Range:"), std::string::npos) << server.requests().back();
    }
}

// A file kept whole by an earlier run is proved by asking for its last byte
// with the validators it was kept with: the same file moves one byte, a
// republished one comes whole, and an answer without the proof proves nothing.
TEST_F(TransferTest, WholeFilesStandOnTheServersProofWithoutTheirBytes) {
    using V = kltest::ObjectServer::Validators;
    struct Row {
        const char* what;
        V kept;               // the validators the file was downloaded with
        uint32_t served;      // the seed of the bytes served on the second run (1: the same file)
        V now;                // the validators on the second run
        bool ignore_if_range; // the server answers a range of whatever it holds
        bool only_whole;      // it leaves its validators off 206 answers
        bool proved;          // the second run moves one byte
    } rows[] = {
        {"the same file, by ETag", {"\"r1\"", ""}, 1, {"\"r1\"", ""}, false, false, true},
        {"the same file, by date",
         {"", "Mon, 01 Jan 2024 10:00:00 GMT"},
         1,
         {"", "Mon, 01 Jan 2024 10:00:00 GMT"},
         false,
         false,
         true},
        {"republished", {"\"r1\"", ""}, 2, {"\"r2\"", ""}, false, false, false},
        {"republished, If-Range ignored", {"\"r1\"", ""}, 3, {"\"r3\"", ""}, true, false, false},
        {"the same file, no validators on ranges", {"\"r1\"", ""}, 1, {"\"r1\"", ""}, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string first = Serve("a.bin", kltest::payload(10000));
        kltest::ObjectServer server(m_served.path());
        server.SetValidators("/a.bin", row.kept);
        CTransferEngine engine;
        CTransferSettings settings = Direct();
        engine.OpenSession(&settings);
        std::filesystem::remove(m_local / "a.bin");
        ASSERT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), 10000);

        const std::string second =
            row.served == 1 ? first : Serve("a.bin", kltest::payload(10000, row.served));
        server.SetValidators("/a.bin", row.now);
        server.IgnoreIfRange(row.ignore_if_range);
        server.ValidatorsOnlyWhole(row.only_whole);
        const size_t asked = server.requests().size();
        EXPECT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), 10000);
        EXPECT_TRUE(kltest::read_file(m_local / "a.bin") == second);
        const std::vector<std::string> requests = server.requests();
        ASSERT_GT(requests.size(), asked);
        const std::string& proof = requests[asked];
        EXPECT_NE(proof.find("\r\nRange: bytes=9999-\r\n"), std::string::npos) << proof;
        const std::string& validator = row.kept.etag.empty() ? row.kept.last_modified : row.kept.etag;
        EXPECT_NE(proof.find("\r\nIf-Range: " + validator + "\r\n"), std::string::npos) << proof;
        // Unproved, the file is asked for again whole (or came whole already).
        const bool asked_again = requests.size() > asked + 1;
        EXPECT_EQ(asked_again, !row.proved && (row.ignore_if_range || row.only_whole));
        if (asked_again) {
            EXPECT_EQ(requests.back().find("Range:"), std::string::npos) << requests.back();
        }
    }
}

// A file that one write made whole gets its record after that write; a kill
// between the two leaves a whole file without a record, which the next run
// loads again from its first byte, while one with its record is proved by
// its last byte. A file left partial has its record in the book before the
// transfer ends, and the next run continues it.
TEST_F(TransferTest, WholeFilesWithoutARecordAreLoadedAgainAndPartialOnesResume) {
    const std::string body = Serve("a.bin", kltest::payload(10000));
    kltest::ObjectServer server(m_served.path());
    server.SetValidators("/a.bin", {"\"r1\"", ""});
    CTransferSettings settings = Direct();
    const std::string book = CTransferEngine::RecordBookPath(Local("a.bin"));
    // The requests a fresh engine (the next run) makes for the file.
    const auto next_run = [&](int64_t expected) {
        CTransferEngine next;
        next.OpenSession(&settings);
        const size_t before = server.requests().size();
        EXPECT_EQ(Fetch(next, server.url("/a.bin"), Local("a.bin")), expected);
        EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
        const std::vector<std::string> all = server.requests();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed before its record" : "with its record");
        std::filesystem::remove(m_local / "a.bin");
        std::filesystem::remove(book);
        {
            CTransferEngine first;
            first.OpenSession(&settings);
            ASSERT_EQ(Fetch(first, server.url("/a.bin"), Local("a.bin")), 10000);
        }
        EXPECT_NE(kltest::read_file(book).find("a.bin\t+"), std::string::npos);
        // The book as it was before the file's record came.
        if (killed) std::filesystem::remove(book);
        const std::vector<std::string> asked = next_run(10000);
        ASSERT_EQ(asked.size(), 1u);
        const std::string range = killed ? "" : "\r\nRange: bytes=9999-\r\n";
        if (killed)
            EXPECT_EQ(asked[0].find("Range:"), std::string::npos) << asked[0];
        else
            EXPECT_NE(asked[0].find(range), std::string::npos) << asked[0];
    }

    // Cut after 3000 bytes: the record is in the book as the transfer ends.
    std::filesystem::remove(m_local / "a.bin");
    std::filesystem::remove(book);
    server.HoldAfter("/a.bin", 3000);
    RecordingEngine engine;
    engine.OpenSession(&settings);
    engine.SetBlockSize(1024);
    engine.on_bytes = [&](int64_t bytes) {
        if (bytes >= 3000) engine.Cancel();
    };
    EXPECT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), ERR_CANCELLED);
    server.Release();
    ASSERT_EQ(kltest::size_of(m_local / "a.bin"), 3000u);
    EXPECT_NE(kltest::read_file(book).find("a.bin\t+"), std::string::npos);
    const std::vector<std::string> asked = next_run(10000);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("\r\nRange: bytes=3000-\r\n"), std::string::npos) << asked[0];
}

TEST_F(TransferTest, ResumeAtAnotherOffsetOrASilentServerFail) {
    const std::string body = kltest::payload(10000);
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    settings.timeout = 1000;
    engine.OpenSession(&settings);

    // Asked for bytes 3000 on, the server sends a range from 0.
    kltest::TinyHttpServer shifted("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9999/10000\r\n"
                                   "ETag: \"s\"\r\nContent-Length: 10000\r\nConnection: close\r\n\r\n" +
                                   body);
    EXPECT_EQ(Fetch(engine, shifted.url("/a.bin"), Local("a.bin")), 10000);
    std::filesystem::resize_file(m_local / "a.bin", 3000);
    EXPECT_EQ(Fetch(engine, shifted.url("/a.bin"), Local("a.bin")), ERR_OFFSET);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body.substr(0, 3000));

    // A cancel gets in while the engine waits for a server that says nothing.
    {
        kltest::TinyHttpServer mute("", SIZE_MAX, 20000);
        CTransferEngine patient;
        CTransferSettings slow = Direct();
        slow.timeout = 60000;
        patient.OpenSession(&slow);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            patient.Cancel();
        });
        // The server stays mute for far longer than the cancel takes: only
        // the cancel can end the wait with this result.
        EXPECT_EQ(Fetch(patient, "ftp://127.0.0.1:" + std::to_string(mute.port()) + "/a.bin", Local("c.bin")),
                  ERR_CANCELLED);
        canceller.join();
    }

    // A server that accepts and then says nothing is given up after the time-out.
    // It would answer only after a minute, so the result shows the engine's
    // own one-second time-out ended the wait.
    kltest::TinyHttpServer silent("HTTP/1.1 200 OK\r\n\r\n", SIZE_MAX, 60000);
    EXPECT_EQ(Fetch(engine, silent.url("/a.bin"), Local("s.bin")), ERR_NO_INTERNET);
}

TEST_F(TransferTest, AnswerWithoutLengthIsReadToItsEnd) {
    const std::string body = kltest::payload(70000);
    kltest::TinyHttpServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);
    EXPECT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), 70000);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
}

TEST_F(TransferTest, CutTransferIsRefusedThenResumes) {
    const std::string body = Serve("a.bin", kltest::payload(100000));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n";
    kltest::TinyHttpServer cutting(head + body, head.size() + 40000);
    kltest::NginxServer nginx(m_served.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);

    // A short piece is never reported as a download.
    EXPECT_EQ(Fetch(engine, cutting.url("/a.bin"), Local("a.bin")), ERR_NO_INTERNET);
    EXPECT_EQ(std::filesystem::file_size(m_local / "a.bin"), 40000u);
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("a.bin")), 100000);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
}

TEST_F(TransferTest, CancelStopsBetweenBlocksAndTheFileResumes) {
    const std::string body = Serve("big.bin", kltest::payload(3 * 1024 * 1024));
    kltest::NginxServer nginx(m_served.str(), "limit_rate 2m;");
    ASSERT_TRUE(nginx.start()) << nginx.log();
    RecordingEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);
    engine.SetBlockSize(1024);
    engine.on_bytes = [&](int64_t bytes) {
        if (bytes > 256 * 1024) engine.Cancel();
    };

    EXPECT_EQ(Fetch(engine, nginx.url("/big.bin"), Local("big.bin")), ERR_CANCELLED);
    const auto partial = std::filesystem::file_size(m_local / "big.bin");
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, body.size());
    EXPECT_EQ(kltest::read_file(m_local / "big.bin"), body.substr(0, partial));

    // The rest, reported by the clock rather than per block. The test's
    // clock moves 150 ms each time the engine reads it, so with a 200 ms
    // interval every second reading after the first is due a report,
    // however fast the machine or the link.
    int64_t readings = 0;
    engine.SetProgressClock([&] { return ++readings * 150; });
    engine.stamp = [&] { return readings * 150; };
    engine.on_bytes = nullptr;
    engine.ResetCancel();
    engine.SetBlockSize(0);
    engine.SetFlags(TRANSFER_TIMED_PROGRESS);
    engine.SetProgressInterval(200);
    engine.log.clear();
    EXPECT_EQ(Fetch(engine, nginx.url("/big.bin"), Local("big.bin")), static_cast<int64_t>(body.size()));
    EXPECT_EQ(kltest::read_file(m_local / "big.bin"), body);

    std::vector<RecordingEngine::Report> reports;
    for (const auto& r : engine.log)
        if (r.event != EVENT_CONNECT) reports.push_back(r);
    ASSERT_GE(reports.size(), 2u);
    const auto& start = reports.front();
    const auto& end = reports.back();
    EXPECT_EQ(start.event, EVENT_DOWNLOAD);
    // The server proved the file is the same: the rest is asked for.
    EXPECT_EQ(start.bytes, static_cast<int64_t>(partial));
    EXPECT_EQ(end.event, STATE_DOWNLOAD_DONE);
    EXPECT_EQ(end.bytes, static_cast<int64_t>(body.size()));
    const int64_t readings_while_waiting = end.at / 150 - start.at / 150;
    const size_t timed = reports.size() - 2;
    // How often the engine woke depends on the machine; what it reported
    // for those wakings does not.
    EXPECT_EQ(timed, static_cast<size_t>((readings_while_waiting - 1) / 2));
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].event, EVENT_DOWNLOAD);
        EXPECT_GE(reports[i].at - reports[i - 1].at, 200) << i;
        EXPECT_GE(reports[i].bytes, reports[i - 1].bytes) << i;
    }
}

// Bytes count when they arrive, although they reach the disk in large
// blocks: a slow link shows progress long before the first block is full.
// Each file starts its bar at nothing and ends it full.
TEST_F(TransferTest, ProgressFollowsTheBytesReceived) {
    const std::string body = Serve("a.bin", kltest::payload(200000));
    Serve("b.bin", kltest::payload(1000, 2));
    kltest::ObjectServer server(m_served.path());
    server.HoldAfter("/a.bin", 100000);
    RecordingEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);
    engine.SetBlockSize(1024);
    std::atomic<bool> seen{false};
    engine.on_bytes = [&](int64_t bytes) {
        if (bytes >= 100000 && !seen.exchange(true)) server.Release();
    };
    // Without a report of the held bytes the download would wait for ever.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.Release();
    });
    EXPECT_EQ(Fetch(engine, server.url("/a.bin"), Local("a.bin")), 200000);
    EXPECT_EQ(Fetch(engine, server.url("/b.bin"), Local("b.bin")), 1000);
    done = true;
    watchdog.join();
    EXPECT_TRUE(seen) << "no report while the server held the rest";
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);

    std::vector<RecordingEngine::Report> downloads;
    for (const auto& r : engine.log)
        if (r.event == EVENT_DOWNLOAD || r.event == STATE_DOWNLOAD_DONE) downloads.push_back(r);
    ASSERT_GE(downloads.size(), 4u);
    EXPECT_EQ(downloads.front().fraction, 0.0f);
    EXPECT_EQ(downloads.back().event, STATE_DOWNLOAD_DONE);
    EXPECT_EQ(downloads.back().fraction, 1.0f);
    // The second file's first report starts from nothing again.
    auto second = std::find_if(downloads.begin() + 1, downloads.end(),
                               [](const auto& r) { return r.event == STATE_DOWNLOAD_DONE; });
    ASSERT_NE(second, downloads.end());
    ASSERT_NE(second + 1, downloads.end());
    EXPECT_EQ((second + 1)->fraction, 0.0f);
    EXPECT_EQ((second + 1)->bytes, 0);
}

TEST_F(TransferTest, FtpDownloadsAndResumesWithoutASecondCopy) {
    const std::string body = Serve("pub/a.bin", kltest::payload(50000));
    utimbuf times{993218700, 993218700};
    utime((m_served / "pub" / "a.bin").c_str(), &times);
    kltest::FtpServer ftp(m_served.str());
    ASSERT_TRUE(ftp.start()) << ftp.log();
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);

    EXPECT_EQ(Fetch(engine, ftp.url("/pub/a.bin"), Local("a.bin"), DOWNLOAD_REMOTE_TIME), 50000);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
    EXPECT_EQ(std::filesystem::last_write_time(m_local / "a.bin"),
              std::filesystem::last_write_time(m_served / "pub" / "a.bin"));

    for (const std::string& before : {body.substr(0, 20000), body, kltest::payload(60000, 3)}) {
        kltest::write_file(m_local / "a.bin", before);
        EXPECT_EQ(Fetch(engine, ftp.url("/pub/a.bin"), Local("a.bin")), 50000) << before.size();
        EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body) << before.size();
    }
    EXPECT_EQ(Fetch(engine, ftp.url("/pub/missing.bin"), Local("m.bin")), ERR_SIZE);
    // The server takes anonymous users only: a named login is refused at connect.
    const std::string named = "ftp://bob:pw@127.0.0.1:" + std::to_string(ftp.port()) + "/pub/a.bin";
    EXPECT_EQ(Fetch(engine, named, Local("n.bin")), ERR_BAD_SERVER);

    // Active mode: the server connects back for the data.
    CUrl url;
    url.Parse(ftp.url("/pub/a.bin"));
    CRequestInfo active;
    url.FillRequest(active);
    active.passive = 0;
    ASSERT_EQ(engine.Connect(&active), STATE_CONNECTED);
    EXPECT_EQ(engine.Download(Local("active.bin"), url.ObjectName()), 50000);
    EXPECT_EQ(kltest::read_file(m_local / "active.bin"), body);
    // A byte limit ends the download early, as a success.
    EXPECT_EQ(engine.Download(Local("limited.bin"), url.ObjectName(), 1000), 1000);
    EXPECT_EQ(kltest::read_file(m_local / "limited.bin"), body.substr(0, 1000));
}

// Engines that share their sessions log in to a server once: the next
// engine (the next page), a disconnect and a server met again later all use
// the login already made. Without a share every engine logs in anew.
TEST_F(TransferTest, SharedSessionsLogInOncePerServer) {
    Serve("pub/a.bin", kltest::payload(5000, 1));
    Serve("pub/b.bin", kltest::payload(6000, 2));
    kltest::FtpServer first(m_served.str());
    kltest::FtpServer second(m_served.str());
    ASSERT_TRUE(first.start()) << first.log();
    ASSERT_TRUE(second.start()) << second.log();
    const CTransferSettings settings = Direct();
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "each its own");
        const size_t logins_before = kltest::count_of(first.log(), "OK LOGIN");
        auto share = std::make_shared<klc::CSessionShare>();
        for (int page = 0; page < 2; ++page) {
            CTransferEngine engine;
            if (shared) engine.ShareSessions(share);
            ASSERT_TRUE(engine.OpenSession(&settings));
            EXPECT_EQ(Fetch(engine, first.url("/pub/a.bin"), Local("a.bin"), DOWNLOAD_CREATE), 5000);
            EXPECT_EQ(Fetch(engine, first.url("/pub/b.bin"), Local("b.bin"), DOWNLOAD_CREATE), 6000);
            EXPECT_TRUE(engine.Disconnect());
            EXPECT_EQ(Fetch(engine, second.url("/pub/a.bin"), Local("c.bin"), DOWNLOAD_CREATE), 5000);
            EXPECT_TRUE(engine.Disconnect());
            EXPECT_EQ(Fetch(engine, first.url("/pub/b.bin"), Local("d.bin"), DOWNLOAD_CREATE), 6000);
            EXPECT_TRUE(engine.Close());
        }
        const size_t logins = kltest::count_of(first.log(), "OK LOGIN") - logins_before;
        EXPECT_EQ(logins, shared ? 1u : 4u) << first.log();
    }
    EXPECT_EQ(kltest::count_of(second.log(), "OK LOGIN"), 3u) << "once shared, twice on their own";
}

// Engines that share one book download into one folder at once, and each
// of them knows afterwards what the others recorded: every whole file is
// proved by its last byte, whichever engine loaded it, and a file one of
// them discarded is loaded whole again.
TEST_F(TransferTest, EnginesSharingABookDownloadIntoOneFolderAtOnce) {
    constexpr int kFiles = 40;
    constexpr int kEngines = 4;
    auto name = [](int i) { return "f" + std::to_string(i) + ".bin"; };
    for (int i = 0; i < kFiles; ++i) Serve(name(i), kltest::payload(3000 + i, static_cast<uint32_t>(i)));
    kltest::NginxServer server(m_served.str());
    ASSERT_TRUE(server.start()) << server.log();
    const CTransferSettings settings = Direct();
    std::vector<std::unique_ptr<CTransferEngine>> engines;
    for (int k = 0; k < kEngines; ++k) {
        engines.push_back(std::make_unique<CTransferEngine>());
        ASSERT_TRUE(engines.back()->OpenSession(&settings));
        if (k > 0) engines.back()->ShareBook(*engines.front());
    }
    std::vector<int64_t> got(kFiles, 0);
    {
        std::vector<std::thread> threads;
        for (int k = 0; k < kEngines; ++k)
            threads.emplace_back([&, k] {
                for (int i = k; i < kFiles; i += kEngines)
                    got[i] = Fetch(*engines[k], server.url("/" + name(i)), Local(name(i)));
            });
        for (std::thread& t : threads) t.join();
    }
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(got[i], 3000 + i) << name(i);
    engines[2]->Discard(Local(name(7)));
    EXPECT_FALSE(std::filesystem::exists(m_local / name(7)));
    // The file is there again, written by another hand: without its record
    // it is loaded whole, not proved.
    kltest::write_file(m_local / name(7), kltest::payload(3007, 7));
    for (int k = 0; k < kEngines; ++k) {
        SCOPED_TRACE("engine " + std::to_string(k));
        for (int i = 0; i < kFiles; ++i) {
            EXPECT_EQ(Fetch(*engines[k], server.url("/" + name(i)), Local(name(i))), 3000 + i) << name(i);
            EXPECT_EQ(engines[k]->Kept(), i != 7 || k > 0) << name(i);
        }
    }
}

TEST_F(TransferTest, ThroughTheProxy) {
    const std::string body = Serve("a.bin", kltest::payload(80000));
    kltest::NginxServer nginx(m_served.str());
    kltest::FtpServer ftp(m_served.str());
    kltest::ProxyServer proxy;
    ASSERT_TRUE(nginx.start()) << nginx.log();
    ASSERT_TRUE(ftp.start()) << ftp.log();
    ASSERT_TRUE(proxy.start()) << proxy.log();

    CTransferEngine engine;
    CTransferSettings settings = Proxied(proxy.port());
    ASSERT_TRUE(engine.OpenSession(&settings));

    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("h.bin")), 80000);
    EXPECT_EQ(kltest::read_file(m_local / "h.bin"), body);
    const int after_http = proxy.requests_seen();
    EXPECT_GE(after_http, 1) << proxy.log();

    EXPECT_EQ(Fetch(engine, ftp.url("/a.bin"), Local("f.bin")), 80000);
    EXPECT_EQ(kltest::read_file(m_local / "f.bin"), body);
    EXPECT_GT(proxy.requests_seen(), after_http) << proxy.log();

    // A proxy that is not there fails the connection, not the file.
    settings.http_proxy_port = kltest::free_port();
    engine.OpenSession(&settings);
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("x.bin")), ERR_BAD_SERVER);
}

// HTTPS goes through the named HTTP proxy in a tunnel: the certificate is
// still the server's own and is verified as on a direct connection, and a
// partial file resumes with its validators.
TEST_F(TransferTest, HttpsThroughTheProxyIsVerifiedAndResumes) {
    if (!kltest::have_program("openssl")) GTEST_SKIP() << "openssl is not available";
    kltest::TestAuthority authority, stranger;
    ASSERT_TRUE(authority.ok()) << authority.log();
    ASSERT_TRUE(stranger.ok()) << stranger.log();
    const std::string body = Serve("a.bin", kltest::payload(80000));
    kltest::TempDir logs;
    kltest::NginxServer trusted(m_served.str(), "access_log " + (logs / "access.log").string() + ";");
    kltest::NginxServer untrusted(m_served.str());
    const auto good = authority.issue("127.0.0.1");
    const auto bad = stranger.issue("127.0.0.1");
    trusted.use_tls(good.certificate, good.key);
    untrusted.use_tls(bad.certificate, bad.key);
    kltest::ProxyServer proxy;
    ASSERT_TRUE(trusted.start()) << trusted.log();
    ASSERT_TRUE(untrusted.start()) << untrusted.log();
    ASSERT_TRUE(proxy.start()) << proxy.log();
    setenv("SSL_CERT_FILE", authority.root_certificate().c_str(), 1);

    CTransferEngine engine;
    CTransferSettings settings = Proxied(proxy.port());
    ASSERT_TRUE(engine.OpenSession(&settings));
    EXPECT_EQ(Fetch(engine, trusted.url("/a.bin"), Local("a.bin")), 80000);
    EXPECT_TRUE(engine.SecurityFailure().empty());
    EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(trusted.port())), std::string::npos)
        << proxy.log();

    std::filesystem::resize_file(m_local / "a.bin", 30000);
    EXPECT_EQ(Fetch(engine, trusted.url("/a.bin"), Local("a.bin")), 80000);
    EXPECT_TRUE(kltest::read_file(m_local / "a.bin") == body);
    EXPECT_NE(kltest::read_file(logs / "access.log").find("\" 206 50000"), std::string::npos)
        << kltest::read_file(logs / "access.log");

    EXPECT_EQ(Fetch(engine, untrusted.url("/a.bin"), Local("u.bin"), DOWNLOAD_CREATE), ERR_BAD_SERVER);
    EXPECT_NE(engine.SecurityFailure().find("unable to get local issuer certificate"), std::string::npos)
        << engine.SecurityFailure();
    EXPECT_EQ(kltest::size_of(m_local / "u.bin"), 0u);
    unsetenv("SSL_CERT_FILE");
}

// The machine's own proxy configuration is its environment; a direct
// connection ignores it.
TEST_F(TransferTest, SystemProxyComesFromTheEnvironment) {
    Serve("a.bin", kltest::payload(1000));
    kltest::NginxServer nginx(m_served.str());
    kltest::ProxyServer proxy;
    ASSERT_TRUE(nginx.start()) << nginx.log();
    ASSERT_TRUE(proxy.start()) << proxy.log();
    const std::string proxy_address = "http://127.0.0.1:" + std::to_string(proxy.port());
    setenv("http_proxy", proxy_address.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");

    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("d.bin")), 1000);
    EXPECT_EQ(proxy.requests_seen(), 0);

    settings.proxy_mode = PROXY_SYSTEM;
    engine.OpenSession(&settings);
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("s.bin")), 1000);
    EXPECT_EQ(proxy.requests_seen(), 1) << proxy.log();
    unsetenv("http_proxy");
}

TEST_F(TransferTest, ProxyAskingForAUser) {
    const std::string body = Serve("a.bin", kltest::payload(5000));
    kltest::NginxServer nginx(m_served.str());
    kltest::ProxyServer proxy("klite", "s3cret");
    ASSERT_TRUE(nginx.start()) << nginx.log();
    ASSERT_TRUE(proxy.start()) << proxy.log();
    CTransferEngine engine;
    CTransferSettings settings = Proxied(proxy.port());
    engine.OpenSession(&settings);
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("refused.bin")), ERR_LOAD);

    settings.http_proxy_user = "klite";
    settings.http_proxy_password = "s3cret";
    engine.OpenSession(&settings);
    EXPECT_EQ(Fetch(engine, nginx.url("/a.bin"), Local("a.bin")), 5000);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
}

TEST_F(TransferTest, LocalFilesCopyWithResume) {
    const std::string body = Serve("a.bin", kltest::payload(600000));
    CTransferEngine engine;
    kltest::write_file(m_local / "a.bin", body.substr(0, 1000));
    EXPECT_EQ(Fetch(engine, "file://" + (m_served / "a.bin").string(), Local("a.bin")), 600000);
    EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
    EXPECT_EQ(Fetch(engine, "file://" + (m_served / "none.bin").string(), Local("n.bin")), ERR_LOAD);

    // A private file stays private in its copy.
    std::filesystem::permissions(m_served / "a.bin", std::filesystem::perms(0600));
    EXPECT_EQ(Fetch(engine, "file://" + (m_served / "a.bin").string(), Local("p.bin"), DOWNLOAD_CREATE),
              600000);
    EXPECT_EQ(std::filesystem::status(m_local / "p.bin").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
}

// The most a local file may hold: an object the server says is larger fails
// before its bytes come, on every scheme; a partial file counts towards it.
TEST_F(TransferTest, ObjectsLargerThanAllowedFail) {
    const std::string body = Serve("a.bin", kltest::payload(10000));
    kltest::NginxServer nginx(m_served.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();
    kltest::FtpServer ftp(m_served.str());
    ASSERT_TRUE(ftp.start()) << ftp.log();
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);
    for (const std::string& address :
         {nginx.url("/a.bin"), ftp.url("/a.bin"), "file://" + (m_served / "a.bin").string()}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Fetch(engine, address, Local("a.bin"), DOWNLOAD_CREATE, 9999), ERR_LOAD);
        EXPECT_EQ(std::filesystem::file_size(m_local / "a.bin"), 0u);
        EXPECT_EQ(Fetch(engine, address, Local("a.bin"), DOWNLOAD_CREATE, 10000), 10000);
        kltest::write_file(m_local / "a.bin", body.substr(0, 3000));
        EXPECT_EQ(Fetch(engine, address, Local("a.bin"), 0, 10000), 10000);
        EXPECT_EQ(kltest::read_file(m_local / "a.bin"), body);
    }
}

// Sizes at the end of a 64-bit count, over HTTP and FTP, whole and resumed:
// an answer that gives a size or an offset no file can have is refused
// before its first byte, with that size in the engine's words, and the
// local file keeps what it held. A size that fits but is larger than the
// file may be is the too-large refusal.
TEST_F(TransferTest, SizesNoFileCanHaveAreRefusedBeforeTheirBytes) {
    const std::string body = Serve("a.bin", kltest::payload(10000));
    kltest::ObjectServer http(m_served.path());
    http.SetValidators("/a.bin", {"\"r1\"", ""});
    kltest::FtpServer vsftpd(m_served.str());
    ASSERT_TRUE(vsftpd.start()) << vsftpd.log();
    // vsftpd's replies pass through a relay that can lie in its place.
    kltest::HoldingRelay ftp(vsftpd.port(), SIZE_MAX, 0, true);
    const std::string ftp_url = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/a.bin";
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);

    constexpr const char* kMax = "9223372036854775807";
    struct Row {
        const char* what;
        bool use_ftp;
        bool resumed;                          // else a whole download into an empty file
        kltest::ObjectServer::Sizes announced; // HTTP: what its headers say
        std::string size_reply;                // FTP: the reply to SIZE
        int64_t max_size;
        std::string said; // in BadSize(); empty: refused as too large
    } rows[] = {
        {"206 of unknown size, longer than any file",
         false,
         true,
         {kMax, "*"},
         "",
         -1,
         "9223372036854775807 bytes from offset 50, more than any file can hold"},
        {"206 of a size beyond 64 bits",
         false,
         true,
         {"", "9223372036854775808"},
         "",
         -1,
         "a size no file can have (Content-Range: bytes 50-9999/9223372036854775808)"},
        {"206 of a length beyond 64 bits",
         false,
         true,
         {"18446744073709551616", ""},
         "",
         -1,
         "a size no file can have (Content-Length: 18446744073709551616)"},
        {"200 of a length beyond 64 bits",
         false,
         false,
         {"9223372036854775808", ""},
         "",
         -1,
         "a size no file can have (Content-Length: 9223372036854775808)"},
        {"200 of the largest size, more than allowed", false, false, {kMax, ""}, "", 10000, ""},
        {"FTP resumed, a size beyond 64 bits",
         true,
         true,
         {},
         "213 9223372036854775808",
         -1,
         "a size no file can have (213 9223372036854775808)"},
        {"FTP whole, a size beyond 64 bits",
         true,
         false,
         {},
         "213 18446744073709551616",
         -1,
         "a size no file can have (213 18446744073709551616)"},
        {"FTP whole, the largest size, more than allowed",
         true,
         false,
         {},
         std::string("213 ") + kMax,
         10000,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string url = row.use_ftp ? ftp_url : http.url("/a.bin");
        // The whole file first, so that its record proves a partial copy.
        http.AnnounceSizes("/a.bin", {});
        ftp.ReplaceReply("SIZE", "");
        ASSERT_EQ(Fetch(engine, url, Local("a.bin")), 10000);
        const std::string before = row.resumed ? body.substr(0, 50) : "";
        kltest::write_file(m_local / "a.bin", before);
        http.AnnounceSizes("/a.bin", row.announced);
        ftp.ReplaceReply("SIZE", row.size_reply);
        EXPECT_EQ(Fetch(engine, url, Local("a.bin"), 0, row.max_size), ERR_LOAD);
        EXPECT_EQ(engine.BadSize(), row.said);
        EXPECT_EQ(engine.TooLarge(), row.said.empty());
        EXPECT_EQ(kltest::read_file(m_local / "a.bin"), before);
    }
}

// With DOWNLOAD_DIGEST the engine gives the SHA-256 of the local file as the
// download leaves it, on every scheme, whether its bytes moved now or were
// kept from before: a partial file continued (kept bytes that were damaged
// meanwhile show in the sum), a whole one proved without its bytes, a
// partial one of an older file started again.
TEST_F(TransferTest, DigestIsOfTheLocalFileWhereverItsBytesCameFrom) {
    kltest::NginxServer nginx(m_served.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();
    kltest::FtpServer ftp(m_served.str());
    ASSERT_TRUE(ftp.start()) << ftp.log();
    CTransferEngine engine;
    CTransferSettings settings = Direct();
    engine.OpenSession(&settings);
    auto sum = [](const std::string& bytes) {
        kl::Sha256 s;
        s.Update(bytes.data(), bytes.size());
        return s.HexDigest();
    };
    // Larger than a block, so that kept and moved bytes each span several.
    const size_t size = 700000;
    const size_t cut = 300001;
    int index = 0;
    for (const std::string scheme : {"http", "ftp", "file"}) {
        SCOPED_TRACE(scheme);
        const std::string name = plat::strprintf("d%d.bin", index++);
        const std::string first = Serve(name, kltest::payload(size, 1));
        const std::string address = scheme == "http"  ? nginx.url("/" + name)
                                    : scheme == "ftp" ? ftp.url("/" + name)
                                                      : "file://" + (m_served / name).string();
        const std::string local = Local(name);
        const std::filesystem::path local_path = m_local / name;

        EXPECT_EQ(Fetch(engine, address, local, DOWNLOAD_DIGEST), int64_t(size));
        EXPECT_EQ(engine.Digest(), sum(first));
        EXPECT_FALSE(engine.Kept());
        EXPECT_EQ(Fetch(engine, address, local), int64_t(size));
        EXPECT_EQ(engine.Digest(), "") << "not asked for";

        struct Row {
            const char* what;
            std::function<void()> before;
            bool kept;
        } rows[] = {
            {"whole, proved", [] {}, true},
            {"partial, continued", [&] { std::filesystem::resize_file(local_path, cut); }, true},
            {"partial, damaged meanwhile",
             [&] {
                 std::filesystem::resize_file(local_path, cut);
                 std::string bytes = kltest::read_file(local_path);
                 bytes[cut / 2] ^= 0x55;
                 kltest::write_file(local_path, bytes);
             },
             true},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            row.before();
            EXPECT_EQ(Fetch(engine, address, local, DOWNLOAD_DIGEST), int64_t(size));
            EXPECT_EQ(engine.Kept(), row.kept);
            EXPECT_EQ(engine.Digest(), kl::Sha256OfFile(local).value_or("none"));
        }
        EXPECT_NE(engine.Digest(), sum(first)) << "the damage shows";

        // Republished at another time: the partial file starts again.
        const std::string next = Serve(name, kltest::payload(size, 2));
        utimbuf times{993218700, 993218700};
        utime((m_served / name).c_str(), &times);
        std::filesystem::resize_file(local_path, cut);
        EXPECT_EQ(Fetch(engine, address, local, DOWNLOAD_DIGEST), int64_t(size));
        EXPECT_FALSE(engine.Kept());
        EXPECT_EQ(engine.Digest(), sum(next));
    }
}

} // namespace
} // namespace klc
