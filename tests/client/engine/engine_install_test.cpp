#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "client/engine/page_transfer.h"
#include "engine_fixture.h"
#include "engine_publish.h"
#include "platform/config/ini.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"
#include "support/servers.h"

namespace {

namespace fs = std::filesystem;
using engine_test::Machine;
using engine_test::Publication;
using engine_test::PublishedFile;

// Answers the installer's questions as a test tells it to.
struct Host : klc::IClientHost {
    // Every question is kept in the order asked, so tests can count and read them; each question
    // gets in_use_answer.
    int32_t in_use_answer = klc::IN_USE_SKIP;
    std::vector<std::string> questions;
    int32_t AskFileInUse(const std::string& q) override {
        questions.push_back(q);
        return in_use_answer;
    }
};

// Every file below a folder with its bytes and time.
std::map<std::string, std::pair<std::string, uint64_t>> Snapshot(const std::string& folder) {
    // Only regular files are recorded, keyed by their path relative to the folder, with content
    // and modification ticks. Folders and links are skipped, and a folder that does not exist
    // gives an empty map, so a product folder that was never made compares equal to an empty one.
    std::map<std::string, std::pair<std::string, uint64_t>> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        out[fs::relative(e.path(), folder).string()] = {kltest::read_file(e.path()),
                                                        plat::file_modified(e.path().string())->ticks};
    }
    return out;
}

// Reads a registry text value through the context's static reader; the tests use it for the
// RunOnce entry, which reads empty once nothing waits.
std::string CClientContextText(const char* path) {
    return klc::CClientContext::ReadRegistryText(path);
}

struct Installed {
    Machine m;
    Host host;
    klc::CCatalogue cat;

    // Publishes into "server" and reads it back through the file scheme.
    void Read(Publication pub) {
        pub.web_location = "file://" + m.path("server");
        engine_test::Publish(m.path("server"), pub);
        engine_test::ReadPublished(m.ctx, cat, m.path("server"), pub.web_location + "/Products.INF");
    }
    int32_t Run(klc::CUpdateInstaller& installer) {
        // Default transfer settings, since the file scheme needs no proxy; whatever Read put into
        // cat is installed.
        return installer.LoadUpdates(cat, klc::CTransferSettings{}, klc::CRequestInfo{});
    }
    // The product's "busy.txt" holds "old" and another program holds it open
    // until the lock returned goes; `pub` is read, and the question about
    // the file in use is answered with a copy at the next start.
    std::unique_ptr<plat::FileLock> ReadWithBusyFile(Publication pub) {
        kltest::write_file(m.dir / "product" / "busy.txt", "old");
        auto lock = std::make_unique<plat::FileLock>();
        EXPECT_EQ(lock->lock(m.path("product/busy.txt")), plat::SysError::Success);
        Read(std::move(pub));
        host.in_use_answer = klc::IN_USE_COPY_ON_RESTART;
        return lock;
    }
};

TEST(EngineInstall, FilesArriveByteForByteWithTheirDates) {
    Installed t;
    Publication pub;
    // Pieces of 4096 bytes. big reads "0,7919,15838," and so on for 3000 numbers, so even
    // compressed it is expected to need at least two pieces, which the ASSERT_GE below checks
    // before anything is installed.
    pub.chunk_size = 4096;
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += std::to_string(i * 7919) + ",";
    PublishedFile plain{"readme.txt", "plain text\r\n"};
    PublishedFile packed{"tool.bin", big};
    packed.compress = true; // compressed and, being large, split
    PublishedFile secret{"key.dat", "protected bytes"};
    secret.encrypt = true;
    // The backslash path in the INF becomes the subfolder product/keys on this machine.
    secret.destination = "%PRODUCT%\\keys";
    pub.files = {plain, packed, secret};
    // Hive, key path and value name come before the comma, the data after it: this sets Installed
    // to "yes" under Software\Vendor\Editor of the current user, which is checked after the run.
    pub.common_extra = {{"OnSuccess", "HKCU/Software/Vendor/Editor/Installed,yes"}};
    t.Read(pub);
    ASSERT_EQ(t.cat.products.size(), 1u);
    ASSERT_GE(t.cat.products[0].updates[0].files[1].pieces.size(), 2u);

    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    EXPECT_EQ(t.Run(installer), 0);
    EXPECT_EQ(installer.PageResult(), 0) << t.m.log();

    // Every published file carries this date, and each installed file must have it as its
    // modification time.
    auto when = klc::ParseDate("06/22/2001 14:05:00", true);
    for (const auto& [rel, content] : {std::pair<std::string, std::string>{"readme.txt", plain.content},
                                       {"tool.bin", big},
                                       {"keys/key.dat", secret.content}}) {
        std::string path = t.m.path("product/" + rel);
        EXPECT_EQ(kltest::read_file(path), content) << rel;
        EXPECT_EQ(plat::file_modified(path)->ticks, when->ticks) << rel;
    }
    EXPECT_EQ(plat::registry().get_string(plat::Hive::CurrentUser, "Software\\Vendor\\Editor", "Installed"),
              "yes");
    // A successful run removes the product's download folder under StoreFolder and marks the
    // context processed.
    EXPECT_FALSE(fs::exists(fs::path(t.m.ctx.StoreFolder()) / "Editor")) << "download folder left behind";
    EXPECT_TRUE(t.m.ctx.processed);

    std::string log = t.m.log();
    EXPECT_NE(log.find("  -> Loading UPDATE Main Update ...\r\n"), std::string::npos);
    EXPECT_NE(log.find("  ... Copied.\r\n"), std::string::npos);
    EXPECT_NE(log.find("  ... Decompressed.\r\n"), std::string::npos);
}

} // namespace

namespace {

// An update that touches the product folder in every way there is.
Publication EveryAction() {
    // keep.txt replaces an existing file and fresh.txt is new. run.sh is copied, run and waited
    // for, and it writes ran.txt beside itself. new.dll is made by renaming old.dll, so it keeps
    // old.dll's bytes, and gone.txt is removed.
    Publication pub;
    PublishedFile keep{"keep.txt", "new keep"};
    PublishedFile fresh{"fresh.txt", "brand new"};
    PublishedFile run{"run.sh", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\n"};
    run.action = klc::ACTION_COPY_RUN_WAIT;
    PublishedFile rename{"new.dll", ""};
    rename.action = klc::ACTION_RENAME;
    rename.rename_from = "old.dll";
    PublishedFile gone{"gone.txt", "x"};
    gone.action = klc::ACTION_REMOVE;
    pub.files = {keep, fresh, run, rename, gone};
    pub.common_extra = {{"OnSuccess", "HKCU/Software/Vendor/Editor/Installed,yes"}};
    return pub;
}

// Gives the three files the update changes in place known bytes and one fixed modification time,
// so a rollback that restores the bytes but not the times is caught by Snapshot.
void SeedProduct(Machine& m) {
    for (const char* name : {"keep.txt", "old.dll", "gone.txt"}) {
        kltest::write_file(m.dir / "product" / name, std::string("before ") + name);
        plat::set_file_modified(m.path("product/") + name, plat::FileTime{130000000000000000ull});
    }
}

TEST(EngineInstall, EveryActionApplied) {
    Installed t;
    SeedProduct(t.m);
    t.Read(EveryAction());
    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    EXPECT_EQ(t.Run(installer), 0);
    EXPECT_EQ(installer.PageResult(), 0) << t.m.log();
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "keep.txt"), "new keep");
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "fresh.txt"), "brand new");
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "ran.txt"), "ran\n");
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "new.dll"), "before old.dll");
    EXPECT_FALSE(fs::exists(t.m.dir / "product" / "old.dll"));
    EXPECT_FALSE(fs::exists(t.m.dir / "product" / "gone.txt"));
}

TEST(EngineInstall, AFailureAtEveryStepRollsBackEveryTouchedFile) {
    // Each case makes one step fail on one file, under different backup modes; gone.txt is failed
    // both at its backup and at its removal.
    struct Case {
        klc::InstallStep step;
        const char* file;
        int32_t backup_mode;
    } cases[] = {
        {klc::STEP_COPY, "fresh.txt", 0},     {klc::STEP_COPY, "keep.txt", 1},
        {klc::STEP_SET_DATE, "fresh.txt", 1}, {klc::STEP_EXECUTE, "run.sh", 0},
        {klc::STEP_RENAME, "new.dll", 1},     {klc::STEP_REMOVE, "gone.txt", 0},
        {klc::STEP_BACKUP, "gone.txt", 2},    {klc::STEP_REMOVE, "gone.txt", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " step " + std::to_string(c.step) + " mode " +
                     std::to_string(c.backup_mode));
        Installed t;
        t.m.ctx.backup_mode = c.backup_mode;
        t.m.ctx.backup_folder = t.m.path("backup"); // kept backups are not the product's files
        SeedProduct(t.m);
        t.Read(EveryAction());
        // Taken after Read, which writes only into the server folder, so it is the product as it
        // was before installing.
        auto before = Snapshot(t.m.path("product"));

        klc::CUpdateInstaller installer(t.m.ctx, t.host);
        // A nonzero return makes that step fail with the error given. AccessDenied is returned
        // only for the chosen step and file, and 0 lets every other step through.
        installer.SetFaultHook([&](klc::InstallStep step, const std::string& path) {
            return step == c.step && plat::file_name(path) == c.file ? int32_t(plat::SysError::AccessDenied)
                                                                     : 0;
        });
        t.Run(installer);
        // Any failure leaves a negative page result. The product must then match the snapshot in
        // bytes and times, and OnSuccess must not have written the registry.
        EXPECT_LT(installer.PageResult(), 0);
        auto after = Snapshot(t.m.path("product"));
        after.erase("ran.txt"); // what a program does is its own business
        EXPECT_EQ(after, before);
        EXPECT_EQ(
            plat::registry().get_string(plat::Hive::CurrentUser, "Software\\Vendor\\Editor", "Installed"),
            "");
        // keep.txt is the first step: when it fails, nothing was changed.
        EXPECT_EQ(t.m.log().find("... restored.") != std::string::npos, std::string(c.file) != "keep.txt");
    }
}

// Downloaded bytes are moved onto their target rather than copied; an update
// file that two entries install (a hand-made INF may name one twice) still
// reaches the second.
TEST(EngineInstall, AnUpdateFileTwoEntriesNameReachesBoth) {
    Installed t;
    Publication pub;
    pub.web_location = "file://" + t.m.path("server");
    // Both contents are 12 bytes long, so the size recorded for File2 still agrees with File1's
    // bytes once File2 takes File1's source.
    pub.files = {PublishedFile{"one.txt", "shared bytes"}, PublishedFile{"two.txt", "other bytes!"}};
    engine_test::Publish(t.m.path("server"), pub);
    plat::IniDocument inf;
    ASSERT_EQ(plat::IniDocument::load(t.m.path("server/editor.inf"), inf), plat::SysError::Success);
    // File2 is pointed at File1's update file and checksum, so one downloaded file serves two
    // entries, and two.txt must then receive "shared bytes".
    for (const char* key : {"SourceFile1", "SourceSHA2561"})
        inf.set("File2", key, inf.get_string("File1", key));
    ASSERT_EQ(inf.save(t.m.path("server/editor.inf")), plat::SysError::Success);
    engine_test::ReadPublished(t.m.ctx, t.cat, t.m.path("server"), pub.web_location + "/Products.INF");

    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    EXPECT_EQ(t.Run(installer), 0);
    EXPECT_EQ(installer.PageResult(), 0) << t.m.log();
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "one.txt"), "shared bytes");
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "two.txt"), "shared bytes");
}

// Archives are unpacked straight into the download folder, except where a
// name could be shared there: two archives' files of one name, an archive's
// file named like a piece or like the folder's book of records, or a hidden
// name. Each file still reaches its own target with its own bytes.
TEST(EngineInstall, FilesOfOneNameFromSeveralArchivesKeepTheirOwnBytes) {
    Installed t;
    Publication pub;
    pub.web_location = "file://" + t.m.path("server");
    auto packed = [](const char* name, const char* bytes, const char* destination) {
        PublishedFile f{name, bytes};
        f.compress = true;
        f.destination = destination;
        return f;
    };
    // plain.txt is the third entry, so its piece is _0003.KL_ (checked below), the very name the
    // fourth entry's archive unpacks.
    pub.files = {packed("same.txt", "first archive", "%PRODUCT%"),
                 packed("same.txt", "second archive", "%PRODUCT%\\sub"),
                 PublishedFile{"plain.txt", "plain bytes"},
                 packed("_0003.KL_", "named like the plain file's piece", "%PRODUCT%\\sub"),
                 packed("KLClient.resume", "named like the book", "%PRODUCT%"),
                 packed(".hidden", "hidden name", "%PRODUCT%"),
                 packed("alone.txt", "a name of its own", "%PRODUCT%")};
    t.Read(pub);
    ASSERT_EQ(t.cat.products.size(), 1u);
    ASSERT_EQ(t.cat.products[0].updates[0].files[2].pieces, std::vector<std::string>{"_0003.KL_"});

    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    EXPECT_EQ(t.Run(installer), 0);
    EXPECT_EQ(installer.PageResult(), 0) << t.m.log();
    const fs::path product = t.m.dir / "product";
    for (const auto& [path, bytes] : std::vector<std::pair<fs::path, std::string>>{
             {product / "same.txt", "first archive"},
             {product / "sub" / "same.txt", "second archive"},
             {product / "plain.txt", "plain bytes"},
             {product / "sub" / "_0003.KL_", "named like the plain file's piece"},
             {product / "KLClient.resume", "named like the book"},
             {product / ".hidden", "hidden name"},
             {product / "alone.txt", "a name of its own"}})
        EXPECT_EQ(kltest::read_file(path), bytes) << path;
    // The download folder must be gone after the run, whichever way each archive was unpacked.
    EXPECT_FALSE(fs::exists(installer.DownloadFolder())) << "download folder left behind";
}

} // namespace

namespace {

TEST(EngineInstall, FilesInUseAreCopiedAtTheNextStart) {
    Installed t;
    // The apostrophe in it's.txt checks the batch's shell quoting. Both files are locked, and
    // free.txt is not.
    kltest::write_file(t.m.dir / "product" / "it's.txt", "old one");
    kltest::write_file(t.m.dir / "product" / "second.txt", "old two");
    auto lock1 = std::make_unique<plat::FileLock>();
    auto lock2 = std::make_unique<plat::FileLock>();
    ASSERT_EQ(lock1->lock(t.m.path("product/it's.txt")), plat::SysError::Success);
    ASSERT_EQ(lock2->lock(t.m.path("product/second.txt")), plat::SysError::Success);

    Publication pub;
    pub.files = {PublishedFile{"it's.txt", "new one"}, PublishedFile{"second.txt", "new two"},
                 PublishedFile{"free.txt", "free"}};
    t.Read(pub);
    t.host.in_use_answer = klc::IN_USE_COPY_ON_RESTART;
    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    EXPECT_EQ(t.Run(installer), 0);
    EXPECT_EQ(installer.PageResult(), 0) << t.m.log();
    // One question for each locked file, and none for free.txt.
    ASSERT_EQ(t.host.questions.size(), 2u);
    EXPECT_NE(t.host.questions[0].find("is used by another application."), std::string::npos);

    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "it's.txt"), "old one");
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "free.txt"), "free");
    EXPECT_TRUE(t.m.ctx.reboot_pending);
    EXPECT_EQ(t.m.ctx.ResultLine(), "Some updates was skipped for future reboot.");

    std::string batch_path = t.m.ctx.StoreFolder() + "/KlClient.bat";
    std::string batch = kltest::read_file(batch_path);
    // Inside single quotes an apostrophe is written '\'', so a path ending in it's.txt appears as
    // '...it'\''s.txt'.
    std::string quoted_target = "'" + t.m.path("product/it'\\''s.txt") + "'";
    EXPECT_NE(batch.find(quoted_target), std::string::npos) << batch;
    // Each waiting copy writes one "; then put " and each removal one "\" ] || rm -f -- ", which
    // are counted here.
    size_t copies = 0, removals = 0;
    for (size_t at = 0; (at = batch.find("; then put ", at)) != std::string::npos; ++at)
        ++copies;
    for (size_t at = 0; (at = batch.find("\" ] || rm -f -- ", at)) != std::string::npos; ++at)
        ++removals;
    EXPECT_EQ(copies, 2u);
    EXPECT_EQ(removals, 3u); // one per source and one for the batch itself
    // The RunOnce entry runs the batch with /bin/sh; RunOnceCommands below plays the next start.
    EXPECT_EQ(CClientContextText(klc::kRunOncePath), "/bin/sh \"" + batch_path + "\"");

    // The next start: the files are free and the RunOnce command runs.
    lock1.reset();
    lock2.reset();
    // Returns 1 when it ran a waiting command. The batch deletes itself and the entry is cleared,
    // so a second call returns 0.
    EXPECT_EQ(klc::RunOnceCommands(), 1);
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "it's.txt"), "new one");
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "second.txt"), "new two");
    auto when = klc::ParseDate("06/22/2001 14:05:00", true);
    // The copy keeps the published date, as it would have had the file been free.
    EXPECT_EQ(plat::file_modified(t.m.path("product/second.txt"))->ticks, when->ticks);
    EXPECT_FALSE(fs::exists(batch_path));
    EXPECT_EQ(CClientContextText(klc::kRunOncePath), "");
    EXPECT_EQ(klc::RunOnceCommands(), 0);
}

// A batch the previous client left, whose copies took the mode of the file
// left for them, still runs as it was written at the next start; a batch
// this client writes is open to no one until it has the target's mode.
TEST(EngineInstall, ABatchAnEarlierClientLeftStillRuns) {
    // The head that client wrote, byte for byte.
    const std::string previous_head =
        "#!/bin/sh\n"
        "# Files that were in use when the update client replaced them. Each copy\n"
        "# runs only while its file still holds the bytes it was left with, and goes\n"
        "# through a temporary name beside its target that is renamed over it, so a\n"
        "# target is always wholly old or wholly new. A batch cut off is run again\n"
        "# whole at the next start: a copy already made is passed over.\n"
        "same() { [ \"$(sha256sum 2>/dev/null < \"$1\")\" = \"$2  -\" ]; }\n"
        "note() { printf '%s  %s\\r\\n' \"$(date '+%Y/%m/%d %H:%M:%S')\" \"$2\" >> \"$1\"; }\n"
        "skipped() { note \"$3\" \"Copy of $1 onto $2 at this start is skipped: "
        "the file left for it is missing or changed.\"; }\n"
        "put() { if cp -p -- \"$1\" \"$2\" && sync -- \"$2\" && mv -f -- \"$2\" \"$3\"; then\n"
        "  sync -- \"$(dirname -- \"$3\")\" 2>/dev/null; "
        "note \"$4\" \"Copy of $1 onto $3 at this start is done.\"\n"
        "else rm -f -- \"$2\"; failed=1; kept=1; "
        "note \"$4\" \"Copy of $1 onto $3 at this start failed: "
        "it is tried again at the next start.\"; fi; }\n"
        "failed=\nkept=\n";
    Installed t;
    Publication pub;
    pub.files = {PublishedFile{"busy.txt", "new"}};
    auto lock = t.ReadWithBusyFile(pub);
    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    t.Run(installer);
    ASSERT_EQ(installer.PageResult(), 0) << t.m.log();
    lock.reset();

    const std::string batch_path = t.m.ctx.StoreFolder() + "/KlClient.bat";
    std::string batch = kltest::read_file(batch_path);
    const std::string last_of_head = "failed=\nkept=\n";
    // The new batch's head ends with the same two lines as the old one. Everything up to them is
    // replaced by the old head, keeping the body this client wrote, after checking that the new
    // head has umask 077.
    const size_t head_end = batch.find(last_of_head);
    ASSERT_NE(head_end, std::string::npos) << batch;
    EXPECT_NE(batch.find("umask 077"), std::string::npos) << batch;
    batch.replace(0, head_end + last_of_head.size(), previous_head);
    kltest::write_file(batch_path, batch);
    // The old head has no umask line, yet the body still runs under it, and busy.txt receives its
    // new bytes.
    EXPECT_EQ(klc::RunOnceCommands(), 1);
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "busy.txt"), "new");
    EXPECT_FALSE(fs::exists(batch_path));
}

TEST(EngineInstall, ARolledBackUpdateLeavesNothingForTheNextStart) {
    Installed t;
    Publication pub;
    pub.files = {PublishedFile{"busy.txt", "new"}, PublishedFile{"later.txt", "x"}};
    // busy.txt waits for the next start, and then the copy of later.txt fails with DiskFull. The
    // rollback must also withdraw the waiting copy: no batch, an empty RunOnce entry and no reboot
    // pending.
    auto lock = t.ReadWithBusyFile(pub);
    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    installer.SetFaultHook([](klc::InstallStep step, const std::string& path) {
        return step == klc::STEP_COPY && plat::file_name(path) == "later.txt"
                   ? int32_t(plat::SysError::DiskFull)
                   : 0;
    });
    t.Run(installer);
    EXPECT_EQ(installer.PageResult(), klc::ERR_COPY);
    EXPECT_FALSE(fs::exists(t.m.ctx.StoreFolder() + "/KlClient.bat"));
    EXPECT_EQ(CClientContextText(klc::kRunOncePath), "");
    EXPECT_FALSE(t.m.ctx.reboot_pending);
    EXPECT_FALSE(fs::exists(t.m.path("product/later.txt")));
}

// A file in use that cannot wait for the next start (its waiting folder
// cannot be made) fails the update, and the log line names it.
TEST(EngineInstall, AFileThatCannotWaitForTheNextStartIsNamed) {
    Installed t;
    Publication pub;
    pub.files = {PublishedFile{"busy.txt", "new"}};
    auto lock = t.ReadWithBusyFile(pub);
    // A plain file named Restart in the store folder means a folder of that name cannot be made,
    // so the busy file has nowhere to wait.
    kltest::write_file(t.m.ctx.StoreFolder() + "/Restart", "no folder");
    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    t.Run(installer);
    EXPECT_EQ(installer.PageResult(), klc::ERR_SKIP);
    EXPECT_NE(t.m.log().find("File " + t.m.path("product/busy.txt") + ". Unable to skip file."),
              std::string::npos)
        << t.m.log();
    // After ERR_SKIP, busy.txt keeps its old bytes.
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "busy.txt"), "old");
}

TEST(EngineInstall, AShortPieceKeepsTheUpdateOut) {
    Installed t;
    kltest::write_file(t.m.dir / "product" / "a.txt", "old");
    Publication pub;
    pub.files = {PublishedFile{"a.txt", "new contents"}};
    pub.common_extra = {{"OnSuccess", "HKCU/Software/Vendor/Editor/Installed,yes"}};
    t.Read(pub);
    // 4 bytes is fewer than the 12 of "new contents". The load fails with ERR_LOAD, the old a.txt
    // stays, and OnSuccess writes nothing.
    fs::resize_file(t.m.path("server/_0001.KL_"), 4); // the server holds less than the INF says
    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    t.Run(installer);
    EXPECT_EQ(installer.PageResult(), klc::ERR_LOAD);
    EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "a.txt"), "old");
    EXPECT_EQ(plat::registry().get_string(plat::Hive::CurrentUser, "Software\\Vendor\\Editor", "Installed"),
              "");
    EXPECT_NE(t.m.log().find("Unable to load a.txt file."), std::string::npos) << t.m.log();
}

TEST(EngineInstall, ModulesRegisterOnlyWhenTheyDeclareIt) {
    Machine m;
    Host host;
    klc::CUpdateInstaller installer(m.ctx, host);
    kltest::write_file(m.dir / "plain.so", "not a module");
    // A plain file is no module, so registering it gives ERR_REGISTER.
    EXPECT_EQ(installer.SelfRegister(m.path("plain.so")), klc::ERR_REGISTER);
#ifdef KL_ENGINE_PE_LIBRARY
    // Declares self-registration but is no module this machine can load.
    EXPECT_EQ(installer.SelfRegister(KL_ENGINE_PE_LIBRARY), klc::ERR_REGISTER);
    EXPECT_EQ(m.ctx.last_system_error, 193);
#endif
    // An OnSuccess text needs a comma, and its hive must be one the installer knows.
    EXPECT_EQ(installer.ApplyOnSuccess("no comma"), klc::ERR_ON_SUCCESS);
    EXPECT_EQ(installer.ApplyOnSuccess("HKBOGUS/a/b,x"), klc::ERR_ON_SUCCESS);
    // Starting a program that does not exist gives ERR_EXECUTE.
    EXPECT_EQ(installer.RunProgram({m.path("missing")}, m.path(""), true), klc::ERR_EXECUTE);
}

} // namespace

namespace {

TEST(EngineInstall, BackupPolicyByModeAndEntry) {
    // The mode and the file's Backup entry decide whether a backup is made (the hook sees
    // STEP_BACKUP) and whether it is still there after success. Mode 0 with "2" makes one and
    // drops it, mode 1 with "2" and mode 2 with "1" keep it, and "1" under mode 0 or "0" under
    // mode 2 makes none.
    struct Case {
        int32_t mode;
        const char* backup;
        bool made;
        bool kept;
    } cases[] = {
        {0, "1", false, false}, {0, "2", true, false}, {1, "1", true, false},
        {1, "2", true, true},   {2, "1", true, true},  {2, "0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + c.backup);
        Installed t;
        t.m.ctx.backup_mode = c.mode;
        t.m.ctx.backup_folder = t.m.path("backup");
        kltest::write_file(t.m.dir / "product" / "a.txt", "old");
        Publication pub;
        PublishedFile f{"a.txt", "new"};
        f.extra = {{"Backup", c.backup}};
        pub.files = {f};
        t.Read(pub);
        klc::CUpdateInstaller installer(t.m.ctx, t.host);
        bool made = false;
        // The hook only records that STEP_BACKUP was reached; returning 0 lets every step succeed.
        installer.SetFaultHook([&](klc::InstallStep step, const std::string&) {
            made |= step == klc::STEP_BACKUP;
            return 0;
        });
        t.Run(installer);
        EXPECT_EQ(kltest::read_file(t.m.dir / "product" / "a.txt"), "new");
        EXPECT_EQ(made, c.made);
        std::string backup = t.m.path("backup/Editor/Main Update/a.txt");
        EXPECT_EQ(fs::exists(backup), c.kept);
        if (c.kept) {
            EXPECT_EQ(kltest::read_file(backup), "old");
        }
    }
}

} // namespace

namespace {

TEST(EngineInstall, AnswersToFileQuestions) {
    Machine m;
    struct Answering : Host {
        std::vector<int32_t> answers;
        std::function<void()> on_ask;
        // Answers are taken from the front, in order; on_ask runs after the question is recorded
        // and before the answer is returned.
        int32_t AskFileInUse(const std::string& q) override {
            questions.push_back(q);
            if (on_ask) on_ask();
            int32_t a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        // The answer given whenever a backup already exists, the same each time it is asked.
        int32_t overwrite = klc::OVERWRITE_NO;
        int32_t AskBackupExists(const std::string& q) override {
            questions.push_back(q);
            return overwrite;
        }
    };
    kltest::write_file(m.dir / "src.txt", "new");
    std::string target = m.path("product/t.txt");
    auto lock = std::make_unique<plat::FileLock>();

    // Skip gives 1 and keeps the old file. Retry twice ends in 0 because on_ask frees the file
    // during the second question. Cancel gives ERR_COPY and stops the installer.
    struct Case {
        std::vector<int32_t> answers;
        int32_t result;
        const char* content;
        bool stopped;
    } cases[] = {
        {{klc::IN_USE_SKIP}, 1, "old", false},
        {{klc::IN_USE_RETRY, klc::IN_USE_RETRY}, 0, "new", false}, // the second try finds it free
        {{klc::IN_USE_CANCEL}, klc::ERR_COPY, "old", true},
    };
    for (const Case& c : cases) {
        kltest::write_file(target, "old");
        ASSERT_EQ(lock->lock(target), plat::SysError::Success);
        Answering host;
        host.answers = c.answers;
        // At questions.size() == 2 the unlock happens while the second question is being asked, so
        // the retry that follows finds the file free.
        host.on_ask = [&] {
            if (host.questions.size() == 2) lock->unlock();
        };
        // Each case runs with automatic_mode 0 and a new installer and host.
        m.ctx.automatic_mode = 0;
        klc::CUpdateInstaller installer(m.ctx, host);
        EXPECT_EQ(installer.CopyFileWithRetry(m.path("src.txt"), target), c.result);
        EXPECT_EQ(kltest::read_file(target), c.content);
        EXPECT_EQ(installer.Stopped(), c.stopped);
        // The lock object is reused, so it is freed before the next case locks the file again.
        lock->unlock();
    }

    // A backup from an earlier update: No keeps it, Yes for all overwrites
    // this and every later one without asking again, Terminate ends the run.
    kltest::write_file(m.dir / "backup.txt", "earlier");
    Answering host;
    klc::CUpdateInstaller installer(m.ctx, host);
    // OVERWRITE_NO keeps the earlier backup, and BackupFile returns 1.
    EXPECT_EQ(installer.BackupFile(m.path("src.txt"), m.path("backup.txt")), 1);
    EXPECT_EQ(kltest::read_file(m.dir / "backup.txt"), "earlier");
    host.overwrite = klc::OVERWRITE_YES_FOR_ALL;
    EXPECT_EQ(installer.BackupFile(m.path("src.txt"), m.path("backup.txt")), 0);
    // This installer remembers yes for all, so the Terminate answer set here is never asked for,
    // and only two questions are asked in all.
    host.overwrite = klc::OVERWRITE_TERMINATE;
    EXPECT_EQ(installer.BackupFile(m.path("src.txt"), m.path("backup.txt")), 0);
    EXPECT_EQ(host.questions.size(), 2u);
    // A new installer does not share yes for all. It asks, gets Terminate, returns ERR_BACKUP and
    // is stopped.
    klc::CUpdateInstaller other(m.ctx, host);
    EXPECT_EQ(other.BackupFile(m.path("src.txt"), m.path("backup.txt")), klc::ERR_BACKUP);
    EXPECT_TRUE(other.Stopped());
}

TEST(EngineInstall, ACancelEndsTheRunBeforeAnythingIsInstalled) {
    Installed t;
    Publication pub;
    pub.files = {PublishedFile{"a.txt", "a"}};
    t.Read(pub);
    // The cancel is set before the installer exists. LoadUpdates returns 1, the page result is
    // ERR_CANCELLED, and nothing is installed.
    t.m.ctx.cancel_event.set();
    klc::CUpdateInstaller installer(t.m.ctx, t.host);
    EXPECT_EQ(t.Run(installer), 1);
    EXPECT_EQ(installer.PageResult(), klc::ERR_CANCELLED);
    EXPECT_FALSE(fs::exists(t.m.path("product/a.txt")));
}

// A cancel while the page waits for a file another connection is loading
// (the server sends it slowly) ends the run at once, as a cancel of a file
// the page loads itself does: nothing is installed and no file after it is
// begun.
TEST(EngineInstall, ACancelWhileAFileIsLoadedAheadEndsTheRun) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    Machine m;
    constexpr int kFiles = 24;
    // Entry 10 is the slow one, with 200000 bytes; every other entry has 300.
    constexpr int kSlow = 10;
    // The update file of entry i is "_%04d" of i + 1 (see Publish).
    kltest::NginxServer server(m.path("server"), "location ~ \"_0011\\.KL_$\" { limit_rate 1k; }");
    ASSERT_TRUE(server.start()) << server.log();
    Publication pub;
    pub.web_location = server.url("");
    for (int i = 0; i < kFiles; ++i)
        pub.files.push_back(PublishedFile{"f" + std::to_string(i) + ".txt",
                                          kltest::payload(i == kSlow ? 200000 : 300, static_cast<uint32_t>(i))});
    engine_test::Publish(m.path("server"), pub);
    klc::CCatalogue cat;
    engine_test::ReadPublished(m.ctx, cat, m.path("server"), pub.web_location + "/Products.INF");

    struct Cancelling : Host {
        klc::CTransferEngine* engine = nullptr;
        std::thread later;
        std::vector<std::string> begun;
        // Called for each file the page starts. At _0010.KL_, the file just before the slow one, a
        // thread cancels the engine 300 ms later.
        void Notify(int32_t code, const std::string& text) override {
            if (code != klc::NOTIFY_DOWNLOADING) return;
            begun.push_back(text);
            // The page is at the file before the slow one: the cancel comes
            // while it waits for that one.
            if (text == "_0010.KL_")
                later = std::thread([e = engine] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    e->Cancel();
                });
        }
        // Joins the cancelling thread, so the thread has finished before the host goes away.
        ~Cancelling() {
            if (later.joinable()) later.join();
        }
    } host;
    klc::CPageTransfer page(m.ctx, host);
    host.engine = &page;
    klc::CUpdateInstaller installer(m.ctx, host);
    // The installer loads through this page, and the host's thread calls Cancel on this same page.
    installer.SetTransfer(&page);
    klc::CTransferSettings settings;
    settings.timeout = 60000;
    EXPECT_EQ(installer.LoadUpdates(cat, settings, klc::CRequestInfo{}), 1);
    EXPECT_EQ(installer.PageResult(), klc::ERR_CANCELLED);
    ASSERT_FALSE(host.begun.empty());
    // The slow file must be the last one begun: no file after it is started once the cancel
    // arrives.
    EXPECT_EQ(host.begun.back(), "_0011.KL_");
    for (int i = 0; i < kFiles; ++i) EXPECT_FALSE(fs::exists(m.path("product/f" + std::to_string(i) + ".txt"))) << i;
}

} // namespace
