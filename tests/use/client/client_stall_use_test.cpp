// KLClient's TIMEOUT as a link that goes silent meets it: the program runs
// unattended against nginx (HTTP and HTTPS) and vsftpd through a relay on
// loopback that passes the first 64 KB of a transfer, then holds the server's
// bytes back for a while. A silence longer than TIMEOUT fails the download
// within TIMEOUT + 1 s of the last byte, with a log line that says the
// transfer stalled; a shorter one is waited out and the update installs.
// Each row is a test of its own, so that the rows' silences run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "client/engine/errors.h"
#include "client_machine.h"
#include "engine_publish.h"
#include "support/holding_relay.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct Row {
    const char* scheme; // "http", "https" or "ftp"
    int timeout_ms;
    int silence_percent; // of the timeout
    bool proxy = false;  // HTTP through tinyproxy
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.scheme << (r.proxy ? " through a proxy" : "") << ", TIMEOUT=" << r.timeout_ms << ", silence "
        << r.silence_percent << "%";
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
    const Row& r = info.param;
    return std::string(r.scheme) + (r.proxy ? "Proxied" : "") + "Timeout" + std::to_string(r.timeout_ms) +
           "Silence" + std::to_string(r.silence_percent) + "Percent";
}

struct Machine : client_use::Machine {
    std::string env;
    using client_use::Machine::Machine;
    std::string ExtraEnv() const override { return env; }
};

class ClientStall : public testing::TestWithParam<Row> {};

TEST_P(ClientStall, SilenceFailsTheDownloadOnlyWhenLongerThanTheTimeout) {
    const Row& row = GetParam();
    const std::string scheme = row.scheme;
    const bool ftp = scheme == "ftp";
    if (!kltest::have_program(ftp ? "vsftpd" : "nginx")) GTEST_SKIP() << "no server program";
    if (scheme == "https" && !kltest::have_program("openssl")) GTEST_SKIP() << "openssl is not available";
    if (row.proxy && !kltest::have_program("tinyproxy")) GTEST_SKIP() << "tinyproxy is not available";

    kltest::TempDir www;
    fs::create_directories(www / "updates");
    fs::permissions(www.path(), fs::perms(0755));
    fs::permissions(www / "updates", fs::perms(0755));
    std::unique_ptr<kltest::TestAuthority> authority;
    std::unique_ptr<kltest::FolderServer> server;
    if (ftp) {
        server = std::make_unique<kltest::FtpServer>(www.str());
    } else {
        auto nginx = std::make_unique<kltest::NginxServer>(www.str());
        if (scheme == "https") {
            authority = std::make_unique<kltest::TestAuthority>();
            ASSERT_TRUE(authority->ok()) << authority->log();
            const auto issued = authority->issue("127.0.0.1");
            nginx->use_tls(issued.certificate, issued.key);
        }
        server = std::move(nginx);
    }
    ASSERT_TRUE(server->start()) << server->log();

    const int silence_ms = row.timeout_ms * row.silence_percent / 100;
    kltest::HoldingRelay relay(server->port(), 64 * 1024, silence_ms, ftp);
    ASSERT_NE(relay.port(), 0);
    const std::string url = scheme + "://127.0.0.1:" + std::to_string(relay.port()) + "/updates";
    engine_test::PublishedFile file("tool.bin", kltest::payload(400000, 7));
    engine_test::Publication pub;
    pub.web_location = url;
    pub.files = {file};
    engine_test::Publish((www / "updates").string(), pub);
    for (const auto& entry : fs::directory_iterator(www / "updates"))
        fs::permissions(entry.path(), fs::perms(0644));

    Machine m;
    if (authority) m.env += " SSL_CERT_FILE=" + kltest::shell_quote(authority->root_certificate());
    kltest::ProxyServer proxy;
    if (row.proxy) {
        ASSERT_TRUE(proxy.start()) << proxy.log();
        m.env += " http_proxy=http://127.0.0.1:" + std::to_string(proxy.port());
    }
    const int status =
        m.Run("AUTO LOG=3 TIMEOUT=" + std::to_string(row.timeout_ms) + " INFFILE=" + url + "/Products.INF");
    const std::string log = m.Log();
    const auto holds = relay.holds();
    ASSERT_FALSE(holds.empty()) << "the transfer never reached the silence\n" << log;
    const std::string stalled = " stalled: no byte arrived for " + std::to_string(row.timeout_ms) + " ms.";
    if (row.proxy) {
        EXPECT_GE(proxy.requests_seen(), 1) << proxy.log();
    }

    if (silence_ms < row.timeout_ms) {
        EXPECT_EQ(status, 0) << log;
        EXPECT_TRUE(kltest::read_file(m.product / "tool.bin") == file.content) << log;
        EXPECT_EQ(log.find("stalled"), std::string::npos) << log;
        EXPECT_FALSE(holds.front().client_gone) << "the client gave up during a shorter silence";
        return;
    }
    // The failure of a connection that broke off.
    EXPECT_EQ(status, 256 + klc::ERR_NO_INTERNET) << log;
    EXPECT_FALSE(fs::exists(m.product / "tool.bin")) << log;
    EXPECT_NE(log.find(stalled), std::string::npos) << log;
    ASSERT_TRUE(holds.front().client_gone) << "the client waited out a silence of " << silence_ms << " ms\n"
                                           << log;
    // Counted from the last byte, which came just before the silence began.
    const auto waited =
        std::chrono::duration_cast<milliseconds>(*holds.front().client_gone - holds.front().began).count();
    EXPECT_GE(waited, row.timeout_ms - 100) << log;
    EXPECT_LE(waited, row.timeout_ms + 1000) << log;
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientStall,
                         testing::Values(Row{"http", 2000, 50}, Row{"http", 2000, 150}, Row{"http", 5000, 50},
                                         Row{"http", 5000, 150}, Row{"https", 2000, 50},
                                         Row{"https", 2000, 150}, Row{"https", 5000, 50},
                                         Row{"https", 5000, 150}, Row{"ftp", 2000, 50}, Row{"ftp", 2000, 150},
                                         Row{"ftp", 5000, 50}, Row{"ftp", 5000, 150},
                                         Row{"http", 2000, 150, true}),
                         RowName);

} // namespace
