// The permission bits and owners of a product's files across updates: the
// real KLClient against nginx on loopback replaces files whose modes (and,
// as root, owners) the administrator set, by an install, by the batch run at
// the next start for files held open, and puts them back after a kill. What
// counts is what lies on disk afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "client_machine.h"
#include "engine_publish.h"
#include "platform/base/strings.h"
#include "platform/sys/files.h"
#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using client_use::Machine;

// Nothing listens there: the server is down.
const std::string kDeadServer = "http://127.0.0.1:9/updates/Products.INF";

// Owner, group and permission bits of a file.
struct Bits {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const Bits&) const = default;
};

Bits BitsOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

void PrintTo(const Bits& b, std::ostream* os) {
    *os << plat::strprintf("%04o %u:%u", static_cast<unsigned>(b.mode), static_cast<unsigned>(b.uid),
                           static_cast<unsigned>(b.gid));
}

// The files the administrator has given modes of their own: a program, a
// private file, a shared one, one that comes in an archive, and (as root)
// one that belongs to another user and group. Each keeps a backup.
struct Given {
    const char* name;
    mode_t mode;
    bool compress;
    bool other_owner;
};

const Given kGiven[] = {
    {"app", 0755, false, false},       {"secret.conf", 0600, false, false}, {"plain.txt", 0664, false, false},
    {"packed.dat", 0640, true, false}, {"owned.dat", 0640, false, true},
};

constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 12345;

bool AsRoot() {
    return ::geteuid() == 0;
}

std::vector<Given> GivenHere() {
    std::vector<Given> given;
    for (const Given& g : kGiven)
        if (!g.other_owner || AsRoot()) given.push_back(g);
    return given;
}

std::string Content(const std::string& name, uint32_t release) {
    return kltest::payload(20000 + name.size() * 100, release * 100 + static_cast<uint32_t>(name.size()));
}

// Release 2 brings two new files besides: a program in an archive that
// stores its execute permission, and a plain file.
void Publish(const client_use::Site& site, uint32_t release) {
    engine_test::Publication pub;
    pub.web_location = site.url;
    if (release == 2) {
        engine_test::PublishedFile tool("tool", Content("tool", release));
        tool.compress = true;
        tool.mode = 0755;
        pub.files.push_back(std::move(tool));
        pub.files.emplace_back("fresh.txt", Content("fresh.txt", release));
    }
    for (const Given& g : GivenHere()) {
        engine_test::PublishedFile f(g.name, Content(g.name, release));
        f.compress = g.compress;
        f.extra.push_back({"Backup", "3"}); // kept after the install
        pub.files.push_back(std::move(f));
    }
    for (auto& f : pub.files)
        f.version = std::to_string(release) + ".0";
    fs::remove_all(site.updates);
    engine_test::Publish(site.updates.string(), pub);
}

// Which release every given file holds: "1", "2", or each file's.
std::string Which(const Machine& m) {
    std::string each, kind;
    bool same = true;
    for (const Given& g : GivenHere()) {
        const std::string bytes = kltest::read_file(m.product / g.name);
        std::string k = bytes == Content(g.name, 1) ? "1" : bytes == Content(g.name, 2) ? "2" : "?";
        same = same && (kind.empty() || k == kind) && k != "?";
        kind = k;
        each += std::string(" ") + g.name + "=" + k;
    }
    return same ? kind : "mixed:" + each;
}

// A saved copy of `name` anywhere below `folder` but the file itself.
std::vector<fs::path> CopiesOf(const fs::path& folder, const std::string& name, const fs::path& except) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name && it->path() != except && it->is_regular_file())
            found.push_back(it->path());
    return found;
}

enum class Replaced { ByInstall, ByTheBatchAtTheNextStart, PutBackAfterAKill };

// Release 1 installed, its files given their modes and owners, then release
// 2 replaces them one of three ways: each file ends with the bits it was given.
TEST(ClientModes, AReplacedFileKeepsItsModeAndOwner) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const struct {
        const char* what;
        Replaced how;
        const char* want; // the release the files hold at the end
    } rows[] = {
        {"an install", Replaced::ByInstall, "2"},
        {"the batch at the next start after the files were held", Replaced::ByTheBatchAtTheNextStart, "2"},
        {"the recovery after a kill before the update was final", Replaced::PutBackAfterAKill, "1"},
    };
    const mode_t umask_now = ::umask(022);
    ::umask(umask_now);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        const std::string& args = site.args;
        Machine m;
        Publish(site, 1);
        ASSERT_EQ(m.Run(args), 0) << m.Log();
        ASSERT_EQ(Which(m), "1");

        std::map<std::string, Bits> given;
        for (const Given& g : GivenHere()) {
            const fs::path file = m.product / g.name;
            if (g.other_owner) ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherGroup), 0);
            fs::permissions(file, static_cast<fs::perms>(g.mode));
            given[g.name] = BitsOf(file);
        }
        Publish(site, 2);

        switch (row.how) {
        case Replaced::ByInstall:
            ASSERT_EQ(m.Run(args), 0) << m.Log();
            break;
        case Replaced::ByTheBatchAtTheNextStart: {
            std::vector<std::unique_ptr<plat::FileLock>> held;
            for (const Given& g : GivenHere()) {
                held.push_back(std::make_unique<plat::FileLock>());
                ASSERT_EQ(held.back()->lock((m.product / g.name).string()), plat::SysError::Success);
            }
            ASSERT_EQ(m.Run(args), 0) << m.Log();
            ASSERT_EQ(Which(m), "1") << m.Log();
            // While they wait, the new bytes are open to nobody the old
            // ones were closed to.
            for (const Given& g : GivenHere()) {
                const auto waiting = CopiesOf(m.Store() / "Restart", g.name, {});
                ASSERT_EQ(waiting.size(), 1u) << g.name << "\n" << m.Log();
                EXPECT_EQ(BitsOf(waiting.front()).mode & ~given[g.name].mode, 0u)
                    << g.name << " waits as " << ::testing::PrintToString(BitsOf(waiting.front()));
            }
            held.clear();
            EXPECT_EQ(m.NextStart(), "1 command(s) run\n");
            break;
        }
        case Replaced::PutBackAfterAKill:
            // Killed once every file is in place, before the update is final.
            ASSERT_TRUE(m.KillAt(args, "copied:" + std::to_string(GivenHere().size() + 2))) << m.Log();
            ASSERT_EQ(Which(m), "2") << m.Log();
            m.Run("AUTO LOG=3 INFFILE=" + kDeadServer);
            break;
        }

        EXPECT_EQ(Which(m), row.want) << m.Log();
        for (const Given& g : GivenHere())
            EXPECT_EQ(BitsOf(m.product / g.name), given[g.name]) << g.name;
        if (row.how != Replaced::ByInstall) continue;

        // The backups of release 1 are as closed as the files they keep.
        for (const Given& g : GivenHere()) {
            const auto backups = CopiesOf(m.product, g.name, m.product / g.name);
            ASSERT_EQ(backups.size(), 1u) << g.name;
            EXPECT_EQ(kltest::read_file(backups.front()), Content(g.name, 1));
            EXPECT_EQ(BitsOf(backups.front()), given[g.name]) << g.name << " backup";
        }
        // New files: the archive's program runs, a plain copy does not, and
        // neither is open to more than the umask lets.
        EXPECT_EQ(BitsOf(m.product / "tool").mode, 0755u);
        EXPECT_EQ(BitsOf(m.product / "fresh.txt").mode, 0644u & ~umask_now);
    }
}

// The permission bits of a file or folder itself (0 when it is missing).
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The client as a shell started with `mask` would start it.
std::string WithUmask(mode_t mask, const std::string& command) {
    return plat::strprintf("umask %03o; ", static_cast<unsigned>(mask)) + command;
}

// Whatever umask the client is started with (one that opens all, one that
// closes all), the machine's folders and the folders an update adds are open
// to all to read, the client's own state to it alone, and new files follow
// the umask alike, whether they came plain or in an archive.
TEST(ClientModes, WhatARunMakesHasItsModesWhateverTheUmask) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE(plat::strprintf("umask %03o", static_cast<unsigned>(mask)));
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        Machine m;
        engine_test::Publication pub;
        pub.web_location = site.url;
        engine_test::PublishedFile tool("tool", Content("tool", 1));
        tool.compress = true;
        tool.mode = 0755;
        pub.files.push_back(std::move(tool));
        pub.files.emplace_back("fresh.txt", Content("fresh.txt", 1));
        engine_test::PublishedFile nested("nested.txt", Content("nested.txt", 1));
        nested.destination = "%PRODUCT%\\sub\\deeper";
        pub.files.push_back(std::move(nested));
        engine_test::Publish(site.updates.string(), pub);

        // Stopped at its first copy, the run's journal and the registry
        // store's side files are there to look at.
        const pid_t pid = kltest::start_shell(WithUmask(mask, m.Command(site.args, "copied")));
        int status = 0;
        waitpid(pid, &status, WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(status)) << m.Log();
        EXPECT_EQ(ModeOf(m.Store() / "KLClient.journal"), 0600u);
        for (const char* side : {"", "-wal", "-shm"}) {
            if (const fs::path file = m.root / (std::string("registry.db") + side); fs::exists(file)) {
                EXPECT_EQ(ModeOf(file), 0600u) << file;
            }
        }
        kltest::kill_child(pid);
        // The next run puts back what the killed one did and installs anew.
        status = std::system(WithUmask(mask, m.Command(site.args)).c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m.Log();

        for (const fs::path& folder :
             {m.root, m.root / "Windows", m.root / "Windows" / "System32", m.root / "Windows" / "Temp",
              m.root / "Program Files", m.root / "Program Files" / "Common Files", m.product / "sub",
              m.product / "sub" / "deeper"})
            EXPECT_EQ(ModeOf(folder), 0755u) << folder;
        EXPECT_EQ(ModeOf(m.Store()), 0700u);
        EXPECT_EQ(ModeOf(m.root / "run"), 0700u);
        for (const char* side : {"", "-wal", "-shm"}) {
            if (const fs::path file = m.root / (std::string("registry.db") + side); fs::exists(file)) {
                EXPECT_EQ(ModeOf(file), 0600u) << file;
            }
        }
        ASSERT_EQ(kltest::read_file(m.product / "sub" / "deeper" / "nested.txt"), Content("nested.txt", 1));
        EXPECT_EQ(ModeOf(m.product / "tool"), 0755u & ~mask);
        EXPECT_EQ(ModeOf(m.product / "fresh.txt"), 0644u & ~mask);
        EXPECT_EQ(ModeOf(m.product / "sub" / "deeper" / "nested.txt"), 0644u & ~mask);
    }
}

} // namespace
