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

// A machine whose every folder the client writes lies on the disk.
struct DiskMachine : client_use::Machine {
    fs::path home;
    explicit DiskMachine(const fs::path& disk)
        : Machine(disk / "machine", disk / "product"), home(disk / "home") {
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
        // The success value comes after the done line: the older one stays.
        {"the run killed once its done line is flushed", "done", "1"},
        {"a moment after the run ended", "", "2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        kltest::TempDir www;
        kltest::NginxServer nginx{www.str()};
        ASSERT_TRUE(nginx.start()) << nginx.log();
        const std::string url = nginx.url("/updates");
        const std::string args = "AUTO LOG=3 INFFILE=" + url + "/Products.INF";
        auto publish = [&](uint32_t release) {
            fs::remove_all(www / "updates");
            engine_test::Publish((www / "updates").string(), Release(url, release));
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

} // namespace
