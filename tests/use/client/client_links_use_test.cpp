// The real KLClient and klrunonce as root, while a second account that owns
// a folder inside the product, or has a folder of its own in a shared one,
// plants links and files between the client's checks and its writes. What
// counts is what lies on disk afterwards: nothing of root's outside the
// product changes, and nothing set-id appears.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// One release of the product: `names` in the folder `folder`, each kept in
// a backup the update removes when it is over (with `backups`), installed
// where the file there compares as `compare` says (none: always).
void Publish(const client_use::Site& site, uint32_t release, const std::vector<std::string>& names,
             bool backups = false, const std::string& compare = {}, const std::string& folder = "data") {
    engine_test::Publication pub;
    pub.web_location = site.url;
    for (const std::string& name : names) {
        engine_test::PublishedFile f(name, Content(name, release));
        f.destination = "%PRODUCT%\\" + folder;
        f.version = std::to_string(release) + ".0";
        if (backups) f.extra.push_back({"Backup", "2"});
        if (!compare.empty()) f.extra.push_back({"Compare", compare});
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

// Starts KLClient as the leader of a session of its own without a terminal,
// as a timer or a service starts it: the first terminal such a process
// opens, unless it says otherwise, becomes its controlling terminal.
pid_t StartSessionLeader(const Machine& m, const std::string& args, const std::string& stop_at) {
    const std::string command = m.Command(args, stop_at);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The other account puts a link to its own terminal where the update ships
// a file, in the folder it owns. Root's run, a session leader without a
// terminal, compares that file (by version, by date): it never takes the
// terminal as its own, the account's ^C does not reach it, and the log
// says the target is not a file.
TEST(ClientLinks, ALinkToAnAccountsTerminalNeverBecomesRootsTerminal) {
    const struct {
        const char* what;
        const char* compare;
    } rows[] = {{"by version", "1"}, {"by date", "2"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        std::string why;
        if (!f.Start(why)) GTEST_SKIP() << why;
        const Machine& m = f.m;
        Publish(f.site, 1, {"app"}, false, row.compare);
        ASSERT_EQ(m.Run(f.site.args), 0) << m.Log();
        ::chown(f.data.c_str(), f.other.Uid(), f.other.Gid());
        Publish(f.site, 2, {"app"}, false, row.compare);
        // The account's terminal.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const std::string terminal = ::ptsname(master);
        ASSERT_EQ(::chown(terminal.c_str(), f.other.Uid(), f.other.Gid()), 0);
        const fs::path app = f.data / "app";
        ASSERT_EQ(f.other.Run("rm -f " + shell_quote(app) + " && ln -s " + shell_quote(terminal) + " " +
                              shell_quote(app)),
                  0);
        const pid_t pid = StartSessionLeader(m, f.site.args, "loaded");
        int status = 0;
        ::waitpid(pid, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            pid_t session = 0;
            EXPECT_NE(::ioctl(master, TIOCGSID, &session), 0) << "root's run took the terminal of session "
                                                               << session;
            EXPECT_EQ(::write(master, "\x03", 1), 1); // the account's ^C
            ::kill(pid, SIGCONT);
            ::waitpid(pid, &status, 0);
        }
        ::close(master);
        EXPECT_TRUE(WIFEXITED(status)) << "root's run was ended by a signal";
        EXPECT_NE(m.Log().find(app.string() + " is not a file."), std::string::npos) << m.Log();
        EXPECT_TRUE(fs::is_symlink(app));
    }
}

// With the kernel's link protection off (a setting, not a promise), the
// account that owns the data folder makes the product's file a second name
// of a set-user-id root program before root's update. The update replaces
// the name alone: the vendor's file gets no set-id bit, and the program
// keeps its bits and bytes.
TEST(ClientLinks, ASecondNameOfASetIdProgramLendsNothingAndLosesNothing) {
    Fixture f;
    std::string why;
    if (!f.Start(why)) GTEST_SKIP() << why;
    const Machine& m = f.m;
    ASSERT_TRUE(f.AppAtRelease1()) << m.Log();
    const fs::path bin = m.dir / "bin", tool = bin / "tool", app = f.data / "app";
    fs::create_directories(bin);
    fs::permissions(bin, fs::perms(0755));
    const std::string bytes = "#!/bin/sh\necho tool\n";
    kltest::write_file(tool, bytes);
    ASSERT_EQ(::chmod(tool.c_str(), 04755), 0);
    const char* setting = "/proc/sys/fs/protected_hardlinks";
    std::string was;
    std::ifstream(setting) >> was;
    if (was.empty() || !std::ofstream(setting).write("0", 1)) GTEST_SKIP() << "the link protection cannot be set";
    const int linked = f.other.Run("rm -f " + shell_quote(app) + " && ln " + shell_quote(tool) + " " + shell_quote(app));
    std::ofstream(setting) << was;
    ASSERT_EQ(linked, 0);
    ASSERT_TRUE(fs::equivalent(app, tool));

    EXPECT_EQ(m.Run(f.site.args), 0) << m.Log();
    EXPECT_NE(m.Log().find(app.string() + " lies in a folder another account may change"), std::string::npos)
        << m.Log();
    EXPECT_TRUE(kltest::read_file(app) == Content("app", 2));
    EXPECT_EQ(ModeOf(app) & (S_ISUID | S_ISGID), 0u);
    EXPECT_EQ(kltest::read_file(tool), bytes);
    EXPECT_EQ(ModeOf(tool) & 07777, 04755u);
}

// Any account that may read a product file may hold a lock on it. The run
// leaves that file for the next start, as a file in use; the copy at the
// next start is made whatever lock a reader holds.
TEST(ClientLinks, AReadersLockDoesNotHoldBackTheCopyAtTheNextStart) {
    Fixture f;
    std::string why;
    if (!f.Start(why)) GTEST_SKIP() << why;
    const Machine& m = f.m;
    Publish(f.site, 1, {"app"});
    ASSERT_EQ(m.Run(f.site.args), 0) << m.Log();
    Publish(f.site, 2, {"app"});
    const fs::path app = f.data / "app";
    const pid_t reader = f.other.Start("exec flock -s " + shell_quote(app) + " sleep 60");
    ASSERT_TRUE(kltest::wait_until([&] { return plat::file_in_use(app.string()); }, 10));
    EXPECT_EQ(m.Run(f.site.args), 0) << m.Log();
    EXPECT_TRUE(kltest::read_file(app) == Content("app", 1));
    EXPECT_EQ(m.NextStart(), "1 command(s) run\n");
    EXPECT_TRUE(kltest::read_file(app) == Content("app", 2)) << kltest::read_file(m.product / "KLClient.LOG");
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
}

// An administrator's link in the data folder, root's own, names a root-only
// folder. Once the update has replaced its first file, the account that
// owns the data folder moves that link to the name of the folder the update
// writes in: no link is followed in a folder another account may change, so
// the rest of the update writes nothing into the root-only folder, and its
// roll-back neither removes nor replaces anything there.
TEST(ClientLinks, ARootLinkMovedInByTheFoldersOwnerIsNotFollowed) {
    Fixture f;
    std::string why;
    if (!f.Start(why)) GTEST_SKIP() << why;
    const Machine& m = f.m;
    Publish(f.site, 1, {"x.bin", "y.bin"}, false, {}, "data\\sub");
    ASSERT_EQ(m.Run(f.site.args), 0) << m.Log();
    ::chown(f.data.c_str(), f.other.Uid(), f.other.Gid());
    // z.bin is new; y.bin, last, finds its folder changed and fails the update.
    Publish(f.site, 2, {"x.bin", "z.bin", "y.bin"}, false, {}, "data\\sub");
    kltest::write_file(f.vault / "x.bin", "root's own");
    fs::create_directory_symlink(f.vault, f.data / "logs");
    int ended = 0;
    const int status = RunWithStop(
        m, f.site.args, "copied",
        [&] {
            EXPECT_EQ(f.other.Run("cd " + shell_quote(f.data) + " && mv sub aside && mv logs sub"), 0);
        },
        &ended);
    EXPECT_NE(status, -1) << "the run never stopped after its first copy: " << ended;
    EXPECT_TRUE(kltest::read_file(f.vault / "x.bin") == "root's own") << m.Log();
    std::vector<std::string> in_vault;
    for (const auto& e : fs::directory_iterator(f.vault))
        in_vault.push_back(e.path().filename().string());
    std::sort(in_vault.begin(), in_vault.end());
    EXPECT_EQ(in_vault, (std::vector<std::string>{"program", "x.bin"})) << m.Log();
}

} // namespace
