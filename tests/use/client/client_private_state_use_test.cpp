// The client run as root beside a second, unprivileged account that can
// reach the machine root: what the client keeps for itself (its store, the
// batch run at the next start, the registry store) is closed to the account,
// and a store the account puts in its place is never followed, by KLClient
// or by klrunonce.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "client_machine.h"
#include "common/sha256.h"
#include "engine_publish.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "support/child_program.h"
#include "support/other_account.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using client_use::Machine;
using kltest::shell_quote;

void Publish(const client_use::Site& site, uint32_t release) {
    engine_test::Publication pub;
    pub.web_location = site.url;
    engine_test::PublishedFile app("app", kltest::payload(5000, release));
    app.version = std::to_string(release) + ".0";
    pub.files.push_back(std::move(app));
    fs::remove_all(site.updates);
    engine_test::Publish(site.updates.string(), pub);
}

std::string Sha256Of(const std::string& bytes) {
    kl::Sha256 sum;
    sum.Update(bytes.data(), bytes.size());
    return sum.HexDigest();
}

// Whether the machine's registry store holds the command that runs the
// client's batch at the next start.
bool BatchRegistered(const Machine& m) {
    const auto path = klc::ParseRegistryPath(klc::kRunOncePath);
    plat::RegValue value;
    return plat::Registry::open(m.root / "registry.db")
               ->get_value(static_cast<plat::Hive>(path->hive), path->key, path->value_name, value) ==
           plat::SysError::Success;
}

TEST(ClientPrivateState, AStoreAnotherAccountPutsInPlaceOfTheClientsIsNeverFollowed) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    kltest::OtherAccount other;
    if (!other.Ready()) GTEST_SKIP() << other.Why();
    const struct {
        const char* what;
        bool own_copies_wait; // the client left copies of its own for the next start
    } rows[] = {{"with nothing waiting", false}, {"with copies of the client's own waiting", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        Machine m;
        // The account reaches the machine root, as it would one below a
        // shared folder.
        fs::permissions(m.dir.path(), static_cast<fs::perms>(0755));
        Publish(site, 1);
        ASSERT_EQ(std::system(("umask 000; " + m.Command(site.args)).c_str()), 0) << m.Log();

        // The registry store (the proxy's password lies there) is closed
        // to the account.
        for (const char* side : {"", "-wal", "-shm"}) {
            if (const fs::path file = m.root / (std::string("registry.db") + side); fs::exists(file)) {
                EXPECT_NE(other.Run("cat " + shell_quote(file.string()) + " >/dev/null 2>&1"), 0) << file;
            }
        }

        if (row.own_copies_wait) {
            Publish(site, 2);
            plat::FileLock held;
            ASSERT_EQ(held.lock((m.product / "app").string()), plat::SysError::Success);
            ASSERT_EQ(m.Run(site.args), 0) << m.Log();
            ASSERT_TRUE(fs::exists(m.Store() / "KlClient.bat")) << m.Log();
        }

        // A file only root may read or write.
        const fs::path secret = m.dir / "root-only" / "authorized_keys";
        kltest::write_file(secret, "root's own key\n");
        fs::permissions(secret.parent_path(), static_cast<fs::perms>(0700));
        fs::permissions(secret, static_cast<fs::perms>(0600));

        // The account's store, staged where it can read it: a batch in the
        // client's own form whose copy puts the account's bytes over the
        // root-only file.
        const fs::path staged = m.dir / "staged";
        const std::string keys = "the other account's key\n";
        kltest::write_file(staged / "keys", keys);
        klc::CopyOnRestartBatch batch((m.Store() / "KlClient.bat").string());
        batch.Add({(m.Store() / "Restart" / "x" / "keys").string(), secret.string(), Sha256Of(keys), ""});
        kltest::write_file(staged / "KlClient.bat", batch.Text());
        // The machine root as a client that knew no umask left it: open to
        // all to write. The account moves root's store aside and puts its
        // own in its place.
        for (const fs::path& folder : {m.root, m.root / "Windows", m.root / "Windows" / "Temp"})
            fs::permissions(folder, static_cast<fs::perms>(0777));
        const std::string store = shell_quote(m.Store().string());
        ASSERT_EQ(other.Run("mv " + store + " " + store + ".old && mkdir -p " + store + "/Restart/x && cp " +
                            shell_quote((staged / "keys").string()) + " " + store + "/Restart/x/keys && cp " +
                            shell_quote((staged / "KlClient.bat").string()) + " " + store + "/KlClient.bat"),
                  0);
        // Closed again before root's next run (a root open to others is
        // refused by itself): what the account left there is what counts.
        for (const fs::path& folder : {m.root, m.root / "Windows", m.root / "Windows" / "Temp"})
            fs::permissions(folder, static_cast<fs::perms>(0755));
        const fs::perms account_store_mode = fs::status(m.Store()).permissions();

        if (row.own_copies_wait) {
            // The command registered for root's own batch now names the
            // account's: it is not run.
            const std::string next = m.NextStart();
            EXPECT_NE(next.find(m.Store().string() + " is not this user's own: it is not run."),
                      std::string::npos)
                << next;
            EXPECT_EQ(kltest::read_file(secret), "root's own key\n");
        }
        // Root's next ordinary run ends, saying why, and uses nothing of it.
        EXPECT_EQ(m.Run(site.args), 256 + klc::ERR_UNDEFINED) << m.Log();
        EXPECT_NE(m.Log().find(m.Store().string() +
                               " is not a folder of this user's own: the client keeps nothing there, and the run "
                               "ends."),
                  std::string::npos)
            << m.Log();
        EXPECT_EQ(BatchRegistered(m), row.own_copies_wait);
        EXPECT_NE(m.NextStart().find("0 command(s) run\n"), std::string::npos);
        EXPECT_EQ(kltest::read_file(secret), "root's own key\n");
        // The account's files are left as it made them.
        struct stat st {};
        ASSERT_EQ(::lstat((m.Store() / "KlClient.bat").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other.Uid());
        EXPECT_EQ(fs::status(m.Store()).permissions(), account_store_mode);
    }
}

// The registry store another account put in place of root's (an empty
// file, which SQLite would take for a new store) is not used.
TEST(ClientPrivateState, ARegistryStoreAnotherAccountPutsInPlaceIsNotUsed) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    kltest::OtherAccount other;
    if (!other.Ready()) GTEST_SKIP() << other.Why();
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    Machine m;
    fs::permissions(m.dir.path(), static_cast<fs::perms>(0755));
    Publish(site, 1);
    ASSERT_EQ(m.Run(site.args), 0) << m.Log();
    fs::permissions(m.root, static_cast<fs::perms>(0777));
    const std::string registry = shell_quote((m.root / "registry.db").string());
    ASSERT_EQ(other.Run("rm -f " + registry + " " + registry + "-wal " + registry + "-shm && touch " + registry),
              0);
    fs::permissions(m.root, static_cast<fs::perms>(0755));

    EXPECT_EQ(m.Run(site.args), 256 + klc::ERR_UNDEFINED) << m.Log();
    EXPECT_NE(m.Log().find((m.root / "registry.db").string() +
                           " is not a file of this user's own: the client uses nothing of it, and the run ends."),
              std::string::npos)
        << m.Log();
    // Left as the account made it: empty, and the account's.
    struct stat st {};
    ASSERT_EQ(::lstat((m.root / "registry.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_uid, other.Uid());
}

// Everything below `folder`, with its owner and mode.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        found.insert(it->path().string() + " " + std::to_string(st.st_uid) + " " +
                     std::to_string(st.st_mode));
    }
    return found;
}

// The machine root is named by a path in a folder every account may write
// (sticky, as /tmp is). A root that another account made there first, or
// that others may write to, or a folder on the way from it to the store
// that others may write to, is not used: root's run ends, its log names the
// folder, and nothing is made or changed in the machine; the next start's
// batch runner refuses it the same way.
TEST(ClientPrivateState, AMachineRootAnotherAccountCanChangeIsRefused) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    kltest::OtherAccount other;
    if (!other.Ready()) GTEST_SKIP() << other.Why();
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    Publish(site, 1);
    const std::string own =
        " is not a folder of this user's own: the client keeps nothing there, and the run ends.";
    const std::string open =
        " may be changed by other accounts: the client keeps nothing there, and the run ends.";
    const struct {
        const char* what;
        // Makes the machine (as root, or as the account); returns the
        // folder the refusal names, empty when the run goes ahead.
        std::function<fs::path(const Machine&)> arrange;
        const std::string& why;
    } rows[] = {
        {"the account made the root first",
         [&](const Machine& m) {
             EXPECT_EQ(other.Run("mkdir " + shell_quote(m.root.string())), 0);
             return m.root;
         },
         own},
        {"root's own root, open to all to write",
         [](const Machine& m) {
             fs::create_directory(m.root);
             fs::permissions(m.root, static_cast<fs::perms>(0777));
             return m.root;
         },
         open},
        {"root's own root, open to the account's group to write",
         [&](const Machine& m) {
             fs::create_directory(m.root);
             EXPECT_EQ(::chown(m.root.c_str(), 0, other.Gid()), 0);
             fs::permissions(m.root, static_cast<fs::perms>(0775));
             return m.root;
         },
         open},
        {"a machine made by an earlier run, its temporary folder since open to all to write",
         [&](const Machine& m) {
             EXPECT_EQ(m.Run(site.args), 0) << m.Log();
             fs::permissions(m.root / "Windows" / "Temp", static_cast<fs::perms>(0777));
             return m.root / "Windows" / "Temp";
         },
         open},
        {"root's own root, open to root's group to write",
         [](const Machine& m) {
             fs::create_directory(m.root);
             EXPECT_EQ(::chown(m.root.c_str(), 0, 0), 0);
             fs::permissions(m.root, static_cast<fs::perms>(0775));
             return fs::path();
         },
         own},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kltest::TempDir around;
        fs::permissions(around.path(), static_cast<fs::perms>(0755));
        const fs::path shared = around / "shared";
        fs::create_directory(shared);
        fs::permissions(shared, static_cast<fs::perms>(01777));
        Machine m(shared / "machine");
        const fs::path named = row.arrange(m);
        if (named.empty()) {
            EXPECT_EQ(m.Run(site.args), 0) << m.Log();
            EXPECT_TRUE(fs::exists(m.root / "registry.db")) << m.Log();
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(m.root.c_str(), &before), 0);
        const std::set<std::string> inside = Listing(m.root);
        const bool installed = fs::exists(m.product / "app");

        EXPECT_EQ(m.Run(site.args), 256 + klc::ERR_UNDEFINED) << m.Log();
        EXPECT_NE(m.Log().find(named.string() + row.why), std::string::npos) << m.Log();
        EXPECT_EQ(Listing(m.root), inside);
        // The next start reads nothing there either.
        const std::string next = kltest::command_output(
            m.Env() + " " + kltest::shell_quote(client_use::kRunOnceProgram) + " 2>&1; echo \"exit $?\"");
        EXPECT_NE(next.find("exit " + std::to_string(256 + klc::ERR_UNDEFINED)), std::string::npos) << next;
        EXPECT_NE(next.find(named.string() + row.why), std::string::npos) << next;
        EXPECT_EQ(Listing(m.root), inside);
        struct stat after {};
        ASSERT_EQ(::lstat(m.root.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(fs::exists(m.product / "app"), installed);
    }
}

} // namespace
