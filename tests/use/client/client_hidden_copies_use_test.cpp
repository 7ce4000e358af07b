// KLClient run as root with the product on another file system than its
// store, beside an unprivileged account that owns a folder inside the
// product. There the client copies each file's new bytes, and on a failed
// update its saved bytes, beside the file under a hidden name, and the
// account may swap that name for whatever it likes: a second name of a file
// of root's, a file of its own, a link, a FIFO. Root gives nothing of its
// own away through such a name and takes nothing of the account's for its
// own: the update installs whole or is put back whole, and the log says
// what was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "client_machine.h"
#include "engine_publish.h"
#include "support/child_program.h"
#include "support/other_account.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTheirs = 6; // files in the account's folder
constexpr int kOurs = 4;   // files in the product's own folder
const std::string kRootText = "root's own\n";

std::string Name(bool theirs, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d.txt", theirs ? "f" : "a", i);
    return name;
}

std::string Content(const std::string& name, uint32_t release) {
    return kltest::payload(2000 + name.size() * 37, release * 1000 + static_cast<uint32_t>(name[1]));
}

// What is done to the hidden copy of f000.txt's new bytes.
enum class Swap { HardLinkToRoots, OwnFile, SymbolicLink, Fifo };

// The account's shell command that replaces the hidden name `name` in
// `folder` by what `swap` says; `root_file` is root's file on that disk.
std::string SwapCommand(Swap swap, const fs::path& folder, const std::string& name,
                        const fs::path& root_file) {
    const std::string at = kltest::shell_quote((folder / name).string());
    const std::string part = kltest::shell_quote((folder / "swap.part").string());
    switch (swap) {
    case Swap::HardLinkToRoots:
        return "ln " + kltest::shell_quote(root_file.string()) + " " + part + " && mv -f " + part + " " + at;
    case Swap::OwnFile:
        return "echo mine > " + part + " && mv -f " + part + " " + at;
    case Swap::SymbolicLink:
        return "ln -s " + kltest::shell_quote(root_file.string()) + " " + part + " && mv -f " + part + " " +
               at;
    case Swap::Fifo:
        return "mkfifo " + part + " && mv -f " + part + " " + at;
    }
    return "false";
}

// The hidden names beside `file` in `folder`: ".<file>.<8 letters>".
std::vector<std::string> HiddenBeside(const fs::path& folder, const std::string& file) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.starts_with("." + file + ".") && n.size() == file.size() + 10) names.push_back(n);
    }
    return names;
}

struct Stat {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};

Stat StatOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// A machine whose runs may take further environment words.
struct Machine : client_use::Machine {
    using client_use::Machine::Machine;
    std::string extra;
    std::string ExtraEnv() const override { return extra; }
};

// The product on its own disk, an account owning its folder "user" there,
// and a file of root's on the same disk that the account may link to.
struct Racing {
    kltest::OtherAccount other;
    client_use::SecondFileSystem disk;
    std::unique_ptr<Machine> m;
    client_use::Site site;
    fs::path user;
    fs::path root_file;
    std::string skip;

    explicit Racing(mode_t root_mode) {
        if (!other.Ready()) {
            skip = other.Why();
            return;
        }
        if (!kltest::have_program("nginx")) {
            skip = "nginx is not available";
            return;
        }
        if (disk.path.empty()) {
            skip = "no second file system";
            return;
        }
        m = std::make_unique<Machine>(fs::path(), disk.path / "product");
        for (const fs::path& folder : {disk.dir.path(), disk.path, m->product, m->dir.path()})
            fs::permissions(folder, static_cast<fs::perms>(0755));
        user = m->product / "user";
        fs::create_directories(user);
        if (::chown(user.c_str(), other.Uid(), other.Gid()) != 0)
            skip = "the account's folder cannot be given";
        root_file = disk.path / "roots";
        kltest::write_file(root_file, kRootText);
        ::chmod(root_file.c_str(), root_mode);
        if (!site.Start()) skip = "nginx did not start: " + site.nginx.log();
    }

    void Publish(uint32_t release) const {
        engine_test::Publication pub;
        pub.web_location = site.url;
        for (bool theirs : {true, false})
            for (int i = 0; i < (theirs ? kTheirs : kOurs); ++i) {
                const std::string name = Name(theirs, i);
                engine_test::PublishedFile f(name, Content(name, release));
                f.compress = i % 2 == 1;
                f.version = std::to_string(release) + ".0";
                if (theirs) f.destination = "%PRODUCT%\\user";
                pub.files.push_back(std::move(f));
            }
        fs::remove_all(site.updates);
        engine_test::Publish(site.updates.string(), pub);
    }

    // "1" or "2" when every file holds that release, else what each holds.
    std::string Which() const {
        std::string each, kind;
        bool mixed = false;
        for (bool theirs : {true, false})
            for (int i = 0; i < (theirs ? kTheirs : kOurs); ++i) {
                const std::string name = Name(theirs, i);
                // Never read through what another account may have put there.
                const fs::path file = (theirs ? user : m->product) / name;
                const std::string bytes =
                    fs::is_regular_file(fs::symlink_status(file)) ? kltest::read_file(file) : std::string();
                const std::string k = bytes == Content(name, 1) ? "1" : bytes == Content(name, 2) ? "2" : "?";
                each += " " + name + "=" + k;
                if (!kind.empty() && k != kind) mixed = true;
                kind = k;
            }
        return mixed || kind == "?" ? "mixed:" + each : kind;
    }

    // Release 1 installed, and the account's files made its own.
    void InstallFirst() const {
        Publish(1);
        ASSERT_EQ(m->Run(site.args), 0) << m->Log();
        ASSERT_EQ(Which(), "1") << m->Log();
        for (int i = 0; i < kTheirs; ++i)
            ASSERT_EQ(::chown((user / Name(true, i)).c_str(), other.Uid(), other.Gid()), 0);
        Publish(2);
    }

    // Starts an upgrade that stops at `stop_at`, has the account swap the
    // hidden copy beside f000.txt as `swap` says, and lets the run go on to
    // its end: the copy's name, and the run's exit status in `status`.
    std::string RunSwapping(Swap swap, const std::string& stop_at, int& status) const {
        const pid_t pid = m->Start(site.args, stop_at);
        EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        if (!WIFSTOPPED(status)) {
            ADD_FAILURE() << "the run did not stop at " << stop_at << "\n" << m->Log();
            return {};
        }
        const std::vector<std::string> hidden = HiddenBeside(user, "f000.txt");
        EXPECT_EQ(hidden.size(), 1u) << "no copy beside f000.txt\n" << m->Log();
        const std::string name = hidden.empty() ? std::string() : hidden.front();
        if (!name.empty()) EXPECT_EQ(other.Run(SwapCommand(swap, user, name, root_file)), 0);
        ::kill(pid, SIGCONT);
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return name;
    }

    // Root's file as it was made: root's, its mode, its bytes.
    void ExpectRootFileUntouched(mode_t mode) const {
        const Stat st = StatOf(root_file);
        EXPECT_EQ(st.uid, 0u);
        EXPECT_EQ(st.gid, 0u);
        EXPECT_EQ(st.mode, mode);
        EXPECT_EQ(kltest::read_file(root_file), kRootText);
    }

    // Nothing in the account's folder is root's but what root put there
    // new: the account's files stay the account's.
    void ExpectTheirsStayTheirs() const {
        for (int i = 0; i < kTheirs; ++i)
            EXPECT_EQ(StatOf(user / Name(true, i)).uid, other.Uid()) << Name(true, i);
        for (const auto& e : fs::directory_iterator(user)) {
            const std::string n = e.path().filename().string();
            if (n.starts_with(".") && fs::is_regular_file(fs::symlink_status(e.path())) &&
                kltest::read_file(e.path()) == "mine\n")
                EXPECT_EQ(StatOf(e.path()).uid, other.Uid()) << n;
        }
    }
};

// The client stops once the group's copies lie beside their files; the
// account swaps the copy of f000.txt's new bytes; the client goes on. The
// update is put back whole, and the log names the folder and what was
// found in the copy's place.
TEST(ClientHiddenCopies, ACopyOfNewBytesSwappedByAnotherAccountIsNeverTrusted) {
    const struct {
        const char* what;
        Swap swap;
        const char* found;
    } rows[] = {
        {"a second name of root's file", Swap::HardLinkToRoots, "a second name of another file (2 names)"},
        {"a file of the account's", Swap::OwnFile, "another file, of user "},
        {"a symbolic link to root's file", Swap::SymbolicLink, "a symbolic link"},
        {"a FIFO", Swap::Fifo, "a FIFO"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Racing r(0666);
        if (!r.skip.empty()) GTEST_SKIP() << r.skip;
        r.InstallFirst();
        if (HasFatalFailure()) return;

        int status = 0;
        const std::string hidden = r.RunSwapping(row.swap, "saved:1", status);
        ASSERT_FALSE(hidden.empty());
        EXPECT_NE(status, 0) << r.m->Log();

        r.ExpectRootFileUntouched(0666);
        r.ExpectTheirsStayTheirs();
        EXPECT_EQ(r.Which(), "1") << r.m->Log();
        const std::string log = r.m->Log();
        EXPECT_NE(log.find("... " + r.user.string() + " no longer holds the copy the client made there as " +
                           hidden + ": " + row.found),
                  std::string::npos)
            << log;
        // What the account put there is its own to remove; nothing else
        // of the client's is left beside the files.
        EXPECT_EQ(HiddenBeside(r.user, "f001.txt").size(), 0u);
        EXPECT_FALSE(fs::exists(r.m->Store() / "KLClient.journal"));
    }
}

// Whether one of the hidden names beside `file` in `folder` is a second
// name of it.
bool SavedBeside(const fs::path& folder, const std::string& file) {
    struct stat st {}, hidden {};
    if (::lstat((folder / file).c_str(), &st) != 0) return false;
    for (const std::string& name : HiddenBeside(folder, file))
        if (::lstat((folder / name).c_str(), &hidden) == 0 && hidden.st_ino == st.st_ino &&
            hidden.st_dev == st.st_dev)
            return true;
    return false;
}

// With the product on another disk than the store, the files the update
// saves stay on their disk as hidden second names beside them where no
// other account may change that folder; in the account's folder they are
// copied into the store. Once the update is final nothing is left beside
// any file.
TEST(ClientHiddenCopies, SavedCopiesAreSecondNamesBesideFilesOnlyWhereNoOtherAccountWrites) {
    Racing r(0644);
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    r.InstallFirst();
    if (HasFatalFailure()) return;
    const pid_t pid = r.m->Start(r.site.args, "saved:1");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << r.m->Log();
    for (bool theirs : {true, false})
        for (int i = 0; i < (theirs ? kTheirs : kOurs); ++i)
            EXPECT_EQ(SavedBeside(theirs ? r.user : r.m->product, Name(theirs, i)), !theirs) << Name(theirs, i);
    ::kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.m->Log();
    EXPECT_EQ(r.Which(), "2") << r.m->Log();
    for (bool theirs : {true, false})
        for (int i = 0; i < (theirs ? kTheirs : kOurs); ++i)
            EXPECT_EQ(HiddenBeside(theirs ? r.user : r.m->product, Name(theirs, i)).size(), 0u) << Name(theirs, i);
}

// The same where the kernel lets anyone link any file (hard links not
// protected): root's file, closed to the account, is linked in; it keeps
// its owner and mode. Put back as it was after.
TEST(ClientHiddenCopies, RootsFileKeepsItsOwnerWhereHardLinksAreUnprotected) {
    const char* const knob = "/proc/sys/fs/protected_hardlinks";
    const std::string was = kltest::read_file(knob);
    if (was.empty()) GTEST_SKIP() << "the kernel's hard-link protection cannot be read";
    Racing r(0644);
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    if (std::system((std::string("echo 0 > ") + knob + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the kernel's hard-link protection cannot be changed here";
    struct Restore {
        std::string value;
        const char* knob;
        ~Restore() { kltest::write_file(knob, value); }
    } restore{was, knob};
    r.InstallFirst();
    if (HasFatalFailure()) return;

    int status = 0;
    ASSERT_FALSE(r.RunSwapping(Swap::HardLinkToRoots, "saved:1", status).empty());
    r.ExpectRootFileUntouched(0644);
    r.ExpectTheirsStayTheirs();
    EXPECT_EQ(r.Which(), "1") << r.m->Log();
}

// A failed update's saved bytes are copied beside the files of the
// account's folder and renamed onto them; the account swaps one such copy
// while the client puts the files back. The file is put back all the same,
// from its saved copy, and root's file is left alone.
TEST(ClientHiddenCopies, ASwappedCopyOfSavedBytesIsNotPutBack) {
    Racing r(0666);
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    r.InstallFirst();
    if (HasFatalFailure()) return;
    // The last file of the product's own folder cannot take its name, as
    // on a full disk: every file before it is put back.
    r.m->extra = client_use::Preload(KL_KILL_SHIM) +
                 " KL_KILL_MATCH=" + kltest::shell_quote(r.m->product.string()) +
                 " KL_KILL_FAIL_TO=/product/" + Name(false, kOurs - 1);
    int status = 0;
    const std::string hidden = r.RunSwapping(Swap::HardLinkToRoots, "restoring:1", status);
    ASSERT_FALSE(hidden.empty());
    EXPECT_NE(status, 0);

    r.ExpectRootFileUntouched(0666);
    r.ExpectTheirsStayTheirs();
    EXPECT_EQ(r.Which(), "1") << r.m->Log();
    EXPECT_NE(r.m->Log().find("... " + r.user.string() +
                              " no longer holds the copy the client made there as " + hidden +
                              ": a second name of another file (2 names)"),
              std::string::npos)
        << r.m->Log();
}

// Without any stop: the account swaps every copy beside f000.txt it sees
// for a second name of root's file while runs upgrade and downgrade. Each
// run installs whole or is put back whole, and root's file stays root's.
TEST(ClientHiddenCopies, AnAccountRacingTheCopiesGetsNothing) {
    Racing r(0666);
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    if (!kltest::have_program("python3")) GTEST_SKIP() << "python3 is not available";
    r.InstallFirst();
    if (HasFatalFailure()) return;
    const char* const racer = R"(
import os, sys
folder, root_file, stop = sys.argv[1], sys.argv[2], sys.argv[3]
seen = set()
while not os.path.exists(stop):
    try:
        names = os.listdir(folder)
    except OSError:
        continue
    for n in names:
        if n.startswith(".f000.txt.") and len(n) == 18 and n not in seen:
            seen.add(n)
            part = os.path.join(folder, "race.part")
            try:
                os.link(root_file, part)
                os.rename(part, os.path.join(folder, n))
            except OSError:
                pass
)";
    const fs::path stop = r.m->dir / "stop-racing";
    const pid_t racing = r.other.Start(
        "exec python3 -c " + kltest::shell_quote(racer) + " " + kltest::shell_quote(r.user.string()) + " " +
        kltest::shell_quote(r.root_file.string()) + " " + kltest::shell_quote(stop.string()));
    int put_back = 0;
    for (uint32_t run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        r.Publish(run % 2 == 0 ? 2 : 1);
        const int status = r.m->Run(r.site.args);
        const std::string which = r.Which();
        EXPECT_TRUE(which == "1" || which == "2") << which << "\n" << r.m->Log();
        if (status != 0) ++put_back;
        r.ExpectRootFileUntouched(0666);
        for (int i = 0; i < kTheirs; ++i)
            ::chown((r.user / Name(true, i)).c_str(), r.other.Uid(), r.other.Gid());
    }
    kltest::write_file(stop, "");
    ::kill(racing, SIGKILL);
    waitpid(racing, nullptr, 0);
    std::cerr << put_back << " of 4 runs were put back\n";
}

} // namespace
