// KLClient on file systems that refuse what a local disk takes: a FUSE file
// system that renames with no flags (as the kernel's NFS client does too),
// with and without second names of files, and file systems mounted
// read-only under the machine root or the product.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "client/engine/errors.h"
#include "client/engine/product.h"
#include "client_machine.h"
#include "engine_publish.h"
#include "platform/sys/files.h"
#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using client_use::Machine;
using kltest::shell_quote;

constexpr long kFuseMagic = 0x65735546;
const std::string kNoReplace = "lies on a file system that cannot rename without replacing";

// A bindfs mount of a folder of its own, made as root where FUSE is there;
// `why` says why there is none.
struct FuseMount {
    kltest::TempDir dir;
    fs::path backing = dir / "backing";
    fs::path path = dir / "mount";
    bool mounted = false;
    std::string why;
    FuseMount() {
        if (::geteuid() != 0) {
            why = "mounting a FUSE file system needs root";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why = std::string("/dev/fuse cannot be used: ") + std::strerror(errno);
            return;
        }
        if (!kltest::have_program("bindfs")) {
            why = "bindfs is not installed";
            return;
        }
        fs::create_directories(backing);
        fs::create_directories(path);
        const std::string said = kltest::command_output("bindfs " + shell_quote(backing.string()) + " " +
                                                        shell_quote(path.string()) + " 2>&1");
        struct statfs st {};
        mounted = ::statfs(path.c_str(), &st) == 0 && st.f_type == kFuseMagic;
        if (!mounted) why = "bindfs could not mount a folder: " + said;
    }
    ~FuseMount() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    // Whether the mount refuses a rename that must not replace, for its flag.
    bool RefusesNoReplace() const {
        const fs::path from = path / "probe.from";
        kltest::write_file(from, "x");
        const bool refused = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (path / "probe.to").c_str(),
                                         RENAME_NOREPLACE) != 0 &&
                             errno == EINVAL;
        fs::remove(from);
        fs::remove(path / "probe.to");
        return refused;
    }
};

std::string Content(const std::string& name, int release) {
    return kltest::payload(2000 + name.size() * 100, static_cast<uint32_t>(release * 10 + name.size()));
}

// Release `release` of a.txt and b.txt; with `failing`, a third file that
// renames one the product does not have, which fails the update after the
// two are in place.
void Publish(const client_use::Site& site, int release, bool failing = false) {
    engine_test::Publication pub;
    pub.web_location = site.url;
    for (const char* name : {"a.txt", "b.txt"}) {
        engine_test::PublishedFile f(name, Content(name, release));
        f.version = std::to_string(release) + ".0";
        pub.files.push_back(std::move(f));
    }
    if (failing) {
        engine_test::PublishedFile rename("c.txt", "");
        rename.action = klc::ACTION_RENAME;
        rename.rename_from = "missing.txt";
        pub.files.push_back(std::move(rename));
    }
    fs::remove_all(site.updates);
    engine_test::Publish(site.updates.string(), pub);
}

struct ShimMachine : Machine {
    using Machine::Machine;
    std::string extra;
    std::string ExtraEnv() const override { return extra; }
};

// The machine root and the product lie on a FUSE file system that refuses
// rename flags. New files install, a failed update is put back, a file in
// use waits for the next start, and the log says once what the file system
// lacked: with second names, they take the flag's place; without them (a
// preloaded library refuses every link), a look in the held folder does.
TEST(ClientFileSystems, AFileSystemWithoutRenameFlagsInstallsAndSaysWhatItLacks) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const struct {
        const char* what;
        bool links;
        const char* note;
    } rows[] = {
        {"second names made", true, "as a second name"},
        {"second names refused", false, "nor give a file a second name"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FuseMount fuse;
        if (!fuse.mounted) GTEST_SKIP() << fuse.why;
        if (!fuse.RefusesNoReplace())
            GTEST_SKIP() << "bindfs here renames without replacing: nothing to show";
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        ShimMachine m(fuse.path / "machine", fuse.path / "product");
        if (!row.links) m.extra = client_use::Preload(KL_KILL_SHIM) + " KL_REFUSE_LINKS=1";
        std::string err;

        Publish(site, 1);
        ASSERT_EQ(m.Run(site.args, err), 0) << err << m.Log();
        for (const char* name : {"a.txt", "b.txt"})
            EXPECT_EQ(kltest::read_file(m.product / name), Content(name, 1)) << name;
        EXPECT_EQ(kltest::count_of(m.Log(), kNoReplace), 1u) << m.Log();
        EXPECT_NE(m.Log().find(row.note), std::string::npos) << m.Log();

        // The old files step aside and their saved copies come back.
        Publish(site, 2, true);
        EXPECT_EQ(m.Run(site.args, err), 256 + klc::ERR_NOT_FOUND) << err << m.Log();
        for (const char* name : {"a.txt", "b.txt"})
            EXPECT_EQ(kltest::read_file(m.product / name), Content(name, 1)) << name << "\n" << m.Log();
        EXPECT_EQ(m.Log().find("put back at a later start"), std::string::npos) << m.Log();

        // b.txt is held open: its new bytes wait in the store for the next start.
        Publish(site, 3);
        {
            plat::FileLock held;
            ASSERT_EQ(held.lock((m.product / "b.txt").string()), plat::SysError::Success);
            EXPECT_EQ(m.Run(site.args, err), 0) << err << m.Log();
        }
        EXPECT_EQ(kltest::read_file(m.product / "a.txt"), Content("a.txt", 3)) << m.Log();
        EXPECT_EQ(kltest::read_file(m.product / "b.txt"), Content("b.txt", 1)) << m.Log();
        m.extra.clear();
        m.NextStart();
        EXPECT_EQ(kltest::read_file(m.product / "b.txt"), Content("b.txt", 3)) << m.Log();
    }
}

// A machine root on a file system remounted read-only (made there before,
// or never) cannot hold the instance lock: no run can tell whether another
// works on the machine, so the run ends with 243 and says why on standard
// error and in the product's log, as for any machine it cannot use. A
// read-only product folder fails the update with the file system's own
// reason.
TEST(ClientFileSystems, AReadOnlyFileSystemIsNamedAsSuch) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const struct {
        const char* what;
        bool machine;   // the machine root lies there, else the product
        bool installed; // release 1 was installed before the file system became read-only
        int status;
        const char* said; // on standard error, and the log
    } rows[] = {
        {"the machine root", true, true, 256 + klc::ERR_UNDEFINED,
         "run/KLClient module execution.lock: Read-only file system."},
        {"a machine root never made", true, false, 256 + klc::ERR_UNDEFINED,
         "machine cannot be made: Read-only file system."},
        {"the product", false, true, 256 + klc::ERR_COPY,
         "a.txt. Unable to copy file. Read-only file system."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        client_use::MemoryFileSystem disk("16m");
        if (!disk.mounted) GTEST_SKIP() << disk.why;
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        Machine m(row.machine ? disk.path / "machine" : fs::path(),
                  row.machine ? fs::path() : disk.path / "product");
        // The log lies where it can be written.
        const fs::path log = m.dir / "log" / "KLClient.LOG";
        fs::create_directories(log.parent_path());
        const std::string args = site.args + " LOGFILE=" + shell_quote(log.string());
        std::string err;
        if (row.installed) {
            Publish(site, 1);
            ASSERT_EQ(m.Run(args, err), 0) << err << kltest::read_file(log);
        }

        ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
        Publish(site, 2);
        EXPECT_EQ(m.Run(args, err), row.status) << err << kltest::read_file(log);
        if (row.machine) {
            EXPECT_NE(err.find(row.said), std::string::npos) << err;
        }
        EXPECT_NE(kltest::read_file(log).find(row.said), std::string::npos) << kltest::read_file(log);
        EXPECT_EQ(kltest::read_file(m.product / "a.txt"), row.installed ? Content("a.txt", 1) : "");
    }
}

} // namespace
