// The whole road of an update against a real web server on loopback: the
// catalogue, the product INF, the pieces, installation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <zip.h>

#include "client/engine/catalogue_load.h"
#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "common/password.h"
#include "common/sha256.h"
#include "engine_fixture.h"
#include "engine_publish.h"
#include "platform/config/ini.h"
#include "platform/sys/files.h"
#include "platform/sys/process.h"
#include "support/child_program.h"
#include "support/object_server.h"
#include "support/servers.h"

namespace {

namespace fs = std::filesystem;
using engine_test::Machine;
using engine_test::Publication;
using engine_test::PublishedFile;

// Tests publish under root/updates, and Updates() gives that folder's URL, so the web location
// written into the INFs and the folder nginx serves are the same place.
struct Server : engine_test::WebServer {
    std::string Updates() const { return nginx->url("/updates"); }
};

// Answers "the file is in use" as a test tells it to; every other question
// gets the unattended answer.
struct Host : klc::IClientHost {
    // Starts at IN_USE_SKIP; a test that wants the file left for the next start sets
    // IN_USE_COPY_ON_RESTART before installing.
    int32_t in_use_answer = klc::IN_USE_SKIP;
    int32_t AskFileInUse(const std::string&) override { return in_use_answer; }
};

// One machine, host and catalogue, made fresh for each test or case so no run sees another's
// folders. LoadCatalogue must run before Install, which installs from what the load filled into
// cat.
struct Loaded {
    Machine m;
    Host host;
    klc::CCatalogue cat;

    int32_t LoadCatalogue(const std::string& url) {
        // The catalogue's own URL is set as the current server before loading, and PROXY_DIRECT
        // sends the request straight to the loopback server. The failure is also kept in
        // cat.result: the size test gets 1 here and ERR_LOAD there.
        m.ctx.current_server.url = url;
        klc::CTransferSettings settings;
        settings.proxy_mode = klc::PROXY_DIRECT;
        return klc::LoadCatalogue(m.ctx, host, cat, settings, klc::CRequestInfo{});
    }
    int32_t Install(klc::CUpdateInstaller& installer) {
        // Every update that has something to install on this machine is selected, so the install
        // covers the whole catalogue. LoadUpdates' return and installer.PageResult() are separate
        // codes, and the tests check both.
        for (auto& p : cat.products)
            for (auto& u : p.updates)
                u.selected = u.HasFilesToInstall(m.ctx);
        klc::CTransferSettings settings;
        settings.proxy_mode = klc::PROXY_DIRECT;
        return installer.LoadUpdates(cat, settings, klc::CRequestInfo{});
    }
};

TEST(EngineHttp, CatalogueToInstalledFilesOverHttp) {
    Server server;
    if (!server.Start()) GTEST_SKIP() << "nginx is not available";
    // Three files that take three paths through the client: a plain copy, a large file cut into
    // 8192-byte pieces, and one both encrypted and compressed. The WhatsNew extra makes the
    // catalogue load fetch news.txt as well.
    Publication pub;
    pub.web_location = server.Updates();
    pub.chunk_size = 8192;
    std::string big(50000, '\0');
    // Bytes 8192 apart share the low byte of i * 131 but differ by 64 in i >> 7, so no two pieces
    // are alike and a piece dropped or put out of order changes the result. For example, i = 128
    // gives 16768 ^ 1 = 16769, whose low byte 0x81 is stored.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 7));
    PublishedFile plain{"readme.txt", "over the wire\r\n"};
    PublishedFile split{"data.bin", big}; // archived, uncompressed, in pieces
    PublishedFile secret{"key.dat", "protected"};
    secret.encrypt = true;
    secret.compress = true;
    pub.files = {plain, split, secret};
    pub.common_extra = {{"WhatsNew", "news.txt"}};
    engine_test::Publish((server.root.path() / "updates").string(), pub);
    // Written beside the INF after publishing, since the WhatsNew key only names the file; the
    // catalogue load fetches it from there.
    kltest::write_file(server.root.path() / "updates" / "news.txt", "What is new");

    Loaded t;
    EXPECT_EQ(t.LoadCatalogue(server.Updates() + "/Products.INF"), 0) << t.m.log();
    ASSERT_EQ(t.cat.products.size(), 1u) << t.m.log();
    // The run's own folder, private, below the temporary folder.
    const fs::path run = t.m.ctx.RunFolder();
    EXPECT_EQ(run.parent_path(), t.m.dir / "temp");
    // Masking with perms::all drops the set-id and sticky bits, so the check is that owner read,
    // write and execute are the only permissions.
    EXPECT_EQ(fs::status(run).permissions() & fs::perms::all, fs::perms::owner_all);
    // The news file is stored as WhatsNew.txt whatever its name on the server. It lands under the
    // product and update names the published INF gives, Editor and Main Update.
    EXPECT_EQ(kltest::read_file(run / "Editor" / "Main Update" / "WhatsNew.txt"), "What is new");
    EXPECT_FALSE(fs::exists(run / "PRODUCTS.INF")); // read, then deleted

    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    EXPECT_EQ(t.Install(installer), 0);
    EXPECT_EQ(installer.PageResult(), 0) << t.m.log();
    // All three files are checked against plain's date, so this relies on every PublishedFile
    // carrying the same date by default. Installation sets each file's modification time to that
    // date.
    auto when = klc::ParseDate(plain.date, true);
    for (const auto& [name, content] : {std::pair<std::string, std::string>{"readme.txt", plain.content},
                                        {"data.bin", big},
                                        {"key.dat", "protected"}}) {
        EXPECT_EQ(kltest::read_file(t.m.dir / "product" / name), content) << name;
        EXPECT_EQ(plat::file_modified(t.m.path("product/" + name))->ticks, when->ticks) << name;
    }
    std::string log = t.m.log();
    // These lines show that the product INF and the block files were fetched during this run.
    EXPECT_NE(log.find("Loading PRODUCT file "), std::string::npos);
    EXPECT_NE(log.find("Loading block file "), std::string::npos);
}

TEST(EngineHttp, MissingFilesAndHostileArchivesChangeNothing) {
    Server server;
    if (!server.Start()) GTEST_SKIP() << "nginx is not available";

    // One server folder whose piece is missing (404), one whose piece is not
    // the file its INF describes (the same size, another checksum), one whose
    // archive holds an entry that climbs out of the folder it is unpacked into.
    Publication missing;
    missing.web_location = server.nginx->url("/missing");
    missing.files = {PublishedFile{"gone.txt", "x"}};
    engine_test::Publish((server.root.path() / "missing").string(), missing);
    // Deleting the only piece makes nginx answer 404 for it.
    fs::remove(server.root.path() / "missing" / "_0001.KL_");
    Publication changed;
    changed.web_location = server.nginx->url("/changed");
    changed.files = {PublishedFile{"gone.txt", "x"}};
    engine_test::Publish((server.root.path() / "changed").string(), changed);
    // One byte, like the published "x", so the size still matches and only the checksum tells them
    // apart.
    kltest::write_file(server.root.path() / "changed" / "_0001.KL_", "y");

    // A compressed file published, then its archive replaced by one whose
    // only entry has this name and protection.
    auto publish_archive = [&](const std::string& folder, const char* entry, zip_uint16_t protection) {
        const std::string dir = (server.root.path() / folder).string();
        Publication publication;
        publication.web_location = server.nginx->url("/" + folder);
        PublishedFile evil{"evil.txt", "x"};
        evil.compress = true;
        publication.files = {evil};
        engine_test::Publish(dir, publication);
        const std::string archive = dir + "/_0001.ZIP";
        fs::remove(archive);
        int err = 0;
        zip_t* z = zip_open(archive.c_str(), ZIP_CREATE, &err);
        ASSERT_NE(z, nullptr);
        // Static, because zip_source_buffer with freep 0 keeps a pointer rather than a copy, and
        // libzip reads the bytes only at zip_close. The length leaves out the terminating NUL.
        static const char payload[] = "escaped";
        zip_source_t* src = zip_source_buffer(z, payload, sizeof payload - 1, 0);
        const zip_int64_t index = zip_file_add(z, entry, src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        // The entry is protected only when a method is asked for, with EncodePassword of the
        // piece's name as the password.
        if (protection != ZIP_EM_NONE)
            ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), protection,
                                              kl::EncodePassword("_0001").c_str()),
                      0);
        ASSERT_EQ(zip_close(z), 0);
        plat::IniDocument inf;
        ASSERT_EQ(plat::IniDocument::load(dir + "/editor.inf", inf), plat::SysError::Success);
        // The INF's size and SHA-256 are rewritten for the new archive, so the download checks
        // pass and any refusal comes after the archive has arrived.
        inf.set("File1", "SourceSize1", std::to_string(fs::file_size(archive)));
        inf.set("File1", "SourceSHA2561", kl::Sha256OfFile(archive).value_or(""));
        inf.save(dir + "/editor.inf");
    };
    publish_archive("hostile", "../../../escaped.txt", ZIP_EM_NONE);
    // The password is right, but the protection is not the designer's.
    publish_archive("foreign", "evil.txt", ZIP_EM_TRAD_PKWARE);

    // The page result each broken folder must end with. The missing and changed pieces fail while
    // loading, and the two archives fail after being downloaded intact.
    struct Case {
        const char* folder;
        int32_t code;
    } cases[] = {{"missing", klc::ERR_LOAD},
                 {"changed", klc::ERR_LOAD},
                 {"hostile", klc::ERR_NO_ZIP_LIBRARY},
                 {"foreign", klc::ERR_NO_ZIP_LIBRARY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        Loaded t;
        // The user's own gone.txt exists before each run, so the checks below show that the failed
        // update did not overwrite it.
        kltest::write_file(t.m.dir / "product" / "gone.txt", "mine");
        ASSERT_EQ(t.LoadCatalogue(server.nginx->url(std::string("/") + c.folder + "/Products.INF")), 0)
            << t.m.log();
        klc::CUpdateInstaller installer(t.m.ctx, t.host);
        t.Install(installer);
        EXPECT_EQ(installer.PageResult(), c.code) << t.m.log();
        EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "gone.txt"), "mine");
        EXPECT_FALSE(fs::exists(t.m.path("product/evil.txt")));
        // An entry named ../../../escaped.txt would land above the unpack folder, so the whole
        // machine tree and the top of the system temp folder are both searched for it.
        for (const auto& e : fs::recursive_directory_iterator(t.m.dir.path()))
            EXPECT_NE(e.path().filename(), "escaped.txt") << e.path();
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            EXPECT_NE(e.path().filename(), "escaped.txt") << e.path();
        // The log keeps the text on one line: what comes before its break.
        const std::string text = klc::ErrorText(c.code);
        // If the text has no " \n", find gives npos and substr keeps the whole text. With one,
        // only what precedes it is sought, so "A \nB" is sought as "A".
        EXPECT_NE(t.m.log().find(text.substr(0, text.find(" \n"))), std::string::npos) << t.m.log();
        if (c.folder == std::string("changed")) {
            EXPECT_NE(t.m.log().find("... gone.txt changed on the server during the download: "),
                      std::string::npos)
                << t.m.log();
            // A single block-file line shows that, after the checksum mismatch, the client did not
            // download the whole file a second time.
            EXPECT_EQ(kltest::count_of(t.m.log(), "Loading block file "), 1u)
                << "a whole file is not loaded again";
        }
        if (c.folder == std::string("foreign")) {
            EXPECT_NE(t.m.log().find("protected by a method other than AES"), std::string::npos) << t.m.log();
        }
    }
}

// A catalogue whose server gives it a size no file can have is not loaded,
// and the log names the size.
TEST(EngineHttp, ASizeNoFileCanHaveIsRefusedWithItsOwnLogLine) {
    kltest::TempDir served;
    kltest::write_file(served / "Products.INF", "[Common]\r\nINFVersion=3\r\n");
    kltest::ObjectServer server(served.path());
    // The announced Content-Length is 2^63, one more than the largest signed 64-bit value, so it
    // cannot be held as a signed 64-bit size.
    server.AnnounceSizes("/Products.INF", {"9223372036854775808", ""});
    Loaded t;
    // A refused catalogue gives 1 from LoadCatalogue and leaves ERR_LOAD in cat.result.
    EXPECT_EQ(t.LoadCatalogue(server.url("/Products.INF")), 1);
    EXPECT_EQ(t.cat.result, klc::ERR_LOAD);
    EXPECT_NE(t.m.log().find("/Products.INF is refused: the server's answer gives a size no file can have "
                             "(Content-Length: 9223372036854775808)."),
              std::string::npos)
        << t.m.log();
}

} // namespace

namespace {

TEST(EngineHttp, PasswordsStayOutOfTheLog) {
    Server server;
    if (!server.Start()) GTEST_SKIP() << "nginx is not available";
    Publication pub;
    pub.web_location = server.Updates();
    pub.files = {PublishedFile{"a.txt", "a"}};
    engine_test::Publish((server.root.path() / "updates").string(), pub);
    Loaded t;
    // The credentials are put on the current server. The load's result is ignored, because only
    // what the log shows matters here.
    t.m.ctx.current_server.user_name = "user";
    t.m.ctx.current_server.password = "s3cret-word";
    t.LoadCatalogue(server.Updates() + "/Products.INF");
    std::string log = t.m.log();
    EXPECT_NE(log.find("... from URL "), std::string::npos);
    // The log must name the URL it loads from but must not contain the password text.
    EXPECT_EQ(log.find("s3cret-word"), std::string::npos) << log;
}

} // namespace

namespace {

// Names of the entries of a folder, each with what it is and, for a link,
// where it points.
std::map<std::string, std::string> Entries(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        // is_symlink is asked first because is_directory follows a link, so a link to a folder
        // would otherwise read as "folder". A file's text includes its content, so comparing two
        // maps also compares bytes.
        std::string what = e.is_symlink()     ? "link to " + fs::read_symlink(e.path()).string()
                           : e.is_directory() ? "folder"
                                              : "file " + kltest::read_file(e.path());
        out[e.path().filename().string()] = what;
    }
    return out;
}

TEST(EngineHttp, AFileInUseIsBackedUpBeforeItsCopyOnRestart) {
    Server server;
    if (!server.Start()) GTEST_SKIP() << "nginx is not available";
    Publication pub;
    pub.web_location = server.Updates();
    pub.files = {PublishedFile{"held.txt", "new bytes"}};
    engine_test::Publish((server.root.path() / "updates").string(), pub);

    // Another program holds the file, either way it can.
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        Loaded t;
        // Backup mode 2 with a backup folder keeps the old file under backup/Editor/Main Update,
        // which is checked below, and the host asks for the copy to wait for the next start.
        t.m.ctx.backup_mode = 2;
        t.m.ctx.backup_folder = t.m.path("backup");
        t.host.in_use_answer = klc::IN_USE_COPY_ON_RESTART;
        const std::string target = t.m.path("product/held.txt");
        kltest::write_file(target, "old bytes");
        plat::FileLock holder;
        ASSERT_EQ(holder.lock(target, exclusive), plat::SysError::Success);

        ASSERT_EQ(t.LoadCatalogue(server.Updates() + "/Products.INF"), 0) << t.m.log();
        klc::CUpdateInstaller installer(t.m.ctx, t.host);
        EXPECT_EQ(t.Install(installer), 0);
        EXPECT_EQ(installer.PageResult(), 0) << t.m.log();
        const std::string backup = t.m.path("backup/Editor/Main Update/held.txt");
        EXPECT_EQ(kltest::read_file(backup), "old bytes");
        EXPECT_EQ(kltest::read_file(target), "old bytes");
        std::string log = t.m.log();
        // The backup line is found first, and the skip line is then searched for from that point
        // onward.
        size_t backed_up = log.find("  ... Backuped.\r\n");
        EXPECT_NE(backed_up, std::string::npos) << log;
        EXPECT_GT(log.find("  ... Skipped to reboot.\r\n", backed_up), backed_up) << log;

        // The next start, the program that runs what was left for it.
        holder.unlock();
        // It starts on this test's machine (the process map was taken when
        // an earlier test's machine was current).
        plat::Environment env = plat::Environment::process();
        env.set("KL_MACHINE_ROOT", std::getenv("KL_MACHINE_ROOT"));
        plat::StartOptions options;
        options.environment = &env;
        plat::Process runonce;
        // Waiting with no time limit means the child has finished before the target is read.
        ASSERT_EQ(runonce.start({KL_RUNONCE_PROGRAM}, options), plat::SysError::Success);
        ASSERT_EQ(runonce.wait(plat::kInfinite), plat::WaitOutcome::Exited);
        EXPECT_EQ(kltest::read_file(target), "new bytes");
        EXPECT_EQ(kltest::read_file(backup), "old bytes");
    }
}

TEST(EngineHttp, ATargetThatIsAFolderOrALinkIsRefusedAndLeftAlone) {
    Server server;
    if (!server.Start()) GTEST_SKIP() << "nginx is not available";
    Publication pub;
    pub.web_location = server.Updates();
    // first.txt comes before the refused target in the file list, so its unchanged write time
    // shows the refusal came before any file was copied.
    pub.files = {PublishedFile{"first.txt", "new first"}, PublishedFile{"target", "new target"}};
    engine_test::Publish((server.root.path() / "updates").string(), pub);

    enum Kind { FOLDER, LINK_TO_FOLDER, LINK_TO_FILE };
    for (Kind kind : {FOLDER, LINK_TO_FOLDER, LINK_TO_FILE}) {
        SCOPED_TRACE(kind);
        Loaded t;
        t.m.ctx.backup_mode = 2;
        t.m.ctx.backup_folder = t.m.path("backup");
        kltest::write_file(t.m.dir / "product" / "first.txt", "old first");
        kltest::write_file(t.m.dir / "elsewhere" / "inside.txt", "the user's");
        kltest::write_file(t.m.dir / "elsewhere.txt", "the user's file");
        const fs::path target = t.m.dir / "product" / "target";
        // The links point at the user's files outside the product folder, and those files must
        // come through unchanged.
        if (kind == FOLDER) kltest::write_file(target / "inside.txt", "the user's");
        if (kind == LINK_TO_FOLDER) fs::create_directory_symlink(t.m.dir / "elsewhere", target);
        if (kind == LINK_TO_FILE) fs::create_symlink(t.m.dir / "elsewhere.txt", target);
        // The product listing records each link's target, and the elsewhere folder is listed on
        // its own, so a write through either link would show up in one of the two listings.
        const auto product = Entries(t.m.dir / "product");
        const auto elsewhere = Entries(t.m.dir / "elsewhere");
        const auto first_time = fs::last_write_time(t.m.dir / "product" / "first.txt");

        ASSERT_EQ(t.LoadCatalogue(server.Updates() + "/Products.INF"), 0) << t.m.log();
        klc::CUpdateInstaller installer(t.m.ctx, t.host);
        t.Install(installer);
        // All three kinds end with ERR_COPY, and with backup mode 2 set, no backup folder may
        // appear.
        EXPECT_EQ(installer.PageResult(), klc::ERR_COPY) << t.m.log();
        EXPECT_EQ(Entries(t.m.dir / "product"), product);
        EXPECT_EQ(Entries(t.m.dir / "elsewhere"), elsewhere);
        EXPECT_EQ(kltest::read_file(t.m.dir / "elsewhere.txt"), "the user's file");
        EXPECT_EQ(fs::last_write_time(t.m.dir / "product" / "first.txt"), first_time); // never touched
        EXPECT_FALSE(fs::exists(t.m.dir / "backup")) << "nothing was backed up";
        if (kind == FOLDER) {
            EXPECT_EQ(Entries(target),
                      (std::map<std::string, std::string>{{"inside.txt", "file the user's"}}));
        }
    }
}

// Three updates of one product, each from its own folder: one with news, one
// with nothing for the product tree, one with an icon and news the server
// does not have.
TEST(EngineHttp, TheRunLeavesNoFolderInTheTemporaryFolder) {
    Server server;
    if (!server.Start()) GTEST_SKIP() << "nginx is not available";
    struct Part {
        const char* folder;
        const char* update;
        std::vector<std::pair<std::string, std::string>> extra;
    } parts[] = {{"u1", "First", {{"WhatsNew", "news.txt"}}},
                 {"u2", "Second", {}},
                 {"u3", "Third", {{"Icon", "icon.ico"}, {"WhatsNew", "missing.txt"}}}};
    // A catalogue written by hand: one product whose File1 to File3 keys hold the URLs of the
    // three update INFs.
    plat::IniDocument catalogue;
    catalogue.set("Common", "INFVersion", "3");
    catalogue.set("Product1", "Name", "Editor");
    int n = 0;
    for (const Part& part : parts) {
        Publication pub;
        pub.web_location = server.nginx->url(std::string("/") + part.folder);
        pub.inf_name = std::string(part.folder) + ".inf";
        pub.files = {PublishedFile{std::string(part.update) + ".txt", part.update}};
        pub.common_extra = part.extra;
        pub.common_extra.emplace_back("Update", part.update);
        const fs::path folder = server.root.path() / part.folder;
        engine_test::Publish(folder.string(), pub);
        // news.txt and icon.ico go into every folder, but only the extras an INF names are
        // fetched. u3's WhatsNew names missing.txt, which no folder has.
        kltest::write_file(folder / "news.txt", "What is new");
        kltest::write_file(folder / "icon.ico", "an icon");
        // ++n numbers the keys File1, File2 and File3 in the order of parts.
        catalogue.set("Product1", "File" + std::to_string(++n), pub.web_location + "/" + pub.inf_name);
    }
    ASSERT_EQ(catalogue.save(server.root.path() / "Products.INF"), plat::SysError::Success);

    Loaded t;
    ASSERT_EQ(t.LoadCatalogue(server.nginx->url("/Products.INF")), 0) << t.m.log();
    ASSERT_EQ(t.cat.products.size(), 1u);
    ASSERT_EQ(t.cat.products[0].updates.size(), 3u) << t.m.log();
    // Folders only where a file went: the tree page reads them.
    const fs::path temp = t.m.ctx.RunFolder();
    EXPECT_EQ(kltest::read_file(temp / "Editor" / "First" / "WhatsNew.txt"), "What is new");
    EXPECT_FALSE(fs::exists(temp / "Editor" / "Second"));
    // The icon goes to the host as soon as it arrives and is deleted then,
    // so its folder, left empty, is gone too.
    EXPECT_FALSE(fs::exists(temp / "Editor" / "Third"));

    for (auto& update : t.cat.products[0].updates)
        update.selected = update.name == "Second";
    klc::CTransferSettings settings;
    settings.proxy_mode = klc::PROXY_DIRECT;
    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    EXPECT_EQ(installer.LoadUpdates(t.cat, settings, klc::CRequestInfo{}), 0);
    EXPECT_EQ(installer.PageResult(), 0) << t.m.log();
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "Second.txt"), "Second");
    EXPECT_FALSE(fs::exists(t.m.dir / "product" / "First.txt"));
    // Only the run's own mark, which goes with its folder when the run ends.
    const std::map<std::string, std::string> mark = {{std::string(klc::kRunMarkName), "file "}};
    EXPECT_EQ(Entries(temp), mark) << t.m.log();
}

} // namespace
