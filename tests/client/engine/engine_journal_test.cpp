// An update's entry in the journal as a kill leaves it, and what the next
// start makes of it; a run folder whose removal was cut short.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine_fixture.h"
#include "client/engine/recovery.h"
#include "client/engine/update_journal.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// An upgrade killed after it replaced a.bin, before or after its done line:
// without it a.bin is put back and the run's saved copies go; with it the
// update stands and the next start finishes its tidying up — the run's own
// saved copies and those an earlier run kept — without putting anything back.
TEST(EngineJournal, TheDoneLineDecidesBetweenPuttingBackAndFinishing) {
    for (const bool done : {false, true}) {
        SCOPED_TRACE(done ? "killed after its done line" : "killed before its done line");
        engine_test::Machine m;
        const fs::path a = m.dir / "product" / "a.bin";
        const fs::path product_store = m.dir / "store" / "Editor";
        const fs::path rollback = product_store / "Main Update.rollback.abc123";
        const fs::path kept = product_store / "Main Update.rollback.kept01";
        fs::create_directories(rollback);
        fs::create_directories(kept);
        kltest::write_file(kept / "0", "an earlier run's copy");
        kltest::write_file(a, "release 1");
        {
            klc::InstallScope scope;
            scope.AddRoot(m.path("product"));
            klc::CUpdateJournal entry(m.ctx);
            entry.Begin("Editor", "Main Update", rollback.string(), "", scope);
            entry.NoteSave((rollback / "0").string(), a.string());
            fs::create_hard_link(a, rollback / "0");
            entry.NoteFile(a.string(), true, (rollback / "0").string(), false);
            kltest::write_file(m.dir / "product" / ".new", "release 2");
            fs::rename(m.dir / "product" / ".new", a);
            if (done) {
                // Commit as far as its done line: the tidy steps are noted
                // and the done line written, none of the steps has run.
                m.ctx.JournalAppend("tidy", {entry.Id(), "kept", kept.string()});
                m.ctx.JournalAppend("tidy", {entry.Id(), "rollback", rollback.string()});
                m.ctx.JournalAppend("done", {entry.Id()});
            }
        } // killed: the entry stays open

        klc::RecoverInterruptedRun(m.ctx);
        EXPECT_EQ(kltest::read_file(a), done ? "release 2" : "release 1") << m.log();
        EXPECT_FALSE(fs::exists(rollback));
        // An earlier run's kept copies go only with an update that stands.
        EXPECT_EQ(fs::exists(kept), !done) << m.log();
        EXPECT_FALSE(fs::exists(m.dir / "store" / "KLClient.journal"));
        EXPECT_NE(m.log().find(done ? "it was being finished: its leftovers are removed."
                                    : "1 of its files are put back as they were before it."),
                  std::string::npos)
            << m.log();
        // A second start finds nothing left to do.
        klc::RecoverInterruptedRun(m.ctx);
        EXPECT_EQ(kltest::read_file(a), done ? "release 2" : "release 1");
    }
}

// An older client gave the name of a saved copy that was never made (a.bin
// and b.bin were in use and left for the next start) to c.bin's copy, and
// was killed once c.bin was replaced, before c.bin's own line. The next start
// puts back c.bin alone from that copy: a.bin and b.bin never changed, and a
// saved copy is put back only onto the file it was saved for.
TEST(EngineJournal, ASavedCopyIsPutBackOnlyOntoItsOwnFile) {
    engine_test::Machine m;
    const fs::path product = m.dir / "product";
    const fs::path rollback = m.dir / "store" / "Editor" / "Main Update.rollback.abc123";
    const fs::path slot = rollback / "0";
    fs::create_directories(rollback);
    kltest::write_file(product / "a.bin", "a release 1");
    kltest::write_file(product / "b.bin", "b release 1");
    kltest::write_file(product / "c.bin", "c release 1");
    {
        klc::InstallScope scope;
        scope.AddRoot(m.path("product"));
        klc::CUpdateJournal entry(m.ctx);
        entry.Begin("Editor", "Main Update", rollback.string(), "", scope);
        for (const char* name : {"a.bin", "b.bin"}) {
            entry.NoteSave(slot.string(), (product / name).string());
            entry.NoteFile((product / name).string(), true, "", false); // in use: nothing saved
        }
        entry.NoteSave(slot.string(), (product / "c.bin").string());
        fs::create_hard_link(product / "c.bin", slot);
        kltest::write_file(product / ".c.new", "c release 2");
        fs::rename(product / ".c.new", product / "c.bin");
    } // killed: the entry stays open

    klc::RecoverInterruptedRun(m.ctx);
    EXPECT_EQ(kltest::read_file(product / "a.bin"), "a release 1");
    EXPECT_EQ(kltest::read_file(product / "b.bin"), "b release 1");
    EXPECT_EQ(kltest::read_file(product / "c.bin"), "c release 1");
    EXPECT_NE(m.log().find("1 of its files are put back as they were before it."), std::string::npos)
        << m.log();
    EXPECT_FALSE(fs::exists(rollback));
    EXPECT_FALSE(fs::exists(m.dir / "store" / "KLClient.journal"));
}

// A group's backup, noted with its save line alone (the file's own line
// still waited for the next flush), and the run killed before or after the
// file was replaced. The next start puts the file back; a backup the note
// says the policy removes goes with it, as it would after a roll-back in the
// run, while one an older client noted without saying so stays.
TEST(EngineJournal, AGroupBackupNotedToGoIsRemovedWithThePutBack) {
    const struct {
        const char* what;
        bool drop, replaced;
    } rows[] = {
        {"a backup to drop, its file replaced", true, true},
        {"a backup to drop, its file not yet replaced", true, false},
        {"an older note that does not say, its file replaced", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        engine_test::Machine m;
        const fs::path a = m.dir / "product" / "a.bin";
        const fs::path backups = m.dir / "product" / "Editor" / "Main Update";
        const fs::path backup = backups / "a.bin";
        const fs::path rollback = m.dir / "store" / "Editor" / "Main Update.rollback.abc123";
        fs::create_directories(backups);
        fs::create_directories(rollback);
        kltest::write_file(a, "release 1");
        {
            klc::InstallScope scope;
            scope.AddRoot(m.path("product"));
            klc::CUpdateJournal entry(m.ctx);
            entry.Begin("Editor", "Main Update", rollback.string(), backups.string(), scope);
            entry.NoteSave(backup.string(), a.string(), row.drop);
            fs::copy_file(a, backup);
            if (row.replaced) {
                kltest::write_file(m.dir / "product" / ".a.bin.new", "release 2");
                fs::rename(m.dir / "product" / ".a.bin.new", a);
            }
        } // killed: the entry stays open

        klc::RecoverInterruptedRun(m.ctx);
        EXPECT_EQ(kltest::read_file(a), "release 1") << m.log();
        EXPECT_NE(m.log().find("1 of its files are put back as they were before it."), std::string::npos)
            << m.log();
        if (row.drop) {
            EXPECT_FALSE(fs::exists(m.dir / "product" / "Editor")) << m.log();
        } else {
            EXPECT_EQ(kltest::read_file(backup), "release 1");
        }
        EXPECT_FALSE(fs::exists(rollback));
        EXPECT_FALSE(fs::exists(m.dir / "store" / "KLClient.journal"));
    }
}

// A run killed while its folder was removed: whether the cut came before
// the mark went (other files left) or after it (the folder empty), the next
// start removes the folder.
TEST(EngineJournal, ARunFolderWhoseRemovalWasCutIsRemovedByTheNextStart) {
    for (const bool mark_gone : {false, true}) {
        SCOPED_TRACE(mark_gone ? "cut after the mark" : "cut before the mark");
        engine_test::Machine m;
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            klc::CClientContext& ctx = m.ctx;
            const auto folder = ctx.OpenRunFolder();
            if (!folder) ::_exit(1);
            const fs::path run = *folder;
            kltest::write_file(run / "Products.INF", "catalogue");
            if (mark_gone) {
                fs::remove(run / "Products.INF");
                fs::remove(run / std::string(klc::kRunMarkName));
            }
            const std::string name = run.string();
            if (::write(pipe_fds[1], name.data(), name.size()) < 0) ::_exit(1);
            ::_exit(0); // killed: no -run line, the lock goes with the process
        }
        ::close(pipe_fds[1]);
        char buffer[4096];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_GT(n, 0);
        const fs::path run(std::string(buffer, static_cast<size_t>(n)));
        ASSERT_TRUE(fs::is_directory(run));

        klc::RecoverInterruptedRun(m.ctx);
        EXPECT_FALSE(fs::exists(run)) << m.log();
        EXPECT_FALSE(fs::exists(m.dir / "store" / "KLClient.journal"));
    }
}

} // namespace
