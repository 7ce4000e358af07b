// KLClient against nginx (plain and HTTPS) and vsftpd while the vendor
// republishes the update under it, and against product INFs whose checksums
// do not describe the files served: every file and piece is checked against
// the checksum its INF gives before anything of the update is installed, so
// a run never installs two releases side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/engine/errors.h"
#include "client_machine.h"
#include "common/sha256.h"
#include "engine_publish.h"
#include "platform/config/ini.h"
#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A machine trusting the authority `trust` names (none by default).
struct Machine : client_use::Machine {
    std::string trust; // "SSL_CERT_FILE=..."

    using client_use::Machine::Machine;
    std::string ExtraEnv() const override { return trust.empty() ? "" : " " + kltest::shell_quote(trust); }
};

// Release `r`: a plain file and a file archived in pieces, of the same sizes
// and under the same update-file names in every release.
std::vector<engine_test::PublishedFile> Release(uint32_t r) {
    return {engine_test::PublishedFile("plain.txt", kltest::payload(20000, r)),
            engine_test::PublishedFile("pieces.bin", kltest::payload(200000, r + 100))};
}

// Publishes the files into `folder`, larger ones in pieces of `chunk_size`;
// the update files of each file.
std::vector<std::vector<std::string>> Publish(const fs::path& folder, const std::string& url,
                                              const std::vector<engine_test::PublishedFile>& files,
                                              int64_t chunk_size = 64 * 1024) {
    engine_test::Publication pub;
    pub.web_location = url;
    pub.files = files;
    pub.chunk_size = chunk_size;
    const auto produced = engine_test::Publish(folder.string(), pub);
    // nginx and vsftpd run as other users.
    for (const auto& entry : fs::directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms(0644));
    return produced;
}

// A folder "updates" to serve, readable by the servers.
struct Site {
    kltest::TempDir www;
    Site() {
        fs::create_directories(www / "updates");
        fs::permissions(www.path(), fs::perms(0755));
        fs::permissions(www / "updates", fs::perms(0755));
    }
    fs::path Updates() const { return www / "updates"; }
};

// The vendor publishes release 3 over release 1 while a run that read
// release 1's INF is between the plain file and the file in pieces: the
// run fails naming the file, installs nothing, keeps no piece of the other
// release, and the next run installs release 3 whole. Over plain HTTP, FTP
// and HTTPS alike.
TEST(ClientChecksum, FilesRepublishedDuringTheDownloadFailTheUpdate) {
    enum class Via { Http, Ftp, Https };
    int index = 0;
    for (const Via via : {Via::Http, Via::Ftp, Via::Https}) {
        SCOPED_TRACE(index);
        if (via != Via::Ftp && !kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
        if (via == Via::Ftp && !kltest::have_program("vsftpd")) GTEST_SKIP() << "vsftpd is not available";
        if (via == Via::Https && !kltest::have_program("openssl")) GTEST_SKIP() << "openssl is not available";
        Site site;
        std::unique_ptr<kltest::FolderServer> server;
        kltest::TestAuthority authority;
        Machine m(kltest::machine_root() / ("m" + std::to_string(index++)));
        if (via == Via::Ftp) {
            server = std::make_unique<kltest::FtpServer>(site.www.str());
        } else {
            auto nginx = std::make_unique<kltest::NginxServer>(site.www.str());
            if (via == Via::Https) {
                ASSERT_TRUE(authority.ok()) << authority.log();
                const auto issued = authority.issue("127.0.0.1");
                nginx->use_tls(issued.certificate, issued.key);
                m.trust = "SSL_CERT_FILE=" + authority.root_certificate();
            }
            server = std::move(nginx);
        }
        ASSERT_TRUE(server->start()) << server->log();
        const std::string url = server->url("/updates");
        const auto pieces = Publish(site.Updates(), url, Release(1)).at(1);
        ASSERT_GE(pieces.size(), 3u);
        kltest::write_file(m.product / "plain.txt", "old plain");
        kltest::write_file(m.product / "pieces.bin", "old pieces");
        const std::string args = "AUTO LOG=3 INFFILE=" + url + "/Products.INF";

        const pid_t pid = m.Start(args, "loaded:1");
        int status = 0;
        waitpid(pid, &status, WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(status)) << m.Log();
        const auto third = Release(3);
        ASSERT_EQ(Publish(site.Updates(), url, third).at(1), pieces);
        kill(pid, SIGCONT);
        waitpid(pid, &status, 0);

        const std::string log = m.Log();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 256 + klc::ERR_LOAD) << log;
        EXPECT_EQ(kltest::count_of(log, "... pieces.bin changed on the server during the download: "), 1u)
            << log;
        EXPECT_EQ(log.find("Application was finished successfully."), std::string::npos) << log;
        EXPECT_EQ(kltest::read_file(m.product / "plain.txt"), "old plain");
        EXPECT_EQ(kltest::read_file(m.product / "pieces.bin"), "old pieces");
        EXPECT_FALSE(fs::exists(m.Pieces() / pieces[0])) << "no piece of another release is kept";

        EXPECT_EQ(m.Run(args), 0) << m.Log();
        EXPECT_TRUE(kltest::read_file(m.product / "plain.txt") == third[0].content);
        EXPECT_TRUE(kltest::read_file(m.product / "pieces.bin") == third[1].content);
    }
}

// The checksums of the INF as the client meets them: one that describes
// other bytes fails the update before anything is installed; a checksum or
// size that cannot be read refuses the whole update before anything of it is
// downloaded (a broken or tampered INF never installs in part), naming the
// file and the key; upper-case digits are a checksum like any other.
TEST(ClientChecksum, InfChecksumsDecideWhatIsInstalled) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    Site site;
    kltest::NginxServer nginx(site.www.str());
    ASSERT_TRUE(nginx.start()) << nginx.log();
    const auto files = Release(1);
    const std::string digits63 = std::string(63, 'a');
    struct Row {
        const char* what;
        const char* key;   // of pieces.bin's section
        std::string value; // empty: the right checksum in upper case
        int status;
        std::vector<std::string> logged;
        bool installed; // both files; else neither
    } rows[] = {
        {"another file's checksum",
         "SourceSHA2561",
         std::string(64, 'e'),
         256 + klc::ERR_LOAD,
         {"... pieces.bin changed on the server during the download: "},
         false},
        {"a checksum of 63 digits",
         "SourceSHA2561",
         digits63,
         256 + klc::ERR_SOURCE_INVALID,
         {"... pieces.bin: the value " + digits63 + " of SourceSHA2561 cannot be read.",
          "... update Main Update is refused: SourceSHA2561 of pieces.bin cannot be read. "},
         false},
        {"a size that does not fit",
         "SourceSize2",
         "4294967296",
         256 + klc::ERR_SOURCE_INVALID,
         {"... pieces.bin: the value 4294967296 of SourceSize2 cannot be read.",
          "... update Main Update is refused: SourceSize2 of pieces.bin cannot be read. "},
         false},
        {"upper case", "SourceSHA2561", "", 0, {}, true},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = "u" + std::to_string(index);
        fs::create_directories(site.www / folder);
        fs::permissions(site.www / folder, fs::perms(0755));
        const std::string url = nginx.url("/" + folder);
        Publish(site.www / folder, url, files);
        const fs::path inf_path = site.www / folder / "editor.inf";
        plat::IniDocument inf;
        ASSERT_EQ(plat::IniDocument::load(inf_path, inf), plat::SysError::Success);
        ASSERT_TRUE(inf.get("File2", row.key)) << "pieces.bin is in File2";
        std::string value = row.value;
        if (value.empty()) {
            value = kl::Sha256OfFile((site.www / folder / "_0002.ZIP").string()).value_or("");
            std::transform(value.begin(), value.end(), value.begin(), ::toupper);
        }
        inf.set("File2", row.key, value);
        ASSERT_EQ(inf.save(inf_path), plat::SysError::Success);
        fs::permissions(inf_path, fs::perms(0644));

        Machine m(kltest::machine_root() / ("m" + std::to_string(index++)));
        kltest::write_file(m.product / "plain.txt", "old plain");
        kltest::write_file(m.product / "pieces.bin", "old pieces");
        EXPECT_EQ(m.Run("AUTO LOG=3 INFFILE=" + url + "/Products.INF"), row.status) << m.Log();
        const std::string log = m.Log();
        for (const std::string& line : row.logged)
            EXPECT_EQ(kltest::count_of(log, line), 1u) << line << "\n" << log;
        if (row.status == 256 + klc::ERR_SOURCE_INVALID) {
            EXPECT_EQ(kltest::count_of(log, "Loading update file "), 0u) << "nothing is downloaded\n" << log;
        }
        EXPECT_TRUE(kltest::read_file(m.product / "plain.txt") ==
                    (row.installed ? files[0].content : "old plain"));
        EXPECT_TRUE(kltest::read_file(m.product / "pieces.bin") ==
                    (row.installed ? files[1].content : "old pieces"));
        if (!row.installed) {
            std::vector<std::string> product_files;
            for (const auto& entry : fs::directory_iterator(m.product))
                if (entry.path().filename() != "KLClient.LOG")
                    product_files.push_back(entry.path().filename().string());
            std::sort(product_files.begin(), product_files.end());
            EXPECT_EQ(product_files, (std::vector<std::string>{"pieces.bin", "plain.txt"}))
                << "nothing is backed up";
        }
    }
}

// A run killed while a piece comes in leaves part of it, and the pieces
// before it whole; the next run continues the part, proves the whole ones
// and checks every piece, the kept bytes too. Kept bytes damaged meanwhile
// (the machine's own disk, not the server) fail the check: every piece of
// the file is loaded once more from its first byte in that same run, the
// log blames the kept copy, and the update installs as published.
TEST(ClientChecksum, KeptBytesAreCheckedWithTheRestOfThePiece) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    struct Row {
        const char* what;
        int64_t chunk_size; // 0: one piece, partly kept; else a whole piece kept before the part
        bool damaged;       // a byte of every kept piece is changed on the client's disk
    } rows[] = {
        {"one piece, intact", 0, false},
        {"one piece, damaged", 0, true},
        {"a whole piece and a part, both damaged", 600 * 1024, true},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        kltest::TempDir logs;
        const fs::path access_log = logs / "access.log";
        kltest::NginxServer nginx(site.www.str(),
                                  "access_log " + access_log.string() +
                                      "; if (-f $document_root/slow) { set $limit_rate 256k; }");
        kltest::write_file(site.www / "slow", "");
        ASSERT_TRUE(nginx.start()) << nginx.log();
        const std::string url = nginx.url("/updates");
        // The client writes in blocks of 256 KiB: a piece is seen in part
        // only when it is larger.
        const engine_test::PublishedFile tool("tool.bin", kltest::payload(1400000, 1));
        const std::vector<std::string> pieces = Publish(site.Updates(), url, {tool}, row.chunk_size).at(0);
        const size_t part = row.chunk_size ? 1 : 0; // the piece the kill cuts
        ASSERT_GT(pieces.size(), part);
        Machine m(kltest::machine_root() / ("m" + std::to_string(index++)));
        const std::string args = "AUTO LOG=3 INFFILE=" + url + "/Products.INF";

        const pid_t pid = m.Start(args);
        const fs::path partial = m.Pieces() / pieces[part];
        const bool got_part = kltest::wait_until([&] { return kltest::size_of(partial) > 0; });
        kltest::kill_child(pid);
        ASSERT_TRUE(got_part) << m.Log();
        const uintmax_t kept = kltest::size_of(partial);
        ASSERT_LT(kept, fs::file_size(site.Updates() / pieces[part]));
        for (size_t k = 0; k <= part; ++k) {
            if (k < part) {
                ASSERT_EQ(kltest::size_of(m.Pieces() / pieces[k]), fs::file_size(site.Updates() / pieces[k]));
            }
            if (!row.damaged) continue;
            std::string bytes = kltest::read_file(m.Pieces() / pieces[k]);
            bytes[1000] ^= 0x55;
            kltest::write_file(m.Pieces() / pieces[k], bytes);
        }
        fs::remove(site.www / "slow");
        const std::string before = m.Log();
        const std::string served_before = kltest::read_file(access_log);

        EXPECT_EQ(m.Run(args), 0) << m.Log();
        EXPECT_TRUE(kltest::read_file(m.product / "tool.bin") == tool.content);
        const std::string log = m.Log().substr(before.size());
        EXPECT_EQ(kltest::count_of(log, "... tool.bin: the copy kept from an earlier run is damaged: " +
                                            (m.Pieces() / pieces[0]).string() +
                                            " does not match its checksum; it is loaded again."),
                  row.damaged ? 1u : 0u)
            << log;
        EXPECT_EQ(kltest::count_of(log, "changed on the server"), 0u) << log;
        EXPECT_EQ(kltest::count_of(log, "does not match its description"), 0u) << log;
        const std::string served = kltest::read_file(access_log).substr(served_before.size());
        const std::string size = std::to_string(fs::file_size(site.Updates() / pieces[part]));
        const std::string rest = std::to_string(fs::file_size(site.Updates() / pieces[part]) - kept);
        const std::string asked = pieces[part] + " HTTP/1.1\" ";
        // A part is continued, not loaded whole, unless a damaged piece
        // before it sent the file back to its start first.
        const bool continued = part == 0;
        EXPECT_EQ(kltest::count_of(served, asked + "206 " + rest + " "), continued ? 1u : 0u) << served;
        EXPECT_EQ(kltest::count_of(served, asked + "200 " + size + " "), row.damaged ? 1u : 0u) << served;
    }
}

} // namespace
