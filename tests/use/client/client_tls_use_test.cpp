// KLClient against nginx serving HTTPS on loopback with certificates of a
// throw-away authority that the test makes with openssl and the program is
// told to trust through SSL_CERT_FILE (or SSL_CERT_DIR): the whole road
// installs byte for byte, directly and through tinyproxy, and a killed
// download continues only with the server's proof. A server the program
// cannot verify, or a secure document that leads to a plain address, ends the
// run with a clear log line, a failure status and nothing installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/engine/errors.h"
#include "client_machine.h"
#include "engine_publish.h"
#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A machine trusting what `trust` names and using the proxy `https_proxy`
// names (none by default).
struct Machine : client_use::Machine {
    std::string trust; // "SSL_CERT_FILE=..." or "SSL_CERT_DIR=..."
    std::string https_proxy;

    using client_use::Machine::Machine;
    std::string ExtraEnv() const override {
        std::string env;
        if (!trust.empty()) env += " " + kltest::shell_quote(trust);
        if (!https_proxy.empty()) env += " https_proxy=" + kltest::shell_quote(https_proxy);
        return env;
    }
    // What the product folder holds, besides the program's log.
    std::vector<std::string> Installed() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(product))
            if (e.path().filename() != "KLClient.LOG")
                names.push_back(e.path().lexically_relative(product).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A folder served over HTTPS by nginx with a certificate of `authority`.
struct SecureSite {
    kltest::TempDir www;
    kltest::NginxServer nginx;

    SecureSite(kltest::TestAuthority& authority, kltest::TestAuthority::Kind kind = {},
               const std::string& name = "127.0.0.1", const std::string& extra = {})
        : nginx(www.str(), extra) {
        fs::create_directories(www / "updates");
        fs::permissions(www.path(), fs::perms(0755));
        fs::permissions(www / "updates", fs::perms(0755));
        const auto issued = authority.issue(name, kind);
        nginx.use_tls(issued.certificate, issued.key);
    }
    std::string Catalogue() const { return nginx.url("/updates/Products.INF"); }
};

// A plain file, a protected archive and an update file in pieces.
std::vector<engine_test::PublishedFile> Release(uint32_t seed) {
    engine_test::PublishedFile plain("readme.txt", kltest::payload(20000, seed));
    engine_test::PublishedFile secret("key.dat", kltest::payload(30000, seed + 1));
    secret.encrypt = true;
    engine_test::PublishedFile big("tool.bin", kltest::payload(300000, seed + 2));
    big.compress = true;
    return {plain, secret, big};
}

void Publish(const fs::path& folder, const std::string& url,
             const std::vector<engine_test::PublishedFile>& files, int64_t chunk_size = 64 * 1024) {
    engine_test::Publication pub;
    pub.web_location = url;
    pub.files = files;
    pub.chunk_size = chunk_size;
    engine_test::Publish(folder.string(), pub);
    for (const auto& entry : fs::directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms(0644));
}

bool HaveServers() {
    return kltest::have_program("nginx") && kltest::have_program("openssl");
}

TEST(ClientTls, WholeRoadInstallsByteForByteOverHttps) {
    if (!HaveServers()) GTEST_SKIP() << "nginx or openssl is not available";
    kltest::TestAuthority authority;
    ASSERT_TRUE(authority.ok()) << authority.log();
    // The authority's root in a folder of hashed names, as SSL_CERT_DIR wants it.
    kltest::TempDir trusted_dir;
    fs::copy_file(authority.root_certificate(), trusted_dir / "root.pem");
    ASSERT_EQ(std::system(("openssl rehash " + trusted_dir.str() + " >/dev/null 2>&1").c_str()), 0);

    // The last way also names the server in KLClient.INI instead of on the
    // command line.
    enum class Via { Direct, Proxy, TrustedDir };
    int index = 0;
    for (const Via via : {Via::Direct, Via::Proxy, Via::TrustedDir}) {
        SCOPED_TRACE(index);
        if (via == Via::Proxy && !kltest::have_program("tinyproxy")) continue;
        SecureSite site(authority);
        ASSERT_TRUE(site.nginx.start()) << site.nginx.log();
        const auto files = Release(1);
        Publish(site.www / "updates", site.nginx.url("/updates"), files);
        ASSERT_TRUE(fs::exists(site.www / "updates" / "_0003.Z02")) << "tool.bin comes in pieces";

        Machine m(kltest::machine_root() / ("m" + std::to_string(index++)));
        m.trust = via == Via::TrustedDir ? "SSL_CERT_DIR=" + trusted_dir.str()
                                         : "SSL_CERT_FILE=" + authority.root_certificate();
        kltest::ProxyServer proxy;
        if (via == Via::Proxy) {
            ASSERT_TRUE(proxy.start()) << proxy.log();
            m.https_proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
        }

        std::string args = "AUTO LOG=3 INFFILE=" + site.Catalogue();
        if (via == Via::TrustedDir) {
            kltest::write_file(m.product / "KLClient.INI",
                               "[Server1]\r\nName=Vendor\r\nPath=" + site.nginx.url("/updates") +
                                   "\r\nINFFile=Products.INF\r\n");
            args = "AUTO LOG=3";
        }
        EXPECT_EQ(m.Run(args), 0) << m.Log();
        for (const auto& f : files)
            EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name << "\n" << m.Log();
        EXPECT_NE(m.Log().find("... from URL https://127.0.0.1:"), std::string::npos) << m.Log();
        if (via == Via::Proxy) {
            EXPECT_GE(proxy.requests_seen(), 1) << proxy.log();
            EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(site.nginx.port())),
                      std::string::npos)
                << proxy.log();
        }
    }
}

// A run killed while a piece comes in over HTTPS: the next run continues it
// when nginx proves it is the same file, and starts it again when the vendor
// published another release of the same size and time meanwhile.
TEST(ClientTls, KilledDownloadIsContinuedOnlyWithTheServersProof) {
    if (!HaveServers()) GTEST_SKIP() << "nginx or openssl is not available";
    kltest::TestAuthority authority;
    ASSERT_TRUE(authority.ok()) << authority.log();
    struct Row {
        const char* what;
        bool republished;
        bool proxy;
    } rows[] = {
        {"the same file", false, false},
        {"another release of the same size and time", true, false},
        {"the same file through tinyproxy", false, true},
    };
    const size_t size = 700000;
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.proxy && !kltest::have_program("tinyproxy")) continue;
        kltest::TempDir logs;
        const fs::path access_log = logs / "access.log";
        // Slowed down for the first run only, so that it can be killed with
        // part of the piece on disk.
        SecureSite site(authority, kltest::TestAuthority::Kind::Valid, "127.0.0.1",
                        "access_log " + access_log.string() +
                            "; if (-f $document_root/slow) { set $limit_rate 256k; }");
        kltest::write_file(site.www / "slow", "");
        ASSERT_TRUE(site.nginx.start()) << site.nginx.log();
        const std::string url = site.nginx.url("/updates");
        engine_test::PublishedFile first("tool.bin", kltest::payload(size, 1));
        Publish(site.www / "updates", url, {first}, 0);
        const fs::path served = site.www / "updates" / "_0001.KL_";
        const auto published_at = fs::last_write_time(served);

        Machine m(kltest::machine_root() / ("m" + std::to_string(index++)));
        m.trust = "SSL_CERT_FILE=" + authority.root_certificate();
        kltest::ProxyServer proxy;
        if (row.proxy) {
            ASSERT_TRUE(proxy.start()) << proxy.log();
            m.https_proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
        }
        const std::string args = "AUTO LOG=3 INFFILE=" + site.Catalogue();
        const pid_t pid = kltest::start_shell(m.Command(args));
        const fs::path partial = m.Pieces() / "_0001.KL_";
        const bool got_part = kltest::wait_until([&] { return kltest::size_of(partial) > 0; });
        kltest::kill_child(pid);
        ASSERT_TRUE(got_part) << m.Log();
        const uintmax_t kept = kltest::size_of(partial);
        ASSERT_LT(kept, size);

        engine_test::PublishedFile expected = first;
        if (row.republished) {
            expected = engine_test::PublishedFile("tool.bin", kltest::payload(size, 2));
            expected.version = "2.0";
            Publish(site.www / "updates", url, {expected}, 0);
            fs::last_write_time(served, published_at);
        }
        fs::remove(site.www / "slow");

        EXPECT_EQ(m.Run(args), 0) << m.Log();
        EXPECT_TRUE(kltest::read_file(m.product / "tool.bin") == expected.content) << m.Log();
        EXPECT_FALSE(fs::exists(m.Pieces())) << "nothing is kept after a success";
        const std::string rest = "\" 206 " + std::to_string(size - kept);
        EXPECT_EQ(kltest::read_file(access_log).find(rest) != std::string::npos, !row.republished)
            << kltest::read_file(access_log);
        if (row.proxy) {
            EXPECT_GE(proxy.requests_seen(), 2) << proxy.log();
        }
    }
}

// Every refusal ends the run before anything is downloaded from the server
// in question: a failure status, one log line that says why, and the
// product folder as it was.
TEST(ClientTls, UnverifiedServersAndPlainAddressesAreRefused) {
    if (!HaveServers()) GTEST_SKIP() << "nginx or openssl is not available";
    using Kind = kltest::TestAuthority::Kind;
    kltest::TestAuthority authority;
    kltest::TestAuthority stranger; // nobody trusts it
    ASSERT_TRUE(authority.ok()) << authority.log();
    ASSERT_TRUE(stranger.ok()) << stranger.log();
    enum class Fault { None, PlainProductLink, RedirectToPlain };
    struct Row {
        const char* what;
        kltest::TestAuthority* signer;
        Kind kind;
        const char* name;
        Fault fault;
        int status;
        const char* logged;
    } rows[] = {
        {"unknown authority", &stranger, Kind::Valid, "127.0.0.1", Fault::None, 256 + klc::ERR_BAD_SERVER,
         "... the secure connection to 127.0.0.1 is refused: SSL certificate problem: unable to get local "
         "issuer certificate"},
        {"expired", &authority, Kind::Expired, "127.0.0.1", Fault::None, 256 + klc::ERR_BAD_SERVER,
         "... the secure connection to 127.0.0.1 is refused: SSL certificate problem: certificate has "
         "expired"},
        {"another name", &authority, Kind::Valid, "updates.example.com", Fault::None,
         256 + klc::ERR_BAD_SERVER,
         "... the secure connection to 127.0.0.1 is refused: SSL: no alternative certificate subject name "
         "matches target host name '127.0.0.1'"},
        {"self-signed", &authority, Kind::SelfSigned, "127.0.0.1", Fault::None, 256 + klc::ERR_BAD_SERVER,
         "... the secure connection to 127.0.0.1 is refused: SSL certificate problem: self-signed "
         "certificate"},
        {"product link to http", &authority, Kind::Valid, "127.0.0.1", Fault::PlainProductLink,
         256 + klc::ERR_BAD_URL,
         "/updates/editor.inf is refused: a document read over https names only https locations."},
        {"redirect to http", &authority, Kind::Valid, "127.0.0.1", Fault::RedirectToPlain,
         256 + klc::ERR_LOAD,
         "/updates/editor.inf is refused: redirected to the plain address http://127.0.0.1:1/updates/"
         "editor.inf, which is not followed"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string redirect =
            row.fault == Fault::RedirectToPlain
                ? "location = /updates/editor.inf { return 302 http://127.0.0.1:1/updates/editor.inf; }"
                : "";
        SecureSite site(*row.signer, row.kind, row.name, redirect);
        ASSERT_TRUE(site.nginx.start()) << site.nginx.log();
        Publish(site.www / "updates", site.nginx.url("/updates"), Release(1));
        kltest::NginxServer plain(site.www.str());
        if (row.fault == Fault::PlainProductLink) {
            // The same files are reachable over plain HTTP: only the refusal
            // keeps them out.
            const fs::path catalogue = site.www / "updates" / "Products.INF";
            std::string text = kltest::read_file(catalogue);
            const std::string secure = "File=" + site.nginx.url("/updates");
            ASSERT_TRUE(plain.start()) << plain.log();
            ASSERT_NE(text.find(secure), std::string::npos) << text;
            text.replace(text.find(secure), secure.size(), "File=" + plain.url("/updates"));
            kltest::write_file(catalogue, text);
        }

        Machine m(kltest::machine_root() / ("m" + std::to_string(index++)));
        m.trust = "SSL_CERT_FILE=" + authority.root_certificate();
        kltest::write_file(m.product / "tool.bin", "old");
        EXPECT_EQ(m.Run("AUTO LOG=3 INFFILE=" + site.Catalogue()), row.status) << m.Log();
        const std::string log = m.Log();
        EXPECT_EQ(kltest::count_of(log, row.logged), 1u) << log;
        EXPECT_EQ(m.Installed(), std::vector<std::string>{"tool.bin"});
        EXPECT_TRUE(kltest::read_file(m.product / "tool.bin") == "old");
        EXPECT_FALSE(fs::exists(m.Pieces()));
    }
}

} // namespace
