// KLClient killed while an update file comes in, then started again after the
// vendor published the next release (or nothing), against nginx, vsftpd,
// tinyproxy and a small server of our own whose answers lie about ranges.
// Whatever the server says, the product ends with one release byte for byte:
// a kept piece is continued only when the update's INF still describes the
// same file and the server's answer proves it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "client/engine/errors.h"
#include "client_machine.h"
#include "engine_publish.h"
#include "support/child_program.h"
#include "support/object_server.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A machine using the proxy `http_proxy` names (none by default).
struct Machine : client_use::Machine {
    std::string http_proxy;

    using client_use::Machine::Machine;
    std::string ExtraEnv() const override {
        return http_proxy.empty() ? "" : " http_proxy=" + kltest::shell_quote(http_proxy);
    }
};

void Publish(const fs::path& folder, const std::string& url, const std::string& bytes,
             const std::string& version) {
    engine_test::PublishedFile file("tool.bin", bytes);
    file.version = version;
    engine_test::Publication pub;
    pub.web_location = url;
    pub.files = {file};
    // Without checksums in the INF, only the server's proof tells a kept
    // piece of this file from one of another.
    pub.checksums = false;
    engine_test::Publish(folder.string(), pub);
    // vsftpd serves only what everybody may read.
    for (const auto& entry : fs::directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms(0644));
}

// --- resuming -------------------------------------------------------------------

// The resume table: a run is killed with part of the update file on disk; the
// vendor then publishes other bytes (with the INF unchanged, or with a new
// Version while the server shows the same size and time) or nothing; the next
// run must install the release now on the server, never a mixture.
TEST(ClientResumeProof, KeptPieceIsContinuedOnlyForTheSameEntryAndWithTheServersProof) {
    using V = kltest::ObjectServer::Validators;
    const V r1{"\"r1\"", ""};
    const V r2{"\"r2\"", ""};
    const V monday{"", "Mon, 01 Jan 2024 10:00:00 GMT"};
    enum class Via { Lying, Nginx, Ftp, Proxy };
    enum class Change {
        None,
        Bytes,           // other bytes, the INF unchanged: only the server can tell
        BytesAndVersion, // other bytes of the same size and time, the INF's Version changed
    };
    struct Row {
        const char* what;
        Via via;
        Change change;
        V before, after;              // the lying server's validators
        bool only_whole = false;      // it leaves its validators off 206 answers
        bool ignore_if_range = false; // it answers a range of whatever it holds
        bool continued = false;       // the second run asks for the rest only
    } rows[] = {
        {"206 without validators, If-Range ignored, other bytes", Via::Lying, Change::Bytes, r1, r2, true,
         true},
        {"206 without validators, the same file", Via::Lying, Change::None, r1, r1, true, false},
        {"If-Range ignored, one ETag for a new version", Via::Lying, Change::BytesAndVersion, r1, r1, false,
         true},
        {"one Last-Modified for a new version", Via::Lying, Change::BytesAndVersion, monday, monday},
        {"nginx, same size and time, new version", Via::Nginx, Change::BytesAndVersion, {}, {}},
        {"nginx, the same file", Via::Nginx, Change::None, {}, {}, false, false, true},
        {"vsftpd, same size and time, new version", Via::Ftp, Change::BytesAndVersion, {}, {}},
        {"vsftpd, the same file", Via::Ftp, Change::None, {}, {}, false, false, true},
        {"tinyproxy to nginx, same size and time, new version", Via::Proxy, Change::BytesAndVersion, {}, {}},
        {"tinyproxy to nginx, the same file", Via::Proxy, Change::None, {}, {}, false, false, true},
    };
    const std::string piece = "/updates/_0001.KL_";
    const size_t size = 700000;
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if ((row.via == Via::Nginx || row.via == Via::Proxy) && !kltest::have_program("nginx"))
            GTEST_SKIP() << "nginx is not available";
        if (row.via == Via::Ftp && !kltest::have_program("vsftpd")) GTEST_SKIP() << "vsftpd is not available";
        if (row.via == Via::Proxy && !kltest::have_program("tinyproxy"))
            GTEST_SKIP() << "tinyproxy is not available";
        kltest::TempDir www;
        kltest::TempDir logs;
        fs::create_directories(www / "updates");
        fs::permissions(www.path(), fs::perms(0755));
        fs::permissions(www / "updates", fs::perms(0755));
        Machine m(kltest::machine_root() / ("m" + std::to_string(index++)));

        // Each server is slowed down for the first run only, so that it can
        // be killed with part of the piece on disk.
        std::unique_ptr<kltest::ObjectServer> lying;
        std::unique_ptr<kltest::FolderServer> folder;
        kltest::ProxyServer proxy;
        const fs::path access_log = logs / "access.log";
        if (row.via == Via::Lying) {
            lying = std::make_unique<kltest::ObjectServer>(www.path());
        } else if (row.via == Via::Ftp) {
            folder = std::make_unique<kltest::FtpServer>(www.str(), "anon_max_rate=262144\n");
        } else {
            folder = std::make_unique<kltest::NginxServer>(
                www.str(), "access_log " + access_log.string() +
                               "; if (-f $document_root/slow) { set $limit_rate 256k; }");
            kltest::write_file(www / "slow", "");
        }
        if (folder) {
            ASSERT_TRUE(folder->start()) << folder->log();
        }
        if (row.via == Via::Proxy) {
            ASSERT_TRUE(proxy.start()) << proxy.log();
            m.http_proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
        }
        const std::string url = lying ? lying->url("/updates") : folder->url("/updates");
        const std::string first = kltest::payload(size, 1);
        Publish(www / "updates", url, first, "1.0");
        const fs::path served = www / "updates" / "_0001.KL_";
        const auto published_at = fs::last_write_time(served);
        if (lying) {
            lying->SetValidators(piece, row.before);
            lying->ValidatorsOnlyWhole(row.only_whole);
            lying->HoldAfter(piece, 300000);
        }
        const std::string args = "AUTO LOG=3 INFFILE=" + url + "/Products.INF";

        const pid_t pid = m.Start(args);
        const fs::path partial = m.Pieces() / "_0001.KL_";
        const bool got_part = kltest::wait_until([&] { return kltest::size_of(partial) > 0; });
        kltest::kill_child(pid);
        if (lying) lying->Release();
        ASSERT_TRUE(got_part) << m.Log();
        const uintmax_t kept = kltest::size_of(partial);
        ASSERT_LT(kept, size);

        std::string expected = first;
        if (row.change != Change::None) {
            expected = kltest::payload(size, 2);
            Publish(www / "updates", url, expected, row.change == Change::Bytes ? "1.0" : "2.0");
            fs::last_write_time(served, published_at);
        }
        fs::remove(www / "slow");
        if (lying) {
            lying->SetValidators(piece, row.after);
            lying->IgnoreIfRange(row.ignore_if_range);
        }
        const size_t asked_before = lying ? lying->requests_for(piece).size() : 0;

        EXPECT_EQ(m.Run(args), 0) << m.Log();
        EXPECT_TRUE(kltest::read_file(m.product / "tool.bin") == expected) << m.Log();
        EXPECT_FALSE(fs::exists(m.Pieces())) << "nothing is kept after a success";
        if (row.via == Via::Proxy) {
            EXPECT_GE(proxy.requests_seen(), 2) << proxy.log();
        }
        if (lying) {
            // An unproven piece is asked for once more from its first byte.
            const std::vector<std::string> asked = lying->requests_for(piece);
            ASSERT_GT(asked.size(), asked_before);
            EXPECT_EQ(asked.back().find("Range:"), std::string::npos) << asked.back();
        }
        if (row.continued) {
            // The second transfer of the piece moved only the rest.
            const std::string rest = std::to_string(size - kept);
            const std::string log = row.via == Via::Ftp ? folder->log() : kltest::read_file(access_log);
            const std::string moved =
                row.via == Via::Ftp ? "_0001.KL_\", " + rest + " bytes" : "\" 206 " + rest;
            EXPECT_NE(log.find(moved), std::string::npos) << log;
        }
    }
}

// A run killed after some pieces of an archive arrived whole: the next run
// proves each whole piece without its bytes (HTTP: its last byte asked for
// with the validators it was kept with; FTP: its size and time) and fetches
// in full only the piece the vendor republished meanwhile (a new time, so a
// new ETag and Last-Modified over HTTP).
TEST(ClientResumeProof, WholePiecesOfAKilledRunAreProvedWithoutTheirBytes) {
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp ? "vsftpd" : "nginx");
        if (!kltest::have_program(ftp ? "vsftpd" : "nginx")) GTEST_SKIP() << "no server program";
        kltest::TempDir www;
        kltest::TempDir logs;
        fs::create_directories(www / "updates");
        fs::permissions(www.path(), fs::perms(0755));
        fs::permissions(www / "updates", fs::perms(0755));
        const fs::path access_log = logs / "access.log";
        std::unique_ptr<kltest::FolderServer> server;
        if (ftp)
            server = std::make_unique<kltest::FtpServer>(www.str(), "anon_max_rate=400000\n");
        else
            server = std::make_unique<kltest::NginxServer>(
                www.str(), "access_log " + access_log.string() +
                               "; location ~ \"\\.Z0[4-9]$\" { if (-f $document_root/slow) { set "
                               "$limit_rate 2k; } }");
        kltest::write_file(www / "slow", "");
        ASSERT_TRUE(server->start()) << server->log();
        Machine m(kltest::machine_root() / (ftp ? "ftp" : "http"));
        const std::string url = server->url("/updates");
        const std::string content = kltest::payload(800000, 1);
        engine_test::Publication pub;
        pub.web_location = url;
        pub.chunk_size = 100 * 1024;
        pub.files = {engine_test::PublishedFile("tool.bin", content)};
        const std::vector<std::string> pieces = engine_test::Publish((www / "updates").string(), pub).at(0);
        ASSERT_GE(pieces.size(), 6u);
        for (const auto& entry : fs::directory_iterator(www / "updates"))
            fs::permissions(entry.path(), fs::perms(0644));
        const std::string args = "AUTO LOG=3 INFFILE=" + url + "/Products.INF";

        // Killed once the first three pieces are whole, while later ones
        // come in (over HTTP several at once, the fourth on slowly); a
        // record follows its piece's last write at once.
        const pid_t pid = m.Start(args);
        const bool three = kltest::wait_until([&] {
            for (size_t k = 0; k < 3; ++k)
                if (kltest::size_of(m.Pieces() / pieces[k]) != fs::file_size(www / "updates" / pieces[k]))
                    return false;
            return true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kltest::kill_child(pid);
        ASSERT_TRUE(three) << m.Log();
        for (size_t k = 0; k < 3; ++k)
            ASSERT_EQ(kltest::size_of(m.Pieces() / pieces[k]), fs::file_size(www / "updates" / pieces[k]));

        // The second piece is published again: the same bytes at a later time.
        const fs::path republished = www / "updates" / pieces[1];
        fs::last_write_time(republished, fs::last_write_time(republished) + std::chrono::hours(1));
        fs::remove(www / "slow");
        const std::string log_before = ftp ? server->log() : kltest::read_file(access_log);

        EXPECT_EQ(m.Run(args), 0) << m.Log();
        EXPECT_TRUE(kltest::read_file(m.product / "tool.bin") == content) << m.Log();
        const std::string all = ftp ? server->log() : kltest::read_file(access_log);
        const std::string log = all.substr(log_before.size());
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(pieces[k]);
            const std::string size = std::to_string(fs::file_size(www / "updates" / pieces[k]));
            // A full body: nginx "GET /updates/<piece> HTTP/1.1" 200 <size>;
            // vsftpd OK DOWNLOAD ... "/updates/<piece>", <size> bytes.
            const std::string whole =
                ftp ? pieces[k] + "\", " + size + " bytes" : pieces[k] + " HTTP/1.1\" 200 " + size;
            EXPECT_EQ(kltest::count_of(log, whole), k == 1 ? 1u : 0u) << log;
            if (!ftp && k != 1) {
                // Proved by one byte.
                EXPECT_EQ(kltest::count_of(log, pieces[k] + " HTTP/1.1\" 206 1 "), 1u) << log;
            }
        }
    }
}

// A plain file that comes in at another size than its INF entry gives (the
// server holds another file under its name) is discarded and loaded once
// more; then the update fails and installs nothing.
TEST(ClientResumeProof, PlainFileOfTheWrongSizeIsLoadedTwiceThenFails) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    for (const size_t served_size : {size_t{40000}, size_t{60000}}) {
        SCOPED_TRACE(served_size);
        kltest::TempDir www;
        kltest::NginxServer nginx(www.str());
        ASSERT_TRUE(nginx.start()) << nginx.log();
        Publish(www / "updates", nginx.url("/updates"), kltest::payload(50000, 1), "1.0");
        kltest::write_file(www / "updates" / "_0001.KL_", kltest::payload(served_size, 2));
        Machine m(kltest::machine_root() / ("m" + std::to_string(served_size)));
        kltest::write_file(m.product / "tool.bin", "old");

        EXPECT_EQ(m.Run("AUTO LOG=3 INFFILE=" + nginx.url("/updates/Products.INF")), 256 + klc::ERR_LOAD)
            << m.Log();
        const std::string log = m.Log();
        EXPECT_EQ(kltest::count_of(log, "Loading block file "), 2u) << log;
        EXPECT_EQ(kltest::count_of(
                      log, "tool.bin does not match its description: it is discarded and loaded once more."),
                  1u)
            << log;
        EXPECT_EQ(kltest::read_file(m.product / "tool.bin"), "old");
        EXPECT_FALSE(fs::exists(m.Pieces() / "_0001.KL_"));
    }
}

} // namespace
