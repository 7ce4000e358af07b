// Stored settings and the server list file.
#include <gtest/gtest.h>

#include "client/ui/command_line.h"
#include "client/ui/estimate.h"
#include "client/ui/server_list.h"
#include "client/ui/settings.h"
#include "platform/config/registry.h"
#include "support/temp_dir.h"

namespace {

using klc::ClientSettings;

// Sets every field shown away from the defaults that DefaultsWhenNothingIsStored pins, so a value
// lost in a round trip shows up as a mismatch.
ClientSettings AllChanged() {
    ClientSettings s;
    s.temp_folder = "/tmp/work";
    s.log_file = "/var/log/kl.log";
    s.log_level = 3;
    s.backup_mode = 2;
    auto& c = s.connection;
    c.ftp_passive = 1;
    c.request_timeout = 30000;
    c.proxy_mode = 2;
    c.ftp_proxy_server = "ftp.proxy";
    c.http_proxy_server = "http.proxy";
    c.ftp_proxy_port = 2121;
    c.http_proxy_port = 3128;
    c.ftp_proxy_user = "fu";
    c.http_proxy_user = "hu";
    // The non-ASCII letter checks that a password text is stored and read back byte for byte as a
    // String value.
    c.ftp_proxy_password = "fp ä";
    c.http_proxy_password = "hp";
    return s;
}

TEST(ClientSettings, DefaultsWhenNothingIsStored) {
    // With nothing stored, LoadSettings must equal a default-constructed ClientSettings. The lines
    // after pin the defaults themselves, such as the temp folder kept as the unexpanded %TEMP%
    // token and a request timeout of 0, which TransferSettingsOf later turns into
    // kDefaultStallLimitMs.
    ClientSettings s = klc::LoadSettings();
    EXPECT_EQ(s, ClientSettings{});
    EXPECT_EQ(s.temp_folder, "%TEMP%");
    EXPECT_EQ(s.log_level, 2);
    EXPECT_EQ(s.connection.proxy_mode, 1);
    EXPECT_EQ(s.connection.request_timeout, 0);
}

TEST(ClientSettings, RoundTripKeepsEveryValueWithItsType) {
    ClientSettings s = AllChanged();
    ASSERT_TRUE(klc::SaveSettings(s));
    EXPECT_EQ(klc::LoadSettings(), s);

    // Texts as String values, numbers as DWord values, in their sections.
    auto& reg = plat::registry();
    // Each section is a subkey of kSettingsKey, joined with a backslash.
    const std::string general = std::string(klc::kSettingsKey) + "\\General";
    const std::string connection = std::string(klc::kSettingsKey) + "\\Connection";
    EXPECT_EQ(reg.get_string(plat::Hive::CurrentUser, general, "TempFolder", ""), "/tmp/work");
    // RequestTimeout belongs to the connection settings, yet it is read from the General section,
    // so this line pins where SaveSettings puts it.
    EXPECT_EQ(reg.get_dword(plat::Hive::CurrentUser, general, "RequestTimeout", 0), 30000u);
    // Connection keys carry a protocol prefix and a space, as in "HTTP ProxyPort". The port comes
    // back as a DWord, not as text.
    EXPECT_EQ(reg.get_dword(plat::Hive::CurrentUser, connection, "HTTP ProxyPort", 0), 3128u);
    EXPECT_EQ(reg.get_string(plat::Hive::CurrentUser, connection, "FTP ProxyPassword", ""), "fp ä");
}

TEST(ClientSettings, SavingStopsAtTheFirstFailure) {
    std::vector<std::string> written;
    // The writer takes one callback for texts and one for numbers, and both append to the same
    // list. The recorded order is therefore the order in which SaveSettings writes its keys,
    // whatever their type.
    klc::ProfileWriter writer{
        [&](std::string_view, std::string_view key, std::string_view) {
            written.emplace_back(key);
            return plat::SysError::Success;
        },
        [&](std::string_view, std::string_view key, int32_t) {
            written.emplace_back(key);
            // Only the number write of RequestTimeout fails; every other key succeeds.
            return key == "RequestTimeout" ? plat::SysError::AccessDenied : plat::SysError::Success;
        },
    };
    EXPECT_FALSE(klc::SaveSettings(AllChanged(), writer));
    // No key after RequestTimeout is written: SaveSettings returns false at the first failing
    // write. The list also shows strings and numbers interleaved in one sequence.
    EXPECT_EQ(written, (std::vector<std::string>{"TempFolder", "LogFile", "LogState", "FTP Passive",
                                                 "RequestTimeout"}));
}

TEST(ClientSettings, SwitchesOfOneRunAreNotStored) {
    ASSERT_TRUE(klc::SaveSettings(AllChanged()));
    ClientSettings stored = klc::LoadSettings();
    klc::CClientContext ctx;
    klc::ApplySettings(stored, ctx);
    // This is a copy, so the command line changes run and leaves stored.connection as it was
    // loaded.
    klc::ConnectionSettings run = stored.connection;
    klc::ParseCommandLine({"LOG=1", "TIMEOUT=5000", "LOGFILE=/x.log", "BACKUP=0"}, ctx, run);
    EXPECT_EQ(ctx.log_level, 1);
    EXPECT_EQ(run.request_timeout, 5000);
    ASSERT_TRUE(klc::SaveSettings(stored));
    // Saving the loaded values again still gives AllChanged, so none of the four switches reached
    // what is stored.
    EXPECT_EQ(klc::LoadSettings(), AllChanged());
}

TEST(ClientSettings, NoStallLimitStoredStillEndsAStalledTransfer) {
    klc::ConnectionSettings c;
    // A stored timeout of 0 means none was set, and the transfer still gets kDefaultStallLimitMs
    // rather than waiting without end.
    EXPECT_EQ(klc::TransferSettingsOf(c).timeout, klc::kDefaultStallLimitMs);
    c.request_timeout = 2000;
    c.proxy_mode = 2;
    c.http_proxy_port = 70000; // out of range: no port rather than a wrapped one
    EXPECT_EQ(klc::TransferSettingsOf(c).timeout, 2000);
    // 70000 is above 65535. Wrapping to 16 bits would give 4464, but the conversion gives 0
    // instead.
    EXPECT_EQ(klc::TransferSettingsOf(c).http_proxy_port, 0);
    c.ftp_passive = 1;
    // The stored ftp_passive value reaches the request template as its passive flag.
    EXPECT_EQ(klc::RequestTemplateOf(c).passive, 1);
}

class ServerList : public testing::Test {
  protected:
    // Writes the text to KLClient.INI in the fixture's own temporary folder and points the context
    // at that file. Each CIniFile built from m_ctx afterwards reads exactly this text.
    void Write(const std::string& text) {
        kltest::write_file(m_dir / "KLClient.INI", text);
        m_ctx.server_list_file = (m_dir / "KLClient.INI").string();
    }
    kltest::TempDir m_dir;
    klc::CClientContext m_ctx;
};

TEST_F(ServerList, ServersAndTheirAddresses) {
    // Sections are numbered from 1 while ReadServer counts from 0, and lines end in CRLF.
    Write("[Server1]\r\nName=Main\r\nPath=http://h/updates\r\nINFFile=Products.INF\r\n"
          "[Server2]\r\nName=Mirror\r\nINFFile=ftp://m/Products.INF\r\n"
          "[Server3]\r\nPath=http://x\r\nINFFile=P.INF\r\n"
          "[Server4]\r\nName=After the end\r\nINFFile=P.INF\r\n");
    klc::CIniFile ini(m_ctx);
    klc::CServerEntry e;
    // The stale user name checks that a read resets the fields the section does not set, instead
    // of keeping the caller's values.
    e.user_name = "stale";
    ASSERT_TRUE(ini.ReadServer(0, e));
    EXPECT_EQ(e.name, "Main");
    // A bare INFFile name is appended to Path with a slash. An INFFile that is already a full URL,
    // as in [Server2], becomes the url unchanged.
    EXPECT_EQ(e.url, "http://h/updates/Products.INF");
    EXPECT_EQ(e.user_name, "");
    ASSERT_TRUE(ini.ReadServer(1, e));
    EXPECT_EQ(e.url, "ftp://m/Products.INF");
    EXPECT_FALSE(ini.ReadServer(2, e)) << "a server without a name ends the list";
    // A fresh entry keeps an empty url when the read fails.
    klc::CServerEntry none;
    EXPECT_FALSE(ini.ReadServer(4, none)) << "no catalogue file named";
    EXPECT_EQ(none.url, "");
}

TEST_F(ServerList, WelcomeTextKeepsEmptyLinesAndDropsComments) {
    Write("[Information]\r\nFirst line\r\n\r\n; a comment\r\nx\r\n  Last line  \r\n\r\n\r\n[Server1]\r\n"
          "Name=A\r\n");
    // Without an argument, ReadSection reads [Information]. Blank lines inside the text are kept,
    // the comment line is dropped, "  Last line  " loses its outer spaces, blank lines after the
    // last text are dropped, and every kept line ends in CRLF.
    EXPECT_EQ(klc::CIniFile(m_ctx).ReadSection(), "First line\r\n\r\n\r\nLast line\r\n");
    // A section that is not in the file gives an empty text, not an error.
    EXPECT_EQ(klc::CIniFile(m_ctx).ReadSection("Missing"), "");
}

TEST_F(ServerList, MissingFileGivesNothing) {
    m_ctx.server_list_file = (m_dir / "none.ini").string();
    klc::CServerEntry e;
    // A missing file reads like an empty one: there is no server at index 0 and no welcome text.
    EXPECT_FALSE(klc::CIniFile(m_ctx).ReadServer(0, e));
    EXPECT_EQ(klc::CIniFile(m_ctx).ReadSection(), "");
}

} // namespace

namespace {

// Speed is in KB of 1024 bytes with two decimals, and time left is H:MM:SS. In the third row, 1024
// bytes in 500 ms is 2048 B/s, shown as 2.00; the 3072 bytes left take 1.5 s, shown as 0:00:01, so
// seconds are not rounded up. In the last row, 10240 bytes in 10 s is 1 KB/s, and the 4085760
// bytes left take 3990 s, shown as 1:06:30.
TEST(ClientEstimate, TimeLeftAndSpeed) {
    struct Row {
        int64_t received, total, elapsed_ms;
        const char* left;
        const char* speed;
    } rows[] = {
        {0, 1000, 5000, "", ""},                // nothing yet
        {1024, 4096, 0, "", ""},                // no time has passed: no division by it
        {1024, 4096, 500, "0:00:01", "2.00"},   // the first tick with bytes has figures
        {3072, 12288, 3000, "0:00:09", "1.00"}, // 9 more seconds at 1 KB/s
        {6144, 6144, 6000, "0:00:00", "1.00"},  // done
        {8192, 4096, 4000, "0:00:00", "2.00"},  // more than announced: never negative
        {10240, 10240 * 400, 10000, "1:06:30", "1.00"},
    };
    for (const Row& r : rows) {
        klc::Estimate e = klc::ComputeEstimate(r.received, r.total, r.elapsed_ms);
        // Each failure message names the row's inputs, since the whole table runs in one test.
        EXPECT_EQ(e.TimeLeftText(), r.left) << r.received << "/" << r.total << " after " << r.elapsed_ms;
        EXPECT_EQ(e.SpeedText(), r.speed) << r.received << "/" << r.total << " after " << r.elapsed_ms;
    }
}

} // namespace
