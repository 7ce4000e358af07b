// KLClient run as root beside a second, unprivileged account of the same
// machine: whatever that account makes in the places it reaches never stops
// a run of root's, nor makes it write through a link into a file of root's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/engine/errors.h"
#include "client_machine.h"
#include "engine_publish.h"
#include "support/child_program.h"
#include "support/other_account.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using client_use::Machine;

// Nothing listens there: the server is down.
const std::string kDeadServer = "http://127.0.0.1:9/updates/Products.INF";
const std::string kOnlyOne = "Only one instance of Kestrelite can be running at a time.";
const char* const kFiles[] = {"a.bin", "b.bin"};

// A machine whose folders the other account may look into, as a machine
// root kept open by hand may be, with a folder beside them that anyone may
// write to, sticky, as the system's temporary folder is.
struct SharedMachine : Machine {
    fs::path shared = dir / "shared";
    SharedMachine() {
        fs::create_directories(root);
        for (const fs::path& folder : {dir.path(), root})
            fs::permissions(folder, static_cast<fs::perms>(0755));
        fs::create_directories(shared);
        fs::permissions(shared, static_cast<fs::perms>(01777));
    }
};

std::string Content(const std::string& name, uint32_t release) {
    return kltest::payload(3000 + name.size() * 10, release * 100 + static_cast<uint32_t>(name.size()));
}

void Publish(const client_use::Site& site, uint32_t release) {
    engine_test::Publication pub;
    pub.web_location = site.url;
    for (const char* name : kFiles) {
        engine_test::PublishedFile f(name, Content(name, release));
        f.version = std::to_string(release) + ".0";
        pub.files.push_back(std::move(f));
    }
    fs::remove_all(site.updates);
    engine_test::Publish(site.updates.string(), pub);
}

// The release every file of the product holds: "1", "2", or "mixed".
std::string Which(const Machine& m) {
    std::string kind;
    for (const char* name : kFiles) {
        const std::string bytes = kltest::read_file(m.product / name);
        const std::string k = bytes == Content(name, 1) ? "1" : bytes == Content(name, 2) ? "2" : "?";
        if (!kind.empty() && k != kind) return "mixed";
        kind = k;
    }
    return kind;
}

// Run as the other account: binds the name under which an older client
// listened for a second instance of root's, takes a shared lock on that
// client's lock file when it can open it, says what it holds in the ready
// file and keeps both until it is killed.
const char* const kHolder = R"(
import fcntl, os, socket, sys, time
folder, ready = os.path.realpath(sys.argv[1]), sys.argv[2]
h = 1469598103934665603
for c in (folder + "/KLClient module execution").encode():
    h = ((h ^ c) * 1099511628211) % (1 << 64)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0kl-instance-0-%016x" % h)
s.listen(8)
held = "bound"
try:
    f = open(folder + "/KLClient module execution.lock", "rb")
    fcntl.flock(f, fcntl.LOCK_SH)
    held += " locked"
except OSError:
    pass
with open(ready + ".part", "w") as r:
    r.write(held)
os.rename(ready + ".part", ready)
while True:
    time.sleep(60)
)";

// The other account binds the instance name an older client used and holds
// a lock on the lock file it left open to all. Root's runs still install,
// a killed one is put back by the next start, and only a second run of
// root's own beside a running one is refused.
TEST(ClientAccounts, AnotherAccountCannotStopARun) {
    kltest::OtherAccount other;
    if (!other.Ready()) GTEST_SKIP() << other.Why();
    if (!kltest::have_program("nginx") || !kltest::have_program("python3"))
        GTEST_SKIP() << "nginx or python3 is not available";
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    SharedMachine m;
    // What an older client left: its instance folder and lock file, open
    // for all to read.
    const fs::path run = m.root / "run";
    fs::create_directories(run);
    fs::permissions(run, static_cast<fs::perms>(0755));
    kltest::write_file(run / "KLClient module execution.lock", "");
    fs::permissions(run / "KLClient module execution.lock", static_cast<fs::perms>(0644));

    const fs::path ready = m.shared / "holding";
    const pid_t holder =
        other.Start("exec python3 -c " + kltest::shell_quote(kHolder) + " " +
                    kltest::shell_quote(run.string()) + " " + kltest::shell_quote(ready.string()));
    ASSERT_TRUE(kltest::wait_until([&] { return fs::exists(ready); }, 30))
        << "the other account holds nothing";
    EXPECT_EQ(kltest::read_file(ready), "bound locked");

    std::string err;
    Publish(site, 1);
    ASSERT_EQ(m.Run(site.args, err), 0) << err << m.Log();
    EXPECT_EQ(err.find(kOnlyOne), std::string::npos) << err;
    EXPECT_EQ(Which(m), "1") << m.Log();

    // Release 2 stops after its first file is in place; beside it a second
    // run of root's is refused as ever.
    Publish(site, 2);
    const pid_t first = m.Start(site.args, "copied:1");
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status)) << m.Log();
    EXPECT_EQ(m.Run("AUTO LOG=0", err), 1);
    EXPECT_NE(err.find(kOnlyOne), std::string::npos) << err;
    kltest::kill_child(first);
    EXPECT_EQ(Which(m), "mixed");

    // The next start puts the killed run's files back, then installs.
    m.Run("AUTO LOG=3 INFFILE=" + kDeadServer, err);
    EXPECT_EQ(err.find(kOnlyOne), std::string::npos) << err;
    EXPECT_EQ(Which(m), "1") << m.Log();
    EXPECT_EQ(m.Run(site.args, err), 0) << err << m.Log();
    EXPECT_EQ(Which(m), "2") << m.Log();

    ::kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// The instance folder in the machine root is the other account's, or a link:
// anyone who owns it could hold the lock or answer in place of a running
// client, so no run starts from it. The run says why, on standard error and
// in the product's log, and ends as for any machine it cannot use.
TEST(ClientAccounts, AnInstanceFolderNotRootsOwnIsRefused) {
    kltest::OtherAccount other;
    if (!other.Ready()) GTEST_SKIP() << other.Why();
    const struct {
        const char* what;
        bool link;
        const char* why;
    } rows[] = {
        {"the other account's folder", false, "belongs to another account"},
        {"a link to a folder of root's", true, "is a link or no folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SharedMachine m;
        const fs::path run = m.root / "run";
        if (row.link) {
            fs::create_directories(m.dir / "elsewhere");
            fs::create_directory_symlink(m.dir / "elsewhere", run);
        } else {
            fs::create_directories(run);
            ASSERT_EQ(::chown(run.c_str(), other.Uid(), other.Gid()), 0);
        }
        std::string err;
        EXPECT_EQ(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer, err), 256 + klc::ERR_UNDEFINED);
        EXPECT_NE(err.find(run.string() + " " + row.why), std::string::npos) << err;
        EXPECT_EQ(err.find(kOnlyOne), std::string::npos) << err;
        EXPECT_NE(m.Log().find(run.string() + " " + row.why), std::string::npos) << m.Log();
    }
}

// LOGFILE= names a place in the shared folder where the other account left
// a link to a file only root may write, or a file of its own. The log is
// not written there, standard error says so, and the run ends as it would.
TEST(ClientAccounts, LogIsNotWrittenThroughALinkOrIntoAnotherAccountsFile) {
    kltest::OtherAccount other;
    if (!other.Ready()) GTEST_SKIP() << other.Why();
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    Publish(site, 1);
    enum class Left { SymbolicLink, HardLink, OwnFile };
    const struct {
        const char* what;
        Left left;
    } rows[] = {
        {"a symbolic link to root's file", Left::SymbolicLink},
        // The kernel may keep the account from linking a file it does not
        // own: root makes the same link.
        {"a hard link to root's file", Left::HardLink},
        {"a file of the other account's", Left::OwnFile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SharedMachine m;
        const fs::path secret = m.dir / "secret";
        kltest::write_file(secret, "root's own\n");
        fs::permissions(secret, static_cast<fs::perms>(0600));
        const fs::path log = m.shared / "client.log";
        switch (row.left) {
        case Left::SymbolicLink:
            ASSERT_EQ(other.Run("ln -s " + kltest::shell_quote(secret.string()) + " " +
                                kltest::shell_quote(log.string())),
                      0);
            break;
        case Left::HardLink:
            fs::create_hard_link(secret, log);
            break;
        case Left::OwnFile:
            ASSERT_EQ(other.Run("echo mine > " + kltest::shell_quote(log.string())), 0);
            break;
        }

        std::string err;
        EXPECT_EQ(m.Run(site.args + " LOGFILE=" + kltest::shell_quote(log.string()), err), 0) << err;
        EXPECT_EQ(Which(m), "1");
        EXPECT_EQ(kltest::read_file(secret), "root's own\n");
        if (row.left == Left::OwnFile) {
            EXPECT_EQ(kltest::read_file(log), "mine\n");
        }
        EXPECT_NE(err.find("The log file " + log.string() +
                           " is a link or another account's file: no log is "
                           "written there."),
                  std::string::npos)
            << err;
    }
}

} // namespace
