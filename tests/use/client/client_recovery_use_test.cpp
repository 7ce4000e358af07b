// KLClient killed half-way through an upgrade and started again, and files
// left for the next start of the machine while later releases come: the real
// program as a child process against nginx on loopback, stopped at exact
// steps through its test stop points and killed there with SIGKILL. What
// counts is what lies on disk afterwards, the exit status and the log.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>

#include "client/engine/context.h"
#include "client/engine/errors.h"
#include "client/engine/product.h"
#include "client_machine.h"
#include "common/password.h"
#include "engine_publish.h"
#include "platform/archive/zip_archive.h"
#include "platform/base/strings.h"
#include "platform/com/server.h"
#include "platform/config/ini.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "selfreg_server.h"
#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using client_use::kProgram;
const std::string kRunOnce = KL_TEST_BINARY_DIR "/tools/klrunonce";
// Nothing listens there: the server is down.
const std::string kDeadServer = "http://127.0.0.1:9/updates/Products.INF";

// Every name below a folder, relative to it ("" when it does not exist).
std::set<std::string> Tree(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        names.insert(fs::relative(it->path(), folder).string());
    return names;
}

std::string Join(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += n + "\n";
    return out;
}

using client_use::Machine;
using client_use::OtherFileSystemFolder;

// Four files of one kind, a release's bytes in each.
std::vector<engine_test::PublishedFile> Release(const std::string& kind, uint32_t release) {
    std::vector<engine_test::PublishedFile> files;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        engine_test::PublishedFile f(
            name, kltest::payload(150000 + 1000 * files.size(), release * 10 + files.size()));
        f.version = std::to_string(release) + ".0";
        f.compress = kind != "plain";
        f.encrypt = kind == "protected";
        files.push_back(std::move(f));
    }
    return files;
}

void Publish(const fs::path& folder, const std::string& url, const std::string& kind, uint32_t release) {
    engine_test::Publication pub;
    pub.web_location = url;
    pub.files = Release(kind, release);
    if (kind == "pieces") pub.chunk_size = 64 * 1024;
    engine_test::Publish(folder.string(), pub);
}

// nginx serving a throw-away folder, and the arguments of an unattended run
// against the updates published there, logging everything.
struct Site {
    kltest::TempDir www;
    kltest::NginxServer nginx{www.str()};
    fs::path updates = www / "updates";
    std::string url; // of `updates`
    std::string args;

    ::testing::AssertionResult Start() {
        if (!nginx.start()) return ::testing::AssertionFailure() << nginx.log();
        url = nginx.url("/updates");
        args = "AUTO LOG=3 INFFILE=" + url + "/Products.INF";
        return ::testing::AssertionSuccess();
    }
    void PublishRelease(const std::string& kind, uint32_t release) const {
        Publish(updates, url, kind, release);
    }
};

class ClientRecovery : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    }
    // Starts `site`, publishes release 1 of `kind` there and installs it on `m`.
    static void InstallFirst(Site& site, const Machine& m, const std::string& kind) {
        ASSERT_TRUE(site.Start());
        site.PublishRelease(kind, 1);
        ASSERT_EQ(m.Run(site.args), 0) << m.Log();
    }
};

// --- killed upgrades ---------------------------------------------------------------

// Release 1 is installed; release 2 is killed at one step; the machine is
// started with the server down, then with it up. After each start every
// file is wholly one release, the last installs release 2, nothing of the
// client's is left behind, and a user's own file beside a target survives.
TEST_F(ClientRecovery, AnUpgradeKilledAtAnyStepIsPutBackThenCompleted) {
    struct Point {
        const char* stop_at;
        bool archives_only;
        bool failing; // the upgrade fails on its last file and is being rolled back
    } points[] = {
        {"loaded:1", false, false},   // during download: one file of four arrived
        {"loaded:4", false, false},   // after download
        {"unpacking", true, false},   // while an archive is unpacked
        {"saved:2", false, false},    // between backups: a.bin replaced, b.bin saved
        {"copied:2", false, false},   // between copies: a.bin, b.bin replaced
        {"restoring:1", false, true}, // during the rollback of a failed upgrade
    };
    for (const char* kind : {"plain", "deflated", "protected", "pieces"}) {
        for (const Point& point : points) {
            if (point.archives_only && std::string(kind) == "plain") continue;
            SCOPED_TRACE(std::string(kind) + " killed at " + point.stop_at);
            Site site;
            Machine m;
            ASSERT_NO_FATAL_FAILURE(InstallFirst(site, m, kind));
            const std::string users_file = "kept by the user";
            kltest::write_file(m.product / ".a.bin.backup", users_file);

            auto holds = [&](uint32_t release) {
                for (const auto& f : Release(kind, release))
                    if (kltest::read_file(m.product / f.name) != f.content) return false;
                return true;
            };
            auto expect_clean = [&](bool store_empty) {
                EXPECT_EQ(Join(Tree(m.product)),
                          Join({".a.bin.backup", "KLClient.LOG", "a.bin", "b.bin", "c.bin", "d.bin"}));
                EXPECT_EQ(kltest::read_file(m.product / ".a.bin.backup"), users_file);
                for (const std::string& name : Tree(m.Store())) {
                    EXPECT_EQ(name.find(".rollback"), std::string::npos) << name;
                    EXPECT_EQ(name.find("KLClient.journal"), std::string::npos) << name;
                    EXPECT_EQ(name.find("Restart"), std::string::npos) << name;
                }
                if (store_empty) {
                    EXPECT_EQ(Join(Tree(m.Store())), "");
                }
                EXPECT_TRUE(fs::is_empty(m.temp)) << Join(Tree(m.temp));
            };

            site.PublishRelease(kind, 2);
            // A target the client may not write makes the upgrade fail on its
            // last file, after the first three were replaced.
            if (point.failing) fs::permissions(m.product / "d.bin", fs::perms(0444));
            ASSERT_TRUE(m.KillAt(site.args, point.stop_at)) << "the run did not reach the point\n" << m.Log();

            EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
            EXPECT_TRUE(holds(1)) << m.Log();
            EXPECT_NE(m.Log().find("An earlier run was interrupted in the update Main Update of Editor: "),
                      std::string::npos)
                << m.Log();
            expect_clean(false);

            // The user makes the file writable again (it was put back as it was).
            if (point.failing) fs::permissions(m.product / "d.bin", fs::perms(0644));
            EXPECT_EQ(m.Run(site.args), 0) << m.Log();
            EXPECT_TRUE(holds(2)) << m.Log();
            EXPECT_EQ(m.Log().find("An earlier run was interrupted"), std::string::npos) << m.Log();
            expect_clean(true);
        }
    }
}

// The next start is the wizard, which waits for the user: the product is
// put back before it asks anything.
TEST_F(ClientRecovery, TheWizardPutsBackAKilledUpgradeBeforeItAsks) {
    Site site;
    Machine m;
    ASSERT_NO_FATAL_FAILURE(InstallFirst(site, m, "deflated"));
    site.PublishRelease("deflated", 2);
    ASSERT_TRUE(m.KillAt(site.args, "copied:3")) << m.Log();

    const std::string command =
        "cd " + kltest::shell_quote(m.product.string()) + " && exec env -u DISPLAY -u WAYLAND_DISPLAY " +
        "QT_QPA_PLATFORM=offscreen KL_MACHINE_ROOT=" + kltest::shell_quote(m.root.string()) +
        " TEMP=" + kltest::shell_quote(m.temp.string()) + " " + kltest::shell_quote(kProgram) +
        " 2>/dev/null";
    const pid_t pid = kltest::start_shell(command);
    const std::string line =
        "An earlier run was interrupted in the update Main Update of Editor: 3 of its files";
    bool seen = false;
    for (int i = 0; i < 3000 && !seen; ++i) {
        seen = m.Log().find(line) != std::string::npos;
        if (!seen) usleep(10000);
    }
    // Once the line is there the files are back: they are put back first.
    bool old_release = true;
    for (const auto& f : Release("deflated", 1))
        old_release = old_release && kltest::read_file(m.product / f.name) == f.content;
    kltest::kill_child(pid);
    EXPECT_TRUE(seen) << m.Log();
    EXPECT_TRUE(old_release);
}

// Killed while it copies a file into the product: the next run removes the
// copy's own temporary file, which the journal named before it existed, and
// nothing else, also not the user's files whose names look alike. A copy is
// made for an update file that two entries install, and for downloaded bytes
// whose product lies on another file system, where they cannot be renamed.
TEST_F(ClientRecovery, AKillDuringACopyRemovesOnlyItsOwnTemporaryFile) {
    for (const bool other_fs : {false, true}) {
        SCOPED_TRACE(other_fs ? "moved to another file system" : "one update file installed twice");
        OtherFileSystemFolder elsewhere;
        if (other_fs && elsewhere.path.empty()) {
            std::cerr << "no second file system: the move across file systems is not tried\n";
            continue;
        }
        Site site;
        ASSERT_TRUE(site.Start());
        const std::string content = kltest::payload(64 * 1024 * 1024, 5);
        engine_test::Publication pub;
        pub.web_location = site.url;
        pub.files = {{"big.bin", content}};
        if (!other_fs) pub.files.push_back({"same.bin", content});
        engine_test::Publish(site.updates.string(), pub);
        if (!other_fs) {
            // Downloaded bytes are moved onto their target, which leaves
            // nothing to find after a kill; an update file that two entries
            // install is copied.
            plat::IniDocument inf;
            ASSERT_EQ(plat::IniDocument::load(site.updates / "editor.inf", inf), plat::SysError::Success);
            inf.set("File2", "SourceFile1", inf.get_string("File1", "SourceFile1"));
            ASSERT_EQ(inf.save(site.updates / "editor.inf"), plat::SysError::Success);
        }
        const std::set<std::string> users = {".big.bin.backup", ".big.bin.ab12cd", ".big.bin.KL0001"};

        // The copy's temporary file appears: the run is killed at once. On a
        // busy machine the copy may still end before the kill lands; then the
        // upgrade is tried again on a fresh machine.
        std::unique_ptr<Machine> machine;
        std::string leftover;
        for (int attempt = 0; attempt < 5 && leftover.empty(); ++attempt) {
            fs::path product_at;
            if (other_fs) {
                product_at = elsewhere.path / ("product" + std::to_string(attempt));
                fs::create_directories(product_at);
            }
            machine = std::make_unique<Machine>(fs::path(), product_at);
            for (const std::string& name : users)
                kltest::write_file(machine->product / name, "the user's " + name);
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, machine->product.c_str(), IN_CREATE), 0);
            const std::string command = machine->Command(site.args, {});
            const pid_t pid = kltest::start_shell(command);
            alignas(inotify_event) char buf[4096];
            while (leftover.empty()) {
                pollfd ready{watch, POLLIN, 0};
                if (poll(&ready, 1, 120000) <= 0) break;
                const ssize_t n = read(watch, buf, sizeof buf);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    auto* e = reinterpret_cast<inotify_event*>(buf + at);
                    const std::string name = e->len > 0 ? e->name : "";
                    if ((name.starts_with(".big.bin.") || name.starts_with(".same.bin.")) &&
                        !users.contains(name))
                        leftover = name;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            kltest::kill_child(pid);
            close(watch);
            if (!leftover.empty() && !fs::exists(machine->product / leftover)) leftover.clear();
        }
        ASSERT_FALSE(leftover.empty()) << "every copy ended before its kill";
        Machine& m = *machine;

        EXPECT_EQ(m.Run(site.args), 0) << m.Log();
        EXPECT_TRUE(kltest::read_file(m.product / "big.bin") == content);
        std::set<std::string> expected = users;
        expected.insert({"KLClient.LOG", "big.bin"});
        if (!other_fs) expected.insert("same.bin");
        EXPECT_EQ(Join(Tree(m.product)), Join(expected));
        for (const std::string& name : users)
            EXPECT_EQ(kltest::read_file(m.product / name), "the user's " + name);
        if (!other_fs) {
            EXPECT_TRUE(kltest::read_file(m.product / "same.bin") == content);
        }
        const std::string target = leftover.starts_with(".big.bin.") ? "big.bin" : "same.bin";
        EXPECT_NE(m.Log().find("An earlier run was interrupted while copying " +
                               (m.product / target).string() + ": its temporary file " +
                               (m.product / leftover).string() + " is removed."),
                  std::string::npos)
            << m.Log();
    }
}

// An upgrade killed after it replaced a.bin and b.bin; at the next start
// another program holds a.bin open, so only b.bin is put back. a.bin stays in
// the journal with its saved copy and is put back at a later start, unless
// an install of the same upgrade takes it over first or its saved copy is
// lost, which closes its entry for good. Nothing of the client's is left.
TEST_F(ClientRecovery, AFileHeldOpenAtTheNextStartIsPutBackLater) {
    enum class Then { LetGo, InstallWhileHeld, LoseSavedCopy };
    const struct {
        const char* what;
        Then then;
    } rows[] = {
        {"the holder lets go before a later start", Then::LetGo},
        {"the upgrade installs again while a.bin is held", Then::InstallWhileHeld},
        {"the saved copy is lost", Then::LoseSavedCopy},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        Machine m;
        ASSERT_NO_FATAL_FAILURE(InstallFirst(site, m, "plain"));
        const std::string offline = "AUTO LOG=3 INFFILE=" + kDeadServer;
        site.PublishRelease("plain", 2);
        ASSERT_TRUE(m.KillAt(site.args, "copied:2")) << m.Log();
        const auto r1 = Release("plain", 1), r2 = Release("plain", 2);
        auto content = [&](const char* name) { return kltest::read_file(m.product / name); };
        auto held_folders = [&] {
            std::set<std::string> held;
            for (const std::string& name : Tree(m.Store()))
                if (name.starts_with("KLClient.held.") && name.find('/') == std::string::npos)
                    held.insert(name);
            return held;
        };

        auto holder = std::make_unique<plat::FileLock>();
        ASSERT_EQ(holder->lock((m.product / "a.bin").string()), plat::SysError::Success);
        EXPECT_NE(m.Run(offline), 0);
        EXPECT_TRUE(content("a.bin") == r2[0].content);
        EXPECT_TRUE(content("b.bin") == r1[1].content);
        const std::string waits = "... " + (m.product / "a.bin").string() +
                                  " is in use by another program: it is put back at a "
                                  "later start.";
        EXPECT_NE(m.Log().find(waits), std::string::npos) << m.Log();
        EXPECT_NE(m.Log().find(", 1 wait for a later start."), std::string::npos) << m.Log();
        ASSERT_FALSE(held_folders().empty()) << Join(Tree(m.Store()));

        switch (row.then) {
        case Then::LetGo:
            holder.reset();
            EXPECT_NE(m.Run(offline), 0);
            EXPECT_TRUE(content("a.bin") == r1[0].content);
            EXPECT_NE(m.Log().find("An earlier run was interrupted in the update Main Update of Editor: 1 of "
                                   "its files are put back as they were before it."),
                      std::string::npos)
                << m.Log();
            EXPECT_EQ(m.Run(site.args), 0) << m.Log();
            for (const auto& f : r2)
                EXPECT_TRUE(content(f.name.c_str()) == f.content) << f.name;
            break;
        case Then::InstallWhileHeld:
            // a.bin is left for the next start of the machine; the older
            // entry must not put release 1 back over it afterwards.
            EXPECT_EQ(m.Run(site.args), 0) << m.Log();
            EXPECT_NE(m.Log().find("Some updates was skipped for future reboot."), std::string::npos)
                << m.Log();
            holder.reset();
            EXPECT_EQ(m.NextStart(), "1 command(s) run\n");
            EXPECT_NE(m.Run(offline), 0);
            EXPECT_EQ(m.Log().find("An earlier run was interrupted"), std::string::npos) << m.Log();
            for (const auto& f : r2)
                EXPECT_TRUE(content(f.name.c_str()) == f.content) << f.name;
            break;
        case Then::LoseSavedCopy:
            for (const std::string& folder : held_folders())
                for (const auto& entry : fs::directory_iterator(m.Store() / folder))
                    fs::remove(entry.path());
            holder.reset();
            EXPECT_NE(m.Run(offline), 0);
            EXPECT_NE(m.Log().find((m.product / "a.bin").string() + " cannot be put back: its saved copy "),
                      std::string::npos)
                << m.Log();
            EXPECT_NE(m.Run(offline), 0);
            EXPECT_EQ(m.Log().find("An earlier run was interrupted"), std::string::npos) << m.Log();
            break;
        }
        EXPECT_TRUE(held_folders().empty()) << Join(Tree(m.Store()));
        EXPECT_FALSE(fs::exists(m.Store() / "KLClient.journal"));
    }
}

// An upgrade killed right after it registered its module: the next start
// takes the registration back with the module, and an earlier registration
// it replaced returns; the next run installs and registers it again.
TEST_F(ClientRecovery, ARegistrationOfAKilledUpgradeIsTakenBack) {
    using plat::Hive;
    const std::string clsid = plat::clsid_key(selfreg::kClsid);
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "replacing an earlier registration" : "a new registration");
        Site site;
        ASSERT_TRUE(site.Start());
        Machine m;
        engine_test::Publication pub;
        pub.web_location = site.url;
        pub.files = {{"later.txt", "first"}};
        engine_test::Publish(site.updates.string(), pub);
        ASSERT_EQ(m.Run(site.args), 0) << m.Log();
        auto reg = plat::Registry::open(m.root / "registry.db");
        if (earlier) {
            reg->set_string(Hive::ClassesRoot, clsid + "\\InprocServer32", "", "/opt/earlier/answer.so");
            reg->set_string(Hive::ClassesRoot, selfreg::kProgId, "", "Earlier sample");
        }

        engine_test::PublishedFile module{"answer.so", kltest::read_file(KL_SELFREG_DECLARES)};
        module.action = klc::ACTION_COPY_REGISTER;
        module.version = "2.0";
        engine_test::PublishedFile later{"later.txt", "second"};
        later.version = "2.0";
        pub.files = {module, later};
        fs::remove_all(site.updates);
        engine_test::Publish(site.updates.string(), pub);
        ASSERT_TRUE(m.KillAt(site.args, "registered")) << m.Log();
        ASSERT_TRUE(reg->key_exists(Hive::ClassesRoot, clsid + "\\InprocServer32")) << "not registered";

        EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
        EXPECT_FALSE(fs::exists(m.product / "answer.so"));
        EXPECT_NE(
            m.Log().find("... the registration of " + (m.product / "answer.so").string() + " is taken back."),
            std::string::npos)
            << m.Log();
        if (earlier) {
            EXPECT_EQ(reg->get_string(Hive::ClassesRoot, clsid + "\\InprocServer32", ""),
                      "/opt/earlier/answer.so");
            EXPECT_EQ(reg->get_string(Hive::ClassesRoot, selfreg::kProgId, ""), "Earlier sample");
        } else {
            EXPECT_FALSE(reg->key_exists(Hive::ClassesRoot, clsid));
            EXPECT_FALSE(reg->key_exists(Hive::ClassesRoot, selfreg::kProgId));
        }

        EXPECT_EQ(m.Run(site.args), 0) << m.Log();
        EXPECT_EQ(reg->get_string(Hive::ClassesRoot, clsid + "\\InprocServer32", ""),
                  fs::canonical(m.product / "answer.so").string());
        EXPECT_EQ(kltest::read_file(m.product / "later.txt"), "second");
        EXPECT_FALSE(fs::exists(m.Store() / "KLClient.journal"));
    }
}

// A protected archive that its password does not open: one log entry that
// gives the reason first, and the general text of the code after it.
TEST_F(ClientRecovery, AWrongPasswordIsLoggedWithItsReasonFirst) {
    Site site;
    ASSERT_TRUE(site.Start());
    engine_test::PublishedFile file("tool.bin", kltest::payload(30000, 7));
    file.compress = true;
    file.encrypt = true;
    engine_test::Publication pub;
    pub.web_location = site.url;
    pub.files = {file};
    pub.checksums = false; // the INF cannot tell the archive below from its own
    engine_test::Publish(site.updates.string(), pub);
    // The same archive under another password: the same size, so only the
    // password is wrong.
    kltest::TempDir src;
    kltest::write_file(src / "tool.bin", file.content);
    const fs::path archive = site.updates / "_0001.ZIP";
    const auto size = fs::file_size(archive);
    plat::archive::PackOptions options;
    options.level = 9;
    options.password = kl::EncodePassword("_0002");
    ASSERT_EQ(plat::archive::pack_file((src / "tool.bin").string(), archive.string(), options, nullptr),
              plat::archive::ArchiveError::Ok);
    ASSERT_EQ(fs::file_size(archive), size);

    Machine m;
    EXPECT_EQ(m.Run(site.args), 256 + klc::ERR_NO_ZIP_LIBRARY) << m.Log();
    EXPECT_FALSE(fs::exists(m.product / "tool.bin"));
    const std::string log = m.Log();
    const std::string reason = "The archive is protected and the password does not open it. ";
    const std::string general = "This update requires XceedZIP compresion library.";
    const size_t at = log.find(general);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(general, at + 1), std::string::npos) << "logged once: " << log;
    const size_t line_start = log.rfind("\r\n", at) + 2;
    EXPECT_EQ(log.substr(line_start + std::strlen("2001/06/22 14:05:00  "), reason.size() + general.size()),
              reason + general)
        << log;
}

// --- files left for the next start ---------------------------------------------------

// a.bin is held open while release 2 installs, so its new bytes wait for the
// next start; then a third release comes before that start. The target ends
// with the bytes it was promised or the newer release's, never another
// file's, and nothing is left for a later start.
TEST_F(ClientRecovery, ACopyLeftForTheNextStartGetsItsOwnBytes) {
    using engine_test::PublishedFile;
    const std::string a1 = kltest::payload(40000, 1), a2 = kltest::payload(40000, 2),
                      a3 = kltest::payload(40000, 3), n3 = kltest::payload(40000, 4);
    struct Row {
        const char* what;
        std::vector<PublishedFile> third;
        bool third_fails;   // a piece of the third release is missing on the server
        bool held_in_third; // a.bin is still held while the third release installs
        bool tampered;      // the waiting bytes are changed before the start
        std::string a_after, n_after;
    } rows[] = {
        {"the next release fails", {{"n.bin", n3}, {"a.bin", a3}}, true, true, false, a2, ""},
        {"the next release installs the target", {{"a.bin", a3}}, false, false, false, a3, ""},
        {"the next release leaves the target for the start too", {{"a.bin", a3}}, false, true, false, a3, ""},
        {"the next release renumbers its files", {{"n.bin", n3}}, false, true, false, a2, n3},
        {"the waiting bytes were changed", {}, false, true, true, a1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        ASSERT_TRUE(site.Start());
        auto publish = [&](std::vector<PublishedFile> files, const std::string& version) {
            fs::remove_all(site.updates);
            for (auto& f : files)
                f.version = version;
            engine_test::Publication pub;
            pub.web_location = site.url;
            pub.files = std::move(files);
            engine_test::Publish(site.updates.string(), pub);
        };
        Machine m;
        publish({{"a.bin", a1}}, "1.0");
        ASSERT_EQ(m.Run(site.args), 0) << m.Log();

        auto held = std::make_unique<plat::FileLock>();
        ASSERT_EQ(held->lock((m.product / "a.bin").string()), plat::SysError::Success);
        publish({{"a.bin", a2}}, "2.0");
        ASSERT_EQ(m.Run(site.args), 0) << m.Log();
        ASSERT_NE(m.Log().find("Some updates was skipped for future reboot."), std::string::npos) << m.Log();
        ASSERT_EQ(kltest::read_file(m.product / "a.bin"), a1);

        if (!row.third.empty()) {
            if (!row.held_in_third) held.reset();
            publish(row.third, "3.0");
            if (row.third_fails) fs::remove(site.updates / "_0002.KL_");
            EXPECT_EQ(m.Run(site.args) != 0, row.third_fails) << m.Log();
        }
        if (row.tampered) {
            for (const std::string& name : Tree(m.Store() / "Restart"))
                if (fs::path(name).filename() == "a.bin")
                    kltest::write_file(m.Store() / "Restart" / name, n3);
        }
        held.reset();
        const bool waits = fs::exists(m.Store() / "KlClient.bat");
        EXPECT_EQ(m.NextStart(), waits ? "1 command(s) run\n" : "0 command(s) run\n");

        EXPECT_TRUE(kltest::read_file(m.product / "a.bin") == row.a_after);
        EXPECT_EQ(fs::exists(m.product / "n.bin"), !row.n_after.empty());
        if (!row.n_after.empty()) {
            EXPECT_TRUE(kltest::read_file(m.product / "n.bin") == row.n_after);
        }
        if (row.tampered) {
            EXPECT_NE(m.Log().find("Copy of " + (m.Store() / "Restart").string()), std::string::npos)
                << m.Log();
        }
        // Nothing waits any more: no RunOnce value, no batch, no bytes.
        EXPECT_EQ(m.NextStart(), "0 command(s) run\n");
        EXPECT_FALSE(fs::exists(m.Store() / "KlClient.bat"));
        EXPECT_FALSE(fs::exists(m.Store() / "Restart")) << Join(Tree(m.Store()));
    }
}

// The upgrade fails on c.bin, which is immutable, and its rollback is killed
// after it put b.bin back. The next start puts a.bin back and reports no
// failure for c.bin, which the upgrade never changed, nor for b.bin.
TEST_F(ClientRecovery, ARollbackCutOffReportsNoFileItNeverChanged) {
    Site site;
    Machine m;
    ASSERT_NO_FATAL_FAILURE(InstallFirst(site, m, "plain"));
    const std::string c = kltest::shell_quote((m.product / "c.bin").string());
    if (std::system(("chattr +i " + c + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "files cannot be made immutable here";
    site.PublishRelease("plain", 2);
    const bool stopped = m.KillAt(site.args, "restoring:1");
    std::system(("chattr -i " + c).c_str());
    ASSERT_TRUE(stopped) << m.Log();
    std::system(("chattr +i " + c).c_str());

    EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
    std::system(("chattr -i " + c).c_str());
    for (const auto& f : Release("plain", 1))
        EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name;
    EXPECT_NE(
        m.Log().find("An earlier run was interrupted in the update Main Update of Editor: 3 of its files "
                     "are put back as they were before it."),
        std::string::npos)
        << m.Log();
}

// A failed upgrade's own rollback finds the product folder read-only once
// it put c.bin back: b.bin and a.bin keep their saved copies, the log names
// them, and a later start with the server down puts them back.
TEST_F(ClientRecovery, ARollbackThatCannotPutFilesBackLeavesThemForALaterStart) {
    Site site;
    Machine m;
    ASSERT_NO_FATAL_FAILURE(InstallFirst(site, m, "plain"));
    site.PublishRelease("plain", 2);
    // The upgrade fails on d.bin, which the client may not write.
    fs::permissions(m.product / "d.bin", fs::perms(0444));
    const std::string product = kltest::shell_quote(m.product.string());
    const pid_t pid = kltest::start_shell(m.Command(site.args, "restoring:1"));
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << m.Log();
    const bool immutable = std::system(("chattr +i " + product + " 2>/dev/null").c_str()) == 0;
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    if (!immutable) GTEST_SKIP() << "folders cannot be made immutable here";
    std::system(("chattr -i " + product).c_str());
    for (const char* name : {"a.bin", "b.bin"})
        EXPECT_NE(m.Log().find((m.product / name).string() + " cannot be put back now: "), std::string::npos)
            << m.Log();

    fs::permissions(m.product / "d.bin", fs::perms(0644));
    EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
    for (const auto& f : Release("plain", 1))
        EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name << "\n" << m.Log();
    EXPECT_NE(
        m.Log().find("An earlier run was interrupted in the update Main Update of Editor: 2 of its files "
                     "are put back as they were before it."),
        std::string::npos)
        << m.Log();
    EXPECT_FALSE(fs::exists(m.Store() / "KLClient.journal"));
}

// An upgrade of many files, some of them new in folders of their own, fails
// on its last file, which the client may not write. Its roll-back puts every
// file back as the very file it was (the same inode, so its bits and owner
// with it) and removes the folders the upgrade made, not a folder of the
// user's it made one in; a roll-back killed half-way is finished so by the
// next start, with the server down. Nothing of the upgrade is left in the
// product or the store.
TEST_F(ClientRecovery, AFailedUpgradeOfManyFilesLeavesTheOldReleaseAndNoFolderOfItsOwn) {
    const struct {
        const char* what;
        const char* stop; // where the roll-back is killed; "": it runs to its end
    } rows[] = {
        {"rolled back by the run", ""},
        {"its roll-back killed half-way", "restoring:100"},
    };
    auto release = [](uint32_t r) {
        std::vector<engine_test::PublishedFile> files;
        for (int i = 0; i < 200; ++i) {
            engine_test::PublishedFile f(
                plat::strprintf("m%03d.dat", i),
                kltest::payload(300 + static_cast<size_t>(i) * 37 % 4000, r * 1000 + i));
            f.compress = i % 2 == 1;
            files.push_back(std::move(f));
        }
        if (r == 2) {
            for (const char* name : {"client.mo", "tools.mo"}) {
                engine_test::PublishedFile f(name, kltest::payload(900, files.size()));
                f.destination = "%PRODUCT%\\share\\locale\\zh_TW\\LC_MESSAGES";
                files.push_back(std::move(f));
            }
            engine_test::PublishedFile guide("guide.txt", kltest::payload(700, 3));
            guide.destination = "%PRODUCT%\\doc\\new";
            files.push_back(std::move(guide));
        }
        files.emplace_back("zz.dat", kltest::payload(500, r));
        return files;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        Machine m;
        ASSERT_TRUE(site.Start());
        auto publish = [&](uint32_t r) {
            fs::remove_all(site.updates);
            engine_test::Publication pub;
            pub.web_location = site.url;
            pub.files = release(r);
            engine_test::Publish(site.updates.string(), pub);
        };
        publish(1);
        ASSERT_EQ(m.Run(site.args), 0) << m.Log();
        kltest::write_file(m.product / "doc" / "readme.txt", "the user's");
        const std::set<std::string> before = Tree(m.product);
        // The upgrade fails on its last file, which the client may not write.
        fs::permissions(m.product / "zz.dat", fs::perms(0444));
        struct stat old_file {};
        ASSERT_EQ(stat((m.product / "m050.dat").c_str(), &old_file), 0);
        publish(2);
        if (*row.stop) {
            ASSERT_TRUE(m.KillAt(site.args, row.stop)) << m.Log();
            EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
            EXPECT_NE(m.Log().find("are put back as they were before it"), std::string::npos) << m.Log();
        } else {
            EXPECT_NE(m.Run(site.args), 0);
        }
        EXPECT_EQ(m.Log().find("cannot be put back"), std::string::npos) << m.Log();
        for (const auto& f : release(1))
            EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name;
        EXPECT_EQ(Join(Tree(m.product)), Join(before));
        struct stat back {};
        ASSERT_EQ(stat((m.product / "m050.dat").c_str(), &back), 0);
        EXPECT_EQ(back.st_ino, old_file.st_ino);
        for (const std::string& name : Tree(m.Store()))
            EXPECT_FALSE(name.starts_with("KLClient.held.") || name.find(".rollback") != std::string::npos ||
                         name == "KLClient.journal")
                << name;
    }
}

// --- the restart batch cut off -------------------------------------------------------

// An inotify watch on a few folders: waits for a name to appear, be moved in
// or go away.
struct Watch {
    int fd = inotify_init1(IN_CLOEXEC);
    ~Watch() { close(fd); }
    void Add(const fs::path& folder) {
        inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
    }
    // True once an event of `mask` on a name `match` accepts was seen.
    bool WaitFor(uint32_t mask, const std::function<bool(const std::string&)>& match, int seconds = 120) {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, seconds * 1000) <= 0) return false;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buf + at);
                if ((e->mask & mask) && e->len > 0 && match(e->name)) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
};

// Two files are in use while release 2 installs, so both wait for the next
// start. The restart batch is then cut off as a power cut would (its whole
// process group killed) at each moment, and the machine starts again: both
// targets end wholly release 2, nothing waits any more, no temporary file is
// left beside them, and the product's log says what was copied.
TEST_F(ClientRecovery, ARestartBatchCutOffRunsAgainAndFinishes) {
    const size_t size = 48u << 20;
    const std::string a1 = kltest::payload(size, 1), b1 = kltest::payload(size, 2);
    const std::string a2 = kltest::payload(size, 3), b2 = kltest::payload(size, 4);
    auto is_temp_of = [](const char* name) {
        return [name = std::string(".") + name + "."](const std::string& n) {
            return n.starts_with(name) && n.ends_with(".restart");
        };
    };
    auto named = [](const char* name) { return [name](const std::string& n) { return n == name; }; };
    struct Moment {
        const char* what;
        uint32_t mask; // 0: at once
        std::function<bool(const std::string&)> match;
        bool in_store;
    } moments[] = {
        {"before it starts", 0, {}, false},
        {"during the copy of a.bin", IN_CREATE, is_temp_of("a.bin"), false},
        {"after the copy of a.bin", IN_MOVED_TO, named("a.bin"), false},
        {"during the copy of b.bin", IN_CREATE, is_temp_of("b.bin"), false},
        {"after the copy of b.bin", IN_MOVED_TO, named("b.bin"), false},
        {"after the batch removed itself", IN_DELETE, named("KlClient.bat"), true},
    };
    Site site;
    ASSERT_TRUE(site.Start());
    auto publish = [&](const std::string& a, const std::string& b, const char* version) {
        fs::remove_all(site.updates);
        engine_test::Publication pub;
        pub.web_location = site.url;
        pub.files = {{"a.bin", a}, {"b.bin", b}};
        for (auto& f : pub.files)
            f.version = version;
        engine_test::Publish(site.updates.string(), pub);
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(std::string("cut off ") + moment.what);
        Machine m;
        publish(a1, b1, "1.0");
        ASSERT_EQ(m.Run(site.args), 0) << m.Log();
        {
            plat::FileLock held_a, held_b;
            ASSERT_EQ(held_a.lock((m.product / "a.bin").string()), plat::SysError::Success);
            ASSERT_EQ(held_b.lock((m.product / "b.bin").string()), plat::SysError::Success);
            publish(a2, b2, "2.0");
            ASSERT_EQ(m.Run(site.args), 0) << m.Log();
        }
        ASSERT_TRUE(fs::exists(m.Store() / "KlClient.bat")) << m.Log();

        Watch watch;
        watch.Add(m.product);
        watch.Add(m.Store());
        const pid_t pid = kltest::start_shell_group("exec " + m.Env() + " " + kltest::shell_quote(kRunOnce) +
                                                    " >/dev/null 2>&1");
        if (moment.mask) {
            EXPECT_TRUE(watch.WaitFor(moment.mask, moment.match)) << "the moment never came";
        }
        kltest::kill_group(pid);

        const std::string again = m.NextStart();
        EXPECT_TRUE(again == "1 command(s) run\n" || again == "0 command(s) run\n") << again;
        EXPECT_TRUE(kltest::read_file(m.product / "a.bin") == a2);
        EXPECT_TRUE(kltest::read_file(m.product / "b.bin") == b2);
        EXPECT_EQ(m.NextStart(), "0 command(s) run\n");
        EXPECT_EQ(Join(Tree(m.product)), Join({"KLClient.LOG", "a.bin", "b.bin"}));
        EXPECT_FALSE(fs::exists(m.Store() / "KlClient.bat"));
        EXPECT_FALSE(fs::exists(m.Store() / "Restart")) << Join(Tree(m.Store()));
        for (const char* name : {"a.bin", "b.bin"})
            EXPECT_NE(m.Log().find(" onto " + (m.product / name).string() + " at this start is done."),
                      std::string::npos)
                << m.Log();
    }
}

// --- recovery that cannot put files back yet ---------------------------------------

// A small memory file system of its own, mounted for a product folder that
// a user's file can fill. Empty when mounting is not allowed here.
struct SmallDisk {
    fs::path path;
    explicit SmallDisk(const fs::path& at) {
        fs::create_directories(at);
        const std::string command =
            "mount -t tmpfs -o size=2m tmpfs " + kltest::shell_quote(at.string()) + " 2>/dev/null";
        if (std::system(command.c_str()) == 0) path = at;
    }
    ~SmallDisk() {
        if (!path.empty()) std::system(("umount " + kltest::shell_quote(path.string())).c_str());
    }
};

// Fills the file system of `folder` with one file of the user's, leaving
// `spare` bytes or less.
void Fill(const fs::path& file, uintmax_t spare) {
    const uintmax_t free = fs::space(file.parent_path()).available;
    const std::string bytes(free > spare ? free - spare : 0, 'u');
    kltest::write_file(file, bytes);
}

// An upgrade killed between copies; at the next start the product folder
// cannot take files back: it is read-only (immutable, which binds root too),
// its disk is full, or a file is held open. The files wait with their saved
// copies, the log names each with its reason, and once the obstacle is gone
// a start with the server down puts every file back. (The full disk's
// upgrade is killed once all four are in place: before that the new bytes
// of the files still to come lie beside them, and the next start frees
// their room first.)
TEST_F(ClientRecovery, ARecoveryThatCannotPutFilesBackWaitsForALaterStart) {
    enum class Obstacle { ReadOnlyFolder, DiskFull, HeldOpen };
    const struct {
        const char* what;
        Obstacle obstacle;
        const char* stop;
        std::vector<const char*> waiting;
        const char* reason;
    } rows[] = {
        {"read-only product folder",
         Obstacle::ReadOnlyFolder,
         "copied:2",
         {"a.bin", "b.bin"},
         " cannot be put back now: "},
        {"disk full",
         Obstacle::DiskFull,
         "copied:4",
         {"a.bin", "b.bin", "c.bin", "d.bin"},
         " cannot be put back now: "},
        {"a file held open", Obstacle::HeldOpen, "copied:2", {"a.bin"}, " is in use by another program: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        const std::string offline = "AUTO LOG=3 INFFILE=" + kDeadServer;
        kltest::TempDir place;
        std::unique_ptr<SmallDisk> disk;
        if (row.obstacle == Obstacle::DiskFull) {
            disk = std::make_unique<SmallDisk>(place / "disk");
            if (disk->path.empty()) {
                std::cerr << "no file system can be mounted here: the full disk is not tried\n";
                continue;
            }
        }
        Machine m({}, disk ? disk->path / "product" : fs::path());
        ASSERT_NO_FATAL_FAILURE(InstallFirst(site, m, "plain"));
        site.PublishRelease("plain", 2);
        ASSERT_TRUE(m.KillAt(site.args, row.stop)) << m.Log();
        const auto r1 = Release("plain", 1), r2 = Release("plain", 2);

        std::unique_ptr<plat::FileLock> holder;
        const fs::path users_file = m.product / "users.dat";
        switch (row.obstacle) {
        case Obstacle::ReadOnlyFolder:
            ASSERT_EQ(std::system(("chattr +i " + kltest::shell_quote(m.product.string())).c_str()), 0);
            break;
        case Obstacle::DiskFull:
            Fill(users_file, 32 * 1024);
            break;
        case Obstacle::HeldOpen:
            holder = std::make_unique<plat::FileLock>();
            ASSERT_EQ(holder->lock((m.product / "a.bin").string()), plat::SysError::Success);
            break;
        }
        EXPECT_NE(m.Run(offline), 0);
        for (const char* name : row.waiting) {
            EXPECT_NE(m.Log().find((m.product / name).string() + row.reason), std::string::npos) << m.Log();
        }
        EXPECT_NE(m.Log().find(plat::strprintf(", %d wait for a later start.", int(row.waiting.size()))),
                  std::string::npos)
            << m.Log();
        // A second start with the obstacle still there keeps them too.
        EXPECT_NE(m.Run(offline), 0);
        if (row.obstacle == Obstacle::ReadOnlyFolder)
            std::system(("chattr -i " + kltest::shell_quote(m.product.string())).c_str());
        fs::remove(users_file);
        holder.reset();

        EXPECT_NE(m.Run(offline), 0);
        for (const auto& f : r1)
            EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name << "\n" << m.Log();
        EXPECT_NE(m.Log().find(plat::strprintf("An earlier run was interrupted in the update Main Update of "
                                               "Editor: %d of its files are put back as they were before it.",
                                               int(row.waiting.size()))),
                  std::string::npos)
            << m.Log();
        for (const std::string& name : Tree(m.Store()))
            EXPECT_FALSE(name.starts_with("KLClient.held.") || name.find(".rollback") != std::string::npos)
                << name;
        EXPECT_FALSE(fs::exists(m.Store() / "KLClient.journal"));

        EXPECT_EQ(m.Run(site.args), 0) << m.Log();
        for (const auto& f : r2)
            EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name;
    }
}

// --- a damaged journal -----------------------------------------------------------------

// An upgrade killed between copies, then its journal damaged (by a disk
// fault, a torn write or a bug) before the next start. Nothing outside the
// product and the client's store is touched, no saved copy is lost: either
// every file is put back, or the saved copies stay and the log names the
// update and their folder; the next successful install removes them.
TEST_F(ClientRecovery, ADamagedJournalLosesNoSavedCopyAndReachesNothingOutside) {
    struct Row {
        const char* what;
        // Damages the journal; the user's files outside lie in `outside`.
        std::function<void(const fs::path& journal, klc::CClientContext& ctx, const fs::path& product,
                           const fs::path& outside)>
            damage;
        bool damaged_lines; // the journal is kept aside
    };
    auto record_of = [](klc::CClientContext& ctx) {
        for (const auto& l : ctx.JournalLines())
            if (l[0] == "+update") return l;
        return std::vector<std::string>();
    };
    const Row rows[] = {
        {"cut to half",
         [](const fs::path& j, auto&, auto&, auto&) { fs::resize_file(j, fs::file_size(j) / 2); }, false},
        {"emptied", [](const fs::path& j, auto&, auto&, auto&) { fs::resize_file(j, 0); }, false},
        {"deleted", [](const fs::path& j, auto&, auto&, auto&) { fs::remove(j); }, false},
        {"filled with random bytes",
         [](const fs::path& j, auto&, auto&, auto&) {
             kltest::write_file(j, kltest::payload(fs::file_size(j), 99) + "\n");
         },
         true},
        {"one line changed in the middle",
         [](const fs::path& j, auto&, auto&, auto&) {
             std::string text = kltest::read_file(j);
             const size_t at = text.find("\nsave\t");
             ASSERT_NE(at, std::string::npos);
             text[at + 8] ^= 1;
             kltest::write_file(j, text);
         },
         true},
        {"a file line naming a file outside",
         [&](const fs::path&, klc::CClientContext& ctx, const fs::path&, const fs::path& outside) {
             const auto u = record_of(ctx);
             ctx.JournalAppend("file", {u[1], (outside / "users.txt").string(), "0", "", "0"});
             ctx.JournalAppend("file", {u[1], (outside / "other.txt").string(), "1", u[4] + "/0", "1"});
         },
         false},
        {"a file line reaching out through ..",
         [&](const fs::path&, klc::CClientContext& ctx, const fs::path& product, const fs::path& outside) {
             const auto u = record_of(ctx);
             const std::string through = (product / ".." / outside.filename() / "users.txt").string();
             ctx.JournalAppend("file", {u[1], through, "0", "", "0"});
         },
         false},
        {"a copy line naming a file of the user's",
         [](const fs::path&, klc::CClientContext& ctx, const fs::path&, const fs::path& outside) {
             ctx.JournalAppend("+copy", {(outside / "users.txt").string(), (outside / "other.txt").string()});
         },
         false},
        {"an update's rollback folder naming a folder of the user's",
         [](const fs::path&, klc::CClientContext& ctx, const fs::path&, const fs::path& outside) {
             ctx.JournalAppend("+update", {"planted", "Editor", "Main Update", outside.string(), ""});
         },
         false},
        {"a run folder that only looks like one",
         [](const fs::path&, klc::CClientContext& ctx, const fs::path&, const fs::path& outside) {
             ctx.JournalAppend("+run", {(outside / "KLClient.abc123").string()});
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        Machine m;
        const fs::path outside = m.dir / "users";
        fs::create_directories(outside / "KLClient.abc123");
        kltest::write_file(outside / "users.txt", "the user's");
        kltest::write_file(outside / "other.txt", "the user's other");
        kltest::write_file(outside / "KLClient.abc123" / "notes.txt", "notes");
        const std::string before = Join(Tree(outside));

        ASSERT_NO_FATAL_FAILURE(InstallFirst(site, m, "plain"));
        site.PublishRelease("plain", 2);
        ASSERT_TRUE(m.KillAt(site.args, "copied:2")) << m.Log();
        const auto r1 = Release("plain", 1), r2 = Release("plain", 2);
        const fs::path journal = m.Store() / "KLClient.journal";
        ASSERT_TRUE(fs::exists(journal));
        {
            klc::CClientContext ctx;
            ctx.store_folder = m.Store().string();
            row.damage(journal, ctx, m.product, outside);
        }

        EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
        const std::string log = m.Log();
        EXPECT_EQ(Join(Tree(outside)), before);
        EXPECT_EQ(kltest::read_file(outside / "users.txt"), "the user's");
        EXPECT_EQ(kltest::read_file(outside / "other.txt"), "the user's other");
        EXPECT_EQ(kltest::read_file(outside / "KLClient.abc123" / "notes.txt"), "notes");
        // Every file is release 1, or the saved copies of those that are not
        // are kept and named.
        bool all_back = true;
        for (const auto& f : r1)
            all_back = all_back && kltest::read_file(m.product / f.name) == f.content;
        if (!all_back) {
            const std::string kept = "The saved copies of the update Main Update of Editor are kept in " +
                                     (m.Store() / "Editor").string() + "/Main Update.rollback.";
            EXPECT_NE(log.find(kept), std::string::npos) << log;
            std::set<std::string> saved;
            for (const std::string& name : Tree(m.Store() / "Editor"))
                if (name.find(".rollback") != std::string::npos &&
                    fs::is_regular_file(m.Store() / "Editor" / name))
                    saved.insert(kltest::read_file(m.Store() / "Editor" / name));
            for (int i : {0, 1})
                if (kltest::read_file(m.product / r1[i].name) != r1[i].content) {
                    EXPECT_TRUE(saved.contains(r1[i].content)) << r1[i].name << " lost its saved copy";
                }
        }
        if (row.damaged_lines) {
            EXPECT_NE(log.find("The journal of the client's work in progress is damaged: it is kept as "),
                      std::string::npos)
                << log;
        }

        // The next successful install removes what was kept; the run
        // folder of the killed run is gone whatever the journal said.
        EXPECT_EQ(m.Run(site.args), 0) << m.Log();
        for (const auto& f : r2)
            EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name;
        for (const std::string& name : Tree(m.Store()))
            EXPECT_EQ(name.find(".rollback"), std::string::npos) << name;
        EXPECT_TRUE(fs::is_empty(m.temp)) << Join(Tree(m.temp));
        EXPECT_EQ(Join(Tree(outside)), before);
    }
}

// --- the working folder --------------------------------------------------------------

// The working folder chosen in the settings takes the update files, their
// pieces and what is unpacked from them; the journal stays in the store, so
// a run killed there is put back even after the setting changed.
TEST_F(ClientRecovery, UpdateFilesGoBelowTheChosenWorkingFolder) {
    Site site;
    Machine m;
    const fs::path work = m.dir / "roomy" / "work", later = m.dir / "elsewhere";
    auto choose = [&](const fs::path& folder) {
        auto reg = plat::Registry::open(m.root / "registry.db");
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg->set_string(plat::Hive::CurrentUser, "Software\\Marovia\\Kestrelite\\KLClient\\General",
                                  "TempFolder", folder.string()),
                  plat::SysError::Success);
    };
    ASSERT_NO_FATAL_FAILURE(InstallFirst(site, m, "pieces"));
    choose(work);
    site.PublishRelease("pieces", 2);

    // Stopped once every file is downloaded and unpacked.
    ASSERT_TRUE(m.KillAt(site.args, "loaded:4")) << m.Log();
    const std::set<std::string> files = Tree(work / "Editor" / "Main Update");
    EXPECT_TRUE(files.contains("_0001.ZIP")) << Join(files);
    EXPECT_TRUE(files.contains("a.bin")) << Join(files);
    EXPECT_TRUE(files.contains("_0004.ZIP")) << Join(files);
    EXPECT_FALSE(fs::exists(m.Store() / "Editor" / "Main Update")) << Join(Tree(m.Store()));
    // Others may share the working folder: the update's folders are private.
    for (const fs::path& folder : {work / "Editor", work / "Editor" / "Main Update"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    EXPECT_TRUE(fs::is_empty(m.temp)) << Join(Tree(m.temp));

    // Killed between copies, then the setting changes before the next start.
    ASSERT_TRUE(m.KillAt(site.args, "copied:2")) << m.Log();
    choose(later);
    EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
    for (const auto& f : Release("pieces", 1))
        EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name << "\n" << m.Log();
    EXPECT_NE(
        m.Log().find("An earlier run was interrupted in the update Main Update of Editor: 2 of its files"),
        std::string::npos)
        << m.Log();

    EXPECT_EQ(m.Run(site.args), 0) << m.Log();
    for (const auto& f : Release("pieces", 2))
        EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name;
    EXPECT_EQ(Join(Tree(later)), "");
    EXPECT_FALSE(fs::exists(m.Store() / "KLClient.journal"));

    // A product folder someone else made in a shared working folder is not
    // used for the update files.
    const fs::path shared = m.dir / "shared";
    fs::create_directories(shared / "Editor");
    if (chown((shared / "Editor").c_str(), 65534, 65534) == 0) {
        choose(shared);
        site.PublishRelease("pieces", 3);
        EXPECT_NE(m.Run(site.args), 0);
        EXPECT_NE(m.Log().find((shared / "Editor").string() + " is not a folder of this user's own"),
                  std::string::npos)
            << m.Log();
        EXPECT_EQ(Join(Tree(shared)), "Editor\n");
        for (const auto& f : Release("pieces", 2))
            EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name;
    }
}

} // namespace
