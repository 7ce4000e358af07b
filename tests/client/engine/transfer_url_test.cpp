#include "client/engine/url.h"

#include <gtest/gtest.h>

namespace klc {
namespace {

TEST(CUrl, ParsesEveryPartOfAFullAddress) {
    CUrl u;
    const uint32_t found = u.Parse("http://joe:secret@www.vendor.com:8080/a/b/file.inf?x=1");
    EXPECT_EQ(found, static_cast<uint32_t>(URL_ALL));
    EXPECT_EQ(u.scheme, "http:");
    EXPECT_EQ(u.user_name, "joe");
    EXPECT_EQ(u.password, "secret");
    EXPECT_EQ(u.host, "www.vendor.com");
    EXPECT_EQ(u.port, "8080");
    EXPECT_EQ(u.path, "/a/b/");
    EXPECT_EQ(u.file_name, "file.inf");
    EXPECT_EQ(u.query, "x=1");
    EXPECT_EQ(u.Format(), "http://joe:secret@www.vendor.com:8080/a/b/file.inf?x=1");
    EXPECT_EQ(u.ObjectName(), "/a/b/file.inf");
    EXPECT_EQ(u.PortNumber(), 8080);
    EXPECT_EQ(u.SchemeCode(), SCHEME_HTTP);
}

TEST(CUrl, AppliesRelativeParts) {
    struct Case {
        const char* base;
        const char* text;
        int32_t kind;
        const char* expected;
    } cases[] = {
        {"http://h/a/", "sub", APPLY_PATH, "http://h/a/sub/"},
        {"http://h/a/", "/sub", APPLY_PATH, "http://h/sub/"},
        {"http://h/a/", "sub\\deeper", APPLY_PATH, "http://h/a/sub/deeper/"},
        {"http://h/a/x.inf", "_0001.ZIP", APPLY_FILE, "http://h/a/_0001.ZIP"},
        {"http://h/a/x.inf", "sub/p.inf", APPLY_FILE, "http://h/a/sub/p.inf"},
        // A file name with dots is a file name, never a server.
        {"http://h/a/", "setup.v2.exe", APPLY_FILE, "http://h/a/setup.v2.exe"},
        {"http://h/a/", "new.ver.2/p.inf", APPLY_FILE, "http://h/a/new.ver.2/p.inf"},
        // A new server takes its own port and credentials, not the old ones.
        {"ftp://u:p@old:2121/a/f", "http://new/b/", APPLY_SERVER, "http://new/b/"},
        {"http://h/a/", "other.host.com/dir/", APPLY_SERVER, "http://other.host.com/dir/"},
    };
    for (const Case& c : cases) {
        CUrl u;
        u.Parse(c.base);
        u.ApplyPart(c.text, c.kind);
        EXPECT_EQ(u.Format(), c.expected) << c.base << " + " << c.text;
    }
}

TEST(CUrl, FileAddressKeepsTheDrive) {
    CUrl u;
    u.Parse("file://C|/dir/f.txt");
    EXPECT_EQ(u.SchemeCode(), SCHEME_FILE);
    EXPECT_EQ(u.host, "C:");
    EXPECT_EQ(u.ObjectName(), "C:/dir/f.txt");
}

TEST(CUrl, SchemesServersAndRequests) {
    CUrl a, b;
    a.Parse("HTTP://Host.example.org:80/x/");
    b.Parse("http://host.example.org:80/y/z.inf");
    EXPECT_EQ(a.SchemeCode(), SCHEME_HTTP);
    EXPECT_TRUE(a.SameServer(b));
    b.ApplyPart("ftp://host.example.org:80/", APPLY_SERVER);
    EXPECT_FALSE(a.SameServer(b));

    for (const char* text : {"http://[::1]/a/f.inf", "http://[::1]:8080/a/f.inf"}) {
        CUrl v6;
        v6.Parse(text);
        EXPECT_EQ(v6.host, "[::1]") << text;
        EXPECT_EQ(v6.ObjectName(), "/a/f.inf") << text;
        EXPECT_EQ(v6.Format(), text);
    }

    CUrl c;
    c.Parse("gopher://h/f");
    EXPECT_EQ(c.SchemeCode(), SCHEME_UNKNOWN);
    c.SetScheme(SCHEME_FTP);
    EXPECT_EQ(c.scheme, "ftp:");

    CRequestInfo r;
    CUrl d;
    d.Parse("ftp://me:pw@127.0.0.1:2121/pub/f.bin");
    d.FillRequest(r);
    EXPECT_EQ(r.scheme, SCHEME_FTP);
    EXPECT_EQ(r.host, "127.0.0.1");
    EXPECT_EQ(r.port, 2121);
    EXPECT_EQ(r.user_name, "me");
    EXPECT_EQ(r.password, "pw");
}

// A secure address is one more scheme: its bytes survive parsing and
// formatting, names applied to it stay on it, and it is never the same server
// as a plain address of the same host and port.
TEST(CUrl, SecureAddresses) {
    CUrl u;
    u.Parse("HTTPS://joe:pw@Updates.Vendor.com:8443/a/Products.INF?v=2");
    EXPECT_EQ(u.SchemeCode(), SCHEME_HTTPS);
    EXPECT_EQ(u.Format(), "HTTPS://joe:pw@Updates.Vendor.com:8443/a/Products.INF?v=2");
    EXPECT_EQ(u.ObjectName(), "/a/Products.INF");
    u.ApplyPart("sub/p.inf", APPLY_FILE);
    EXPECT_EQ(u.Format(URL_ALL & ~URL_QUERY), "HTTPS://joe:pw@Updates.Vendor.com:8443/a/sub/p.inf");
    u.ApplyPart("mirror.vendor.com", APPLY_SERVER);
    EXPECT_EQ(u.Format(URL_ALL & ~URL_QUERY), "HTTPS://mirror.vendor.com/a/sub/p.inf");

    CUrl plain, secure;
    plain.Parse("http://h:8080/x/");
    secure.Parse("https://h:8080/y/");
    EXPECT_FALSE(plain.SameServer(secure));
    EXPECT_FALSE(secure.SameServer(plain));
    CUrl again;
    again.Parse("https://H:8080/z/f.inf");
    EXPECT_TRUE(secure.SameServer(again));

    CUrl d;
    d.Parse("https://h/f.bin");
    CRequestInfo r;
    d.FillRequest(r);
    EXPECT_EQ(r.scheme, SCHEME_HTTPS);
    EXPECT_EQ(r.port, 0) << "the scheme's default, 443";
    d.SetScheme(SCHEME_HTTPS);
    EXPECT_EQ(d.scheme, "https:");
    d.SetScheme(5);
    EXPECT_EQ(d.scheme, "");
}

TEST(CTransferSettings, ProxyListForm) {
    CTransferSettings s;
    s.http_proxy_server = "proxy";
    s.http_proxy_port = 8080;
    EXPECT_EQ(s.ProxyList(), " http=http://proxy:8080");
    s.ftp_proxy_server = "fp";
    EXPECT_EQ(s.ProxyList(), "ftp=ftp://fp http=http://proxy:8080");
}

} // namespace
} // namespace klc
