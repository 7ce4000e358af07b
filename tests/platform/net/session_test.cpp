/*
 * Runs plat::net::Session against local servers from the test support code, an nginx for HTTP and
 * HTTPS and an FTP server, each serving a temporary folder. It checks how make_url escapes paths,
 * that whole and resumed downloads report size, offset and modification time, that HTTPS verifies
 * against the authorities SSL_CERT_FILE names and follows no redirect, and that running out of
 * file descriptors is reported as such. Each download hands its data to a Collect sink, which
 * keeps the Response given to begin and appends every block given to write.
 */
#include "platform/net/session.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "support/servers.h"
#include "support/temp_dir.h"

namespace plat::net {
namespace {

struct Collect : Sink {
    Response response;
    std::string bytes;
    bool begin(const Response& r) override {
        response = r;
        return true;
    }
    bool write(const char* data, size_t size) override {
        bytes.append(data, size);
        return true;
    }
};

TEST(Session, AddressesEscapeWhatAUrlCannotHold) {
    Endpoint ep;
    ep.host = "127.0.0.1";
    ep.port = 8080;
    // Space, '#' and '%' become %20, %23 and %25 while '/' stays; a raw '#' would start a fragment
    // and a raw '%' a false escape.
    EXPECT_EQ(Session::make_url(ep, "/dir/my file #2 100%.bin"),
              "http://127.0.0.1:8080/dir/my%20file%20%232%20100%25.bin");
    // Non-ASCII is escaped byte by byte of its UTF-8 form, in upper-case hex.
    EXPECT_EQ(Session::make_url(ep, "/caf\xC3\xA9.txt"), "http://127.0.0.1:8080/caf%C3%A9.txt");
    ep.scheme = Scheme::Ftp;
    ep.host = "::1";
    ep.port = 0;
    // An IPv6 host is bracketed, port 0 leaves the port out, and a path without a leading slash
    // gets one.
    EXPECT_EQ(Session::make_url(ep, "pub/a"), "ftp://[::1]/pub/a");
}

// Names with blanks and other escaped characters reach the file, and a
// resumed request says where its bytes start and how long the whole is.
TEST(Session, GetsFilesByTheirPlainNames) {
    kltest::TempDir served;
    // Opens the temporary folder to reading and searching by other accounts, so a server running
    // under another one can reach the file.
    chmod(served.str().c_str(), 0755);
    const std::string body = kltest::payload(20000);
    kltest::write_file(served / "my file #2 100%.bin", body);
    // Sets the access and modification times to the value remote_time is checked against.
    utimbuf times{993218700, 993218700};
    utime((served / "my file #2 100%.bin").c_str(), &times);
    kltest::NginxServer nginx(served.str());
    kltest::FtpServer ftp(served.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();
    ASSERT_TRUE(ftp.start()) << ftp.log();

    SessionOptions options;
    options.proxy_mode = ProxyMode::Direct;
    Session session(options);
    for (Scheme scheme : {Scheme::Http, Scheme::Ftp}) {
        Endpoint ep;
        ep.scheme = scheme;
        ep.host = "127.0.0.1";
        ep.port = scheme == Scheme::Http ? nginx.port() : ftp.port();
        Collect whole;
        const Result r = session.get(ep, "/my file #2 100%.bin", 0, whole);
        ASSERT_EQ(r.status, Status::Ok) << r.message;
        EXPECT_EQ(whole.bytes, body);
        EXPECT_EQ(whole.response.total_size, 20000);
        EXPECT_EQ(whole.response.remote_time, 993218700);

        Collect rest;
        // Offset 15000 asks for the last 5000 of 20000 bytes; the response still gives the whole
        // length, and start_offset tells where the bytes begin.
        ASSERT_EQ(session.get(ep, "/my file #2 100%.bin", 15000, rest).status, Status::Ok);
        EXPECT_EQ(rest.bytes, body.substr(15000));
        EXPECT_EQ(rest.response.start_offset, 15000);
        EXPECT_EQ(rest.response.total_size, 20000);
    }
}

// Over HTTPS the server is verified against the authorities SSL_CERT_FILE
// names; a redirect is never followed, and one that leaves HTTPS says so.
TEST(Session, SecureServersAreVerifiedAndNeverLeftForAPlainAddress) {
    if (!kltest::have_program("nginx") || !kltest::have_program("openssl")) GTEST_SKIP();
    kltest::TestAuthority authority;
    ASSERT_TRUE(authority.ok()) << authority.log();
    kltest::TempDir served;
    chmod(served.str().c_str(), 0755);
    const std::string body = kltest::payload(20000);
    kltest::write_file(served / "f.bin", body);
    // Three redirects: to an absolute plain http address, to a relative path on the same server,
    // and to an address whose scheme is written HTTPS in capitals. Only the first leaves HTTPS and
    // is a Downgrade; the others fail to open since no redirect is followed, and the capitalised
    // scheme is not taken for a plain one.
    kltest::NginxServer nginx(served.str(), "location = /plain { return 302 http://127.0.0.1:1/f.bin; } "
                                            "location = /moved { return 302 /f.bin; } "
                                            "location = /up { return 302 HTTPS://127.0.0.1:1/f.bin; }");
    const auto issued = authority.issue("127.0.0.1");
    nginx.use_tls(issued.certificate, issued.key);
    ASSERT_TRUE(nginx.start()) << nginx.log();
    Endpoint ep;
    ep.scheme = Scheme::Https;
    ep.host = "127.0.0.1";
    ep.port = nginx.port();
    EXPECT_EQ(Session::make_url(ep, "/f.bin"), nginx.url("/f.bin"));
    SessionOptions options;
    options.proxy_mode = ProxyMode::Direct;

    {
        // Made before SSL_CERT_FILE is set, this session does not know the test authority, so get
        // and a bare connect both fail verification and no byte reaches the sink.
        Session untrusting(options);
        Collect got;
        const Result r = untrusting.get(ep, "/f.bin", 0, got);
        EXPECT_EQ(r.status, Status::TlsFailed) << r.message;
        EXPECT_NE(r.message.find("unable to get local issuer certificate"), std::string::npos) << r.message;
        EXPECT_EQ(got.bytes, "");
        EXPECT_EQ(untrusting.connect(ep).status, Status::TlsFailed);
    }

    // The trusting session is constructed only after the variable names the test root certificate.
    setenv("SSL_CERT_FILE", authority.root_certificate().c_str(), 1);
    Session session(options);
    EXPECT_EQ(session.connect(ep).status, Status::Ok);
    Collect rest;
    const Result r = session.get(ep, "/f.bin", 15000, rest);
    EXPECT_EQ(r.status, Status::Ok) << r.message;
    EXPECT_EQ(rest.bytes, body.substr(15000));

    struct {
        const char* path;
        Status status;
    } redirects[] = {
        {"/plain", Status::Downgrade}, {"/moved", Status::OpenFailed}, {"/up", Status::OpenFailed}};
    for (const auto& c : redirects) {
        Collect got;
        const Result redirected = session.get(ep, c.path, 0, got);
        EXPECT_EQ(redirected.status, c.status) << c.path << ": " << redirected.message;
        EXPECT_EQ(got.bytes, "") << c.path;
    }
    Collect got;
    EXPECT_EQ(session.get(ep, "/plain", 0, got).message,
              "redirected to the plain address http://127.0.0.1:1/f.bin, which is not followed");
    unsetenv("SSL_CERT_FILE");
}

// A connection the machine has no descriptor for is told as that, with the
// limit the user can raise, never as a server that cannot be reached.
TEST(Session, ASocketTheMachineCannotGiveIsToldAsThat) {
    kltest::TempDir served;
    chmod(served.str().c_str(), 0755);
    kltest::write_file(served / "f.bin", "bytes");
    kltest::NginxServer nginx(served.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();
    SessionOptions options;
    options.proxy_mode = ProxyMode::Direct;
    Endpoint ep;
    ep.host = "127.0.0.1";
    ep.port = nginx.port();
    Collect first;
    // A throwaway session first proves the server answers, so the later failure can come only from
    // the descriptor limit.
    ASSERT_EQ(Session(options).get(ep, "/f.bin", 0, first).status, Status::Ok);

    Session session(options); // a new one, without a connection to reuse
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlimit before = files;
    // The lowest free descriptor is the first the next open would take.
    const int spare = dup(0);
    ASSERT_GE(spare, 0);
    close(spare);
    // That number as the soft limit leaves no descriptor the next socket could get: with 0 to 6 in
    // use, spare is 7 and a limit of 7 allows only 0 to 6.
    files.rlim_cur = static_cast<rlim_t>(spare);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    Collect none;
    const Result r = session.get(ep, "/f.bin", 0, none);
    // The limit goes back before any check of the result, so a failing assertion does not leave
    // the process short of descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);

    EXPECT_EQ(r.status, Status::NoResources) << r.message;
    EXPECT_EQ(r.message, "Too many files are open: the system's limit of open files is reached (" +
                             std::to_string(spare) + " for this program)");
    EXPECT_EQ(none.bytes, "");
    Collect again;
    // Once the limit is restored the same session downloads normally, so the failure leaves it
    // usable.
    EXPECT_EQ(session.get(ep, "/f.bin", 0, again).status, Status::Ok);
    EXPECT_EQ(again.bytes, "bytes");
}

} // namespace
} // namespace plat::net
