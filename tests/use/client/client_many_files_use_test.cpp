// Updates of many small files where the product lies on another file system
// than the client's store, and where every file keeps a backup: the real
// KLClient against nginx on loopback, installing, upgrading, failing an
// upgrade and killed in the middle of one. The library the kill tests
// preload (kill_shim.c) makes a rename fail and counts the flushes: the
// journal is flushed a few times for a group of files, never for each file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client_machine.h"
#include "engine_publish.h"
#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine_test::PublishedFile;

const std::string kDeadServer = "http://127.0.0.1:9/updates/Products.INF";
constexpr int kFiles = 64;
// Flushes of the journal a whole run may take: its entry's first and last
// lines, a group's notes, its folders, the commit. A flush per file would
// be some hundreds.
constexpr int kJournalFlushesMost = 16;

std::string Content(int i, uint32_t release) {
    return kltest::payload(200 + static_cast<size_t>(i) * 131 % 7800, release * 1000 + static_cast<uint32_t>(i));
}

std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "m%03d.dat", i);
    return name;
}

// The modification time a file of `release` takes from the catalogue.
time_t Stamp(uint32_t release) {
    return 993218700 + 86400 * static_cast<time_t>(release - 1); // 2001-06-22 14:05:00 UTC, a day a release
}

engine_test::Publication Release(const std::string& url, uint32_t release, bool backups) {
    engine_test::Publication pub;
    pub.web_location = url;
    for (int i = 0; i < kFiles; ++i) {
        PublishedFile f(Name(i), Content(i, release));
        f.compress = i % 2 == 1;
        f.version = std::to_string(release) + ".0";
        // Each release's files carry a date of their own (see Stamp).
        f.date = "06/2" + std::to_string(1 + release) + "/2001 14:05:00";
        if (backups) f.extra.push_back({"Backup", "1"});
        pub.files.push_back(std::move(f));
    }
    return pub;
}

struct Machine : client_use::Machine {
    using client_use::Machine::Machine;
    std::string extra;
    std::string ExtraEnv() const override { return extra; }

    // Runs KLClient with the library preloaded, watching the machine and the
    // product; `steps` gets its log. The exit status, -1 when it was killed.
    int RunWatched(const std::string& args, const fs::path& steps, const std::string& words = {}) {
        extra = client_use::Preload(KL_KILL_SHIM) + " KL_KILL_MATCH=" +
                kltest::shell_quote(dir.str() + ":" + product.string()) + " KL_KILL_FLUSHES=1 KL_KILL_LOG=" +
                kltest::shell_quote(steps.string()) + words;
        const int status = Run(args);
        extra.clear();
        return status;
    }
};

// How often a run flushed the journal, from the library's log.
int JournalFlushes(const fs::path& steps) {
    int count = 0;
    std::istringstream in(kltest::read_file(steps));
    for (std::string line; std::getline(in, line);)
        if (line.find("\tflush\t") != std::string::npos && line.ends_with("/KLClient.journal")) ++count;
    return count;
}

struct Row {
    const char* what;
    bool second_disk;
    bool backups;
};

// Each row installs release 1, upgrades to release 2, fails an upgrade to
// release 3 (the rename onto m005.dat fails as on a full disk) and has
// another killed after its twentieth file; the next start puts the product
// back, and a run after it installs release 3. After each run the product
// is wholly one release, no temporary file of the client's is left beside
// it and the journal is gone.
TEST(ClientManyFiles, OnAnotherDiskAndWithBackupsEachRunLeavesOneReleaseAndFlushesPerGroup) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const Row rows[] = {
        {"the product on a second file system", true, false},
        {"every file backed up", false, true},
        {"every file backed up on a second file system", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<client_use::SecondFileSystem> second;
        if (row.second_disk) {
            second = std::make_unique<client_use::SecondFileSystem>();
            if (second->path.empty()) {
                std::cerr << "no second file system: \"" << row.what << "\" is not tried\n";
                continue;
            }
            std::cerr << "the product lies on " << second->what << "\n";
        }
        Machine m({}, second ? second->path / "product" : fs::path());
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        const std::string args = site.args + (row.backups ? " BACKUP=2" : "");
        const std::string offline = "AUTO LOG=3 INFFILE=" + kDeadServer + (row.backups ? " BACKUP=2" : "");
        kltest::TempDir logs;
        auto publish = [&](uint32_t release) {
            fs::remove_all(site.updates);
            engine_test::Publish(site.updates.string(), Release(site.url, release, row.backups));
        };
        // "1", "2" or "3" when the product wholly holds that release, bytes
        // and date, else what each file holds; then any hidden name beside
        // the files, and the journal when it is still there.
        auto state = [&]() {
            std::string each, hidden;
            std::set<std::string> kinds;
            for (int i = 0; i < kFiles; ++i) {
                const std::string bytes = kltest::read_file(m.product / Name(i));
                std::string kind = "?";
                struct stat st {};
                const bool looked = ::stat((m.product / Name(i)).c_str(), &st) == 0;
                for (uint32_t r = 1; r <= 3; ++r)
                    if (bytes == Content(i, r)) kind = std::to_string(r) + (looked && st.st_mtime == Stamp(r) ? "" : "@");
                kinds.insert(kind);
                each += " " + Name(i) + "=" + kind;
            }
            for (const auto& e : fs::directory_iterator(m.product))
                if (e.path().filename().string().starts_with(".")) hidden += " " + e.path().filename().string();
            std::string out = kinds.size() == 1 && !kinds.contains("?") ? *kinds.begin() : "mixed:" + each;
            if (!hidden.empty()) out += " hidden:" + hidden;
            if (fs::exists(m.Store() / "KLClient.journal")) out += " journal";
            return out;
        };

        publish(1);
        EXPECT_EQ(m.RunWatched(args, logs / "first"), 0) << m.Log();
        EXPECT_EQ(state(), "1") << m.Log();
        EXPECT_LE(JournalFlushes(logs / "first"), kJournalFlushesMost);

        publish(2);
        EXPECT_EQ(m.RunWatched(args, logs / "upgrade"), 0) << m.Log();
        EXPECT_EQ(state(), "2") << m.Log();
        EXPECT_LE(JournalFlushes(logs / "upgrade"), kJournalFlushesMost);
        // The backups keep release 1.
        auto kept_backups = [&] {
            int kept = 0;
            for (const auto& e : fs::recursive_directory_iterator(m.product))
                if (e.path().parent_path() != m.product && e.path().filename() == Name(7) &&
                    kltest::read_file(e.path()) == Content(7, 1))
                    ++kept;
            return kept;
        };
        if (row.backups) EXPECT_EQ(kept_backups(), 1) << m.Log();

        publish(3);
        EXPECT_NE(m.RunWatched(args, logs / "failed", " KL_KILL_FAIL_TO=/product/" + Name(5)), 0) << m.Log();
        EXPECT_EQ(state(), "2") << m.Log();

        ASSERT_TRUE(m.KillAt(args, "copied:20")) << m.Log();
        EXPECT_NE(state(), "2");
        m.Run(offline);
        EXPECT_EQ(state(), "2") << m.Log();
        EXPECT_EQ(m.Run(args), 0) << m.Log();
        EXPECT_EQ(state(), "3") << m.Log();
        // A run nobody is asked in leaves a backup already there as it is.
        if (row.backups) EXPECT_EQ(kept_backups(), 1) << m.Log();
    }
}

// Many small files are loaded over several connections at once, while the
// log and the outcome stay those of loading them one after the other: every
// file's lines in the catalogue's order, and a file missing on the server
// stops the update at that file, with nothing after it loaded or installed.
// Published whole again, the next run installs every file.
TEST(ClientManyFiles, FilesLoadedAtOnceAreLoggedInTurnAndAMissingOneStopsTheUpdateThere) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    Machine m({}, fs::path());
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    constexpr int kMissing = 40;
    const auto names = engine_test::Publish(site.updates.string(), Release(site.url, 1, false));
    ASSERT_EQ(names.size(), static_cast<size_t>(kFiles));
    fs::remove(site.updates / names[kMissing].front());

    EXPECT_NE(m.Run(site.args), 0) << m.Log();
    const std::string log = m.Log();
    size_t at = 0;
    for (int i = 0; i <= kMissing; ++i) {
        SCOPED_TRACE(Name(i));
        const size_t file = log.find("Loading update file " + Name(i), at);
        ASSERT_NE(file, std::string::npos) << log;
        // Its own piece is loaded before the next file begins.
        const size_t piece = log.find("Loading block file", file);
        ASSERT_NE(piece, std::string::npos) << log;
        const std::string line = log.substr(piece, log.find('\n', piece) - piece);
        EXPECT_NE(line.find(names[i].front()), std::string::npos) << line;
        if (i < kMissing) {
            const size_t loaded = log.find("... Loaded.", piece);
            EXPECT_LT(loaded, log.find("Loading update file", piece + 1)) << log;
        } else {
            EXPECT_EQ(log.find("... Loaded.", piece), std::string::npos) << log;
        }
        at = piece;
    }
    EXPECT_EQ(log.find("Loading update file " + Name(kMissing + 1)), std::string::npos) << log;
    for (int i = 0; i < kFiles; ++i) EXPECT_FALSE(fs::exists(m.product / Name(i))) << Name(i);

    fs::remove_all(site.updates);
    engine_test::Publish(site.updates.string(), Release(site.url, 1, false));
    EXPECT_EQ(m.Run(site.args), 0) << m.Log();
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(kltest::read_file(m.product / Name(i)), Content(i, 1)) << Name(i);
}

} // namespace
