// The real KLClient and klrunonce as root, while a second account that owns
// a folder inside the product, or has a folder of its own in a shared one,
// plants links and files between the client's checks and its writes. What
// counts is what lies on disk afterwards: nothing of root's outside the
// product changes, and nothing set-id appears.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "client_machine.h"
#include "engine_publish.h"
#include "platform/sys/files.h"
#include "support/child_program.h"
#include "support/other_account.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using client_use::Machine;
using kltest::shell_quote;

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Every set-user or set-group file below `folder`.
std::vector<fs::path> SetIdFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink() && (ModeOf(it->path()) & (S_ISUID | S_ISGID))) found.push_back(it->path());
    return found;
}

std::string Content(const std::string& name, uint32_t release) {
    return kltest::payload(5000 + name.size() * 10, release * 100 + static_cast<uint32_t>(name.size()));
}

// One release of the product: `names` in the folder "data", each kept in a
// backup the update removes when it is over (with `backups`).
void Publish(const client_use::Site& site, uint32_t release, const std::vector<std::string>& names,
             bool backups = false) {
    engine_test::Publication pub;
    pub.web_location = site.url;
    for (const std::string& name : names) {
        engine_test::PublishedFile f(name, Content(name, release));
        f.destination = "%PRODUCT%\\data";
        f.version = std::to_string(release) + ".0";
        if (backups) f.extra.push_back({"Backup", "2"});
        pub.files.push_back(std::move(f));
    }
    fs::remove_all(site.updates);
    engine_test::Publish(site.updates.string(), pub);
}

// Runs KLClient until it stops itself at `stop_at`, runs `meanwhile`, lets
// it go on and waits for its end: its exit status, -1 when it never stopped
// there (it ran to its end, which is returned in `ended`).
int RunWithStop(const Machine& m, const std::string& args, const std::string& stop_at,
                const std::function<void()>& meanwhile, int* ended = nullptr) {
    const pid_t pid = m.Start(args, stop_at);
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    if (!WIFSTOPPED(status)) {
        if (ended) *ended = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return -1;
    }
    meanwhile();
    ::kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Fixture {
    kltest::OtherAccount other;
    client_use::Site site;
    Machine m;
    fs::path data = m.product / "data";
    // A root program elsewhere, set-user-id: what an account would like
    // the vendor's bytes to become.
    fs::path vault = m.dir / "vault";
    fs::path program = vault / "program";

    bool Start(std::string& why) {
        if (!other.Ready()) {
            why = other.Why();
            return false;
        }
        if (!kltest::have_program("nginx")) {
            why = "nginx is not available";
            return false;
        }
        if (!site.Start()) {
            why = site.nginx.log();
            return false;
        }
        // The other account reaches the product (as any user may read it)
        // and owns its data folder, as a service account would.
        fs::permissions(m.dir.path(), fs::perms(0755));
        fs::create_directories(data);
        fs::create_directories(vault);
        fs::permissions(vault, fs::perms(0700));
        kltest::write_file(program, "#!/bin/sh\necho root program\n");
        ::chmod(program.c_str(), 04755);
        return true;
    }
    // Release 1's data/app installed, the data folder given to the other
    // account, release 2 published.
    bool AppAtRelease1() {
        Publish(site, 1, {"app"});
        if (m.Run(site.args) != 0) return false;
        ::chown(data.c_str(), other.Uid(), other.Gid());
        Publish(site, 2, {"app"});
        return true;
    }
};

// Release 1 is installed; release 2's run stops once it has saved the file
// it replaces, and the other account swaps that file for a link to a
// set-user-id root program. The update fails for that file: the program
// keeps its bytes and bits, and nothing in the product is set-id.
TEST(ClientLinks, ATargetSwappedAfterTheChecksIsNotReplaced) {
    const struct {
        const char* what;
        bool symbolic; // else a second name for the program itself
    } rows[] = {{"a symbolic link", true}, {"a hard link", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        std::string why;
        if (!f.Start(why)) GTEST_SKIP() << why;
        const Machine& m = f.m;
        ASSERT_TRUE(f.AppAtRelease1()) << m.Log();
        const fs::path app = f.data / "app";
        const int status = RunWithStop(m, f.site.args, "saved", [&] {
            if (row.symbolic) {
                EXPECT_EQ(f.other.Run("rm -f " + shell_quote(app) + " && ln -s " + shell_quote(f.program) + " " +
                                      shell_quote(app)),
                          0);
            } else {
                // Made as root here: the kernel's link protection, a setting,
                // would keep the account itself from it.
                fs::remove(app);
                fs::create_hard_link(f.program, app);
            }
        });
        EXPECT_NE(status, 0) << m.Log();
        EXPECT_NE(m.Log().find("is no longer the file the update saved"), std::string::npos) << m.Log();
        EXPECT_EQ(kltest::read_file(f.program), "#!/bin/sh\necho root program\n");
        EXPECT_EQ(ModeOf(f.program) & 07777, 04755u);
        EXPECT_TRUE(SetIdFiles(m.product).empty() || !row.symbolic) << m.Log();
        if (!row.symbolic) {
            // The program's second name is the only set-id thing there.
            const auto set_id = SetIdFiles(m.product);
            EXPECT_LE(set_id.size(), 1u);
            for (const fs::path& p : set_id)
                EXPECT_EQ(kltest::read_file(p), "#!/bin/sh\necho root program\n") << p;
        }
    }
}

// A file held open gets its copy at the next start; meanwhile the other
// account swaps it for a link to the set-user-id root program. The copy
// replaces the link itself and takes none of the program's bits.
TEST(ClientLinks, TheBatchAtTheNextStartNeverTakesBitsThroughALink) {
    Fixture f;
    std::string why;
    if (!f.Start(why)) GTEST_SKIP() << why;
    const Machine& m = f.m;
    ASSERT_TRUE(f.AppAtRelease1()) << m.Log();
    const fs::path app = f.data / "app";
    {
        plat::FileLock held;
        ASSERT_EQ(held.lock(app.string()), plat::SysError::Success);
        ASSERT_EQ(m.Run(f.site.args), 0) << m.Log();
    }
    ASSERT_TRUE(kltest::read_file(app) == Content("app", 1));
    ASSERT_EQ(f.other.Run("rm -f " + shell_quote(app) + " && ln -s " + shell_quote(f.program) + " " +
                          shell_quote(app)),
              0);
    EXPECT_EQ(m.NextStart(), "1 command(s) run\n");
    EXPECT_EQ(kltest::read_file(f.program), "#!/bin/sh\necho root program\n");
    EXPECT_EQ(ModeOf(f.program) & 07777, 04755u);
    EXPECT_TRUE(SetIdFiles(m.product).empty());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app)));
    EXPECT_TRUE(kltest::read_file(app) == Content("app", 2));
}

// BACKUPDIR= names a folder every account may write. The other account made
// the product's folder there first, and swaps the update's folder in it for
// a link to a root-only folder once the first backup is made: root makes no
// backup in a folder it does not own, so nothing of the root-only folder is
// written or removed.
TEST(ClientLinks, BackupsGoOnlyIntoFoldersOfTheClientsOwn) {
    Fixture f;
    std::string why;
    if (!f.Start(why)) GTEST_SKIP() << why;
    const Machine& m = f.m;
    const fs::path shared = m.dir / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    const std::vector<std::string> names = {"a.bin", "b.bin"};
    Publish(f.site, 1, names);
    ASSERT_EQ(m.Run(f.site.args), 0) << m.Log();
    ::chmod(f.data.c_str(), 0755);
    for (const std::string& name : names)
        ::chmod((f.data / name).c_str(), 0600);
    Publish(f.site, 2, names, true);
    kltest::write_file(f.vault / "b.bin", "root's own");
    ASSERT_EQ(f.other.Run("mkdir " + shell_quote(shared / "Editor")), 0);
    const std::string args = f.site.args + " BACKUPDIR=" + shell_quote(shared);
    int ended = 0;
    const int status = RunWithStop(
        m, args, "saved",
        [&] {
            const fs::path update = shared / "Editor" / "Main Update";
            EXPECT_EQ(f.other.Run("mv " + shell_quote(update) + " " + shell_quote(shared / "Editor" / "aside") +
                                  " && ln -s " + shell_quote(f.vault) + " " + shell_quote(update)),
                      0);
        },
        &ended);
    EXPECT_NE(status == -1 ? ended : status, 0) << m.Log();
    EXPECT_TRUE(kltest::read_file(f.vault / "b.bin") == "root's own") << "root's own file was written";
    EXPECT_FALSE(fs::exists(f.vault / "a.bin"));
    for (const std::string& name : names)
        EXPECT_TRUE(kltest::read_file(f.data / name) == Content(name, 1)) << name;
}

} // namespace
