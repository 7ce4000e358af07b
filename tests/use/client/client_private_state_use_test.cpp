// The client run as root beside a second, unprivileged account that can
// reach the machine root: what the client keeps for itself (its store, the
// batch run at the next start, the registry store) is closed to the account,
// and a store the account puts in its place is never followed, by KLClient
// or by klrunonce.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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

} // namespace
