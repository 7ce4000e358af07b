// KLClient's updates cut off by a power cut: everything the client writes
// (product folder, machine root with its journal, downloads and registry
// store, HOME, TMPDIR) lies on a disk whose power the test cuts, so only what
// the client flushed survives. The real program runs as a child process
// against nginx on loopback; the machine then starts again from the cut disk
// (the restart batch as the machine's login runs it, then KLClient offline)
// and what lies there is judged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "client/engine/product.h"
#include "client_machine.h"
#include "engine_publish.h"
#include "platform/com/server.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "selfreg_server.h"
#include "support/child_program.h"
#include "support/power_cut.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Nothing listens there: the server is down.
const std::string kDeadServer = "http://127.0.0.1:9/updates/Products.INF";
const char* const kSuccessKey = "Software\\Vendor\\Editor";

// A machine whose every folder the client writes lies on the disk, or, with
// `programs`, the product on a disk of its own.
struct DiskMachine : client_use::Machine {
    fs::path home;
    explicit DiskMachine(const fs::path& disk, const fs::path& programs = {})
        : Machine(disk / "machine", (programs.empty() ? disk : programs) / "product"), home(disk / "home") {
        temp = disk / "temp";
        fs::create_directories(temp);
        fs::create_directories(home);
    }
    std::string ExtraEnv() const override {
        return " HOME=" + kltest::shell_quote(home.string()) +
               " TMPDIR=" + kltest::shell_quote(temp.string());
    }
    // A value of the machine's registry store, read by a process of its own,
    // so that nothing of the test's stays open on the disk.
    std::string RegistryText(plat::Hive hive, const std::string& key, const std::string& name) const {
        int ends[2];
        if (pipe(ends) != 0) return "(no pipe)";
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            const std::string v =
                plat::Registry::open(root / "registry.db")->get_string(hive, key, name, "(none)");
            _exit(write(ends[1], v.data(), v.size()) == static_cast<ssize_t>(v.size()) ? 0 : 1);
        }
        close(ends[1]);
        std::string text;
        char buf[256];
        for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        close(ends[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return text;
    }
};

// a.bin, b.bin and c.bin of a release; it records its number on success.
// Release 2 also brings a module that registers itself.
engine_test::Publication Release(const std::string& url, uint32_t release) {
    engine_test::Publication pub;
    pub.web_location = url;
    const std::pair<const char*, size_t> files[] = {{"a.bin", 300000}, {"b.bin", 150000}, {"c.bin", 100000}};
    for (const auto& [name, size] : files) {
        engine_test::PublishedFile f(name, kltest::payload(size, release * 10 + pub.files.size()));
        f.version = std::to_string(release) + ".0";
        pub.files.push_back(std::move(f));
    }
    if (release == 2) {
        engine_test::PublishedFile module("answer.so", kltest::read_file(KL_SELFREG_DECLARES));
        module.action = klc::ACTION_COPY_REGISTER;
        module.version = "2.0";
        pub.files.push_back(std::move(module));
    }
    pub.common_extra = {
        {"OnSuccess", "HKCU/" + std::string(kSuccessKey) + "/Release," + std::to_string(release)}};
    return pub;
}

// Another program holds a.bin and b.bin open while release 2 installs, so
// their new bytes wait for the next start, c.bin is replaced and the module
// registered; the power goes at a moment after the update's done line is on
// the disk. At the next login the restart batch runs (its RunOnce value
// survived) and the product is wholly release 2, its module registered and,
// once the run had recorded it, its success value there; KLClient's next
// start finds nothing to put back.
TEST(ClientPowerCut, TheRegistryValuesOfAnUpdateSurviveACutAfterItsDoneLine) {
    if (const std::string why = kltest::PowerCutDisk::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    struct Row {
        const char* what;
        const char* stop_at; // "": the run ends by itself
        const char* recorded;
    } rows[] = {
        // The success value is written just after the done line: the older
        // one stays until the next start finishes the commit.
        {"the run killed once its done line is flushed", "done", "1"},
        {"a moment after the run ended", "", "2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        const std::string& url = site.url;
        const std::string& args = site.args;
        auto publish = [&](uint32_t release) {
            fs::remove_all(site.updates);
            engine_test::Publish(site.updates.string(), Release(url, release));
        };
        auto holds = [&](const DiskMachine& m, uint32_t release) {
            for (const auto& f : Release(url, release).files)
                if (kltest::read_file(m.product / f.name) != f.content) return false;
            return true;
        };

        kltest::PowerCutDisk disk;
        ASSERT_EQ(disk.error(), "");
        DiskMachine m(disk.root());
        publish(1);
        ASSERT_EQ(m.Run(args), 0) << m.Log();
        ASSERT_TRUE(holds(m, 1)) << m.Log();
        ASSERT_TRUE(disk.Settle());

        publish(2);
        {
            plat::FileLock held_a, held_b;
            ASSERT_EQ(held_a.lock((m.product / "a.bin").string()), plat::SysError::Success);
            ASSERT_EQ(held_b.lock((m.product / "b.bin").string()), plat::SysError::Success);
            if (*row.stop_at) {
                ASSERT_TRUE(m.KillAt(args, row.stop_at)) << m.Log();
            } else {
                ASSERT_EQ(m.Run(args), 0) << m.Log();
                ASSERT_NE(m.Log().find("Some updates was skipped for future reboot."), std::string::npos)
                    << m.Log();
            }
        }
        ASSERT_TRUE(disk.Cut()) << disk.error();

        EXPECT_EQ(m.RegistryText(plat::Hive::CurrentUser, kSuccessKey, "Release"), row.recorded);
        EXPECT_EQ(m.RegistryText(plat::Hive::ClassesRoot,
                                 plat::clsid_key(selfreg::kClsid) + "\\InprocServer32", ""),
                  (m.product / "answer.so").string());
        EXPECT_EQ(m.NextStart(), "1 command(s) run\n");
        EXPECT_TRUE(holds(m, 2));
        EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
        EXPECT_TRUE(holds(m, 2)) << m.Log();
        EXPECT_EQ(m.Log().find("are put back as they were before it"), std::string::npos) << m.Log();
        EXPECT_EQ(m.RegistryText(plat::Hive::CurrentUser, kSuccessKey, "Release"), "2") << m.Log();
    }
}

// A module registered with klregsvr, which reported success, is still
// registered after a power cut a moment later.
TEST(ClientPowerCut, AModuleKlregsvrRegisteredOutlastsACut) {
    if (const std::string why = kltest::PowerCutDisk::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    kltest::PowerCutDisk disk;
    ASSERT_EQ(disk.error(), "");
    DiskMachine m(disk.root());
    const fs::path module = m.product / "answer.so";
    kltest::write_file(module, kltest::read_file(KL_SELFREG_DECLARES));
    ASSERT_TRUE(disk.Settle());
    ASSERT_EQ(std::system((m.Env() + " " + kltest::shell_quote(KL_REGSVR) + " /s " +
                           kltest::shell_quote(module.string()))
                              .c_str()),
              0);
    ASSERT_TRUE(disk.Cut()) << disk.error();
    EXPECT_EQ(
        m.RegistryText(plat::Hive::ClassesRoot, plat::clsid_key(selfreg::kClsid) + "\\InprocServer32", ""),
        module.string());
}

// The settings KLClient writes when it ends outlast a power cut a moment
// later: here a first run on a fresh machine, with the server down, which
// writes nothing else.
TEST(ClientPowerCut, TheSettingsARunWritesAtItsEndOutlastACut) {
    if (const std::string why = kltest::PowerCutDisk::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    kltest::PowerCutDisk disk;
    ASSERT_EQ(disk.error(), "");
    DiskMachine m(disk.root());
    ASSERT_TRUE(disk.Settle());
    EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
    ASSERT_TRUE(disk.Cut()) << disk.error();
    EXPECT_NE(m.RegistryText(plat::Hive::CurrentUser, "Software\\Marovia\\Kestrelite\\KLClient\\General",
                             "BackupMode"),
              "(none)");
}

// The product on a disk of its own, as on a machine whose programs lie on
// another disk than its data (and the client's journal): a flush of the
// journal carries nothing of the product's disk with it. The power goes
// right after a done line: each file the line vouches for is on the
// product's disk, under its name, and nothing else of the client's is left
// there but the saved copies of release 1 it kept beside their files, which
// the next start removes. Release 2 is killed after a.bin and b.bin were copied into the
// product; in the first row the next start puts them back, in the second
// the install itself reaches its done line.
TEST(ClientPowerCut, TheProductOnAnotherDiskIsWhatTheDoneLineSays) {
    if (const std::string why = kltest::PowerCutDisk::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    struct Row {
        const char* what;
        const char* install_stop; // where release 2's install is killed
        bool recover;             // the next start, with the server down, is killed after its done line
        uint32_t want;
    } rows[] = {
        {"a start that put the copied files back", "copied:2", true, 1},
        {"the install that copied them", "done", false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        const std::string& url = site.url;
        const std::string& args = site.args;
        const std::string offline = "AUTO LOG=3 INFFILE=" + kDeadServer;
        auto publish = [&](uint32_t release) {
            fs::remove_all(site.updates);
            engine_test::Publish(site.updates.string(), Release(url, release));
        };
        kltest::PowerCutDisk data;
        ASSERT_EQ(data.error(), "");
        kltest::PowerCutDisk programs;
        ASSERT_EQ(programs.error(), "");
        DiskMachine m(data.root(), programs.root());
        // Each file of the release, "" when it holds it whole, else what it
        // holds; with `saved`, a hidden second name of a file of release 1
        // may stand beside it.
        auto differs = [&](uint32_t release, bool saved = false) {
            std::string out;
            for (const auto& f : Release(url, release).files)
                if (kltest::read_file(m.product / f.name) != f.content) out += " " + f.name;
            if (release == 1 && fs::exists(m.product / "answer.so")) out += " answer.so (of release 2)";
            for (const auto& e : fs::directory_iterator(m.product)) {
                const std::string name = e.path().filename().string();
                if (!name.starts_with(".")) continue;
                const auto old = Release(url, 1).files;
                if (saved && std::any_of(old.begin(), old.end(), [&](const auto& f) {
                        return name.starts_with("." + f.name + ".") && kltest::read_file(e.path()) == f.content;
                    }))
                    continue;
                out += " " + name;
            }
            return out;
        };
        publish(1);
        ASSERT_EQ(m.Run(args), 0) << m.Log();
        ASSERT_EQ(differs(1), "") << m.Log();
        publish(2);
        ASSERT_TRUE(m.KillAt(args, row.install_stop)) << m.Log();
        if (row.recover) {
            // The copies reached the product's disk by themselves meanwhile.
            ASSERT_TRUE(data.Settle());
            ASSERT_TRUE(programs.Settle());
            ASSERT_TRUE(m.KillAt(offline, "done")) << m.Log();
        }
        ASSERT_TRUE(data.Cut()) << data.error();
        ASSERT_TRUE(programs.Cut()) << programs.error();

        EXPECT_EQ(differs(row.want, true), "") << m.Log();
        EXPECT_NE(m.Run(offline), 0);
        EXPECT_EQ(differs(row.want), "") << m.Log();
        EXPECT_EQ(m.Log().find("cannot be put back"), std::string::npos) << m.Log();
    }
}

// Release 2 is killed after it replaced a.bin and b.bin. At the next start
// another program holds a.bin, so its saved copy moves to a folder of the
// store to wait for a later start, and the install that follows takes that
// copy over as a.bin's own; the run ends right there, killed or by a power
// cut. The product lies on a file system of its own. The next start, with
// the server down, puts every file back from what the journal names, the
// copy taken over included, and leaves nothing in the store.
TEST(ClientPowerCut, AnInstallThatTookOverAHeldCopyIsUndoneWhole) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "the power cut" : "killed");
        std::unique_ptr<kltest::PowerCutDisk> data, programs;
        kltest::TempDir local;
        client_use::OtherFileSystemFolder elsewhere;
        fs::path data_root = local.path(), programs_root = elsewhere.path;
        if (cut) {
            if (const std::string why = kltest::PowerCutDisk::Unavailable(); !why.empty()) {
                std::cerr << "no power cut is tried: " << why << "\n";
                continue;
            }
            data = std::make_unique<kltest::PowerCutDisk>();
            programs = std::make_unique<kltest::PowerCutDisk>();
            ASSERT_EQ(data->error(), "");
            ASSERT_EQ(programs->error(), "");
            data_root = data->root();
            programs_root = programs->root();
        } else if (programs_root.empty()) {
            std::cerr << "no second file system: the kill is not tried\n";
            continue;
        }
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        const std::string offline = "AUTO LOG=3 INFFILE=" + kDeadServer;
        auto publish = [&](uint32_t release) {
            fs::remove_all(site.updates);
            engine_test::Publish(site.updates.string(), Release(site.url, release));
        };
        DiskMachine m(data_root, programs_root);
        publish(1);
        ASSERT_EQ(m.Run(site.args), 0) << m.Log();
        if (cut) {
            ASSERT_TRUE(data->Settle() && programs->Settle());
        }
        publish(2);
        ASSERT_TRUE(m.KillAt(site.args, "copied:2")) << m.Log();
        {
            plat::FileLock held_a;
            ASSERT_EQ(held_a.lock((m.product / "a.bin").string()), plat::SysError::Success);
            ASSERT_TRUE(m.KillAt(site.args, "saved")) << m.Log();
        }
        ASSERT_NE(m.Log().find(" is in use by another program: it is put back at a later start."),
                  std::string::npos)
            << m.Log();
        if (cut) {
            ASSERT_TRUE(data->Cut()) << data->error();
            ASSERT_TRUE(programs->Cut()) << programs->error();
        }

        EXPECT_NE(m.Run(offline), 0);
        for (const auto& f : Release(site.url, 1).files)
            EXPECT_TRUE(kltest::read_file(m.product / f.name) == f.content) << f.name << "\n" << m.Log();
        EXPECT_FALSE(fs::exists(m.product / "answer.so"));
        EXPECT_EQ(m.Log().find("is not one of the client's"), std::string::npos) << m.Log();
        for (const auto& e : fs::recursive_directory_iterator(m.Store())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.starts_with("KLClient.held.") || name.find(".rollback") != std::string::npos ||
                         name == "KLClient.journal")
                << e.path();
        }
    }
}

} // namespace
