// Saves that cannot be written, as a vendor meets them: KLDesigner as a
// child process on the private X display, real keys only, its description in
// a folder it may not write in, on a full disk, or over its file-size limit.
// Each time a message captioned like the designer's others names the file
// and the system's reason, the old file keeps its bytes with nothing left
// beside it, and the description stays modified: leaving asks to save it.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/com/loader.h"
#include "support/temp_dir.h"

// Last: its X11 macros would spoil the headers above.
#include "designer_program.h"

namespace {

using namespace kldtest::use;

const char* const kChanged = "Update description has changed. Do you want to save changes ?";

// In the started program: the rights of a user who is not root, to whom a
// read-only folder is closed. Root would write there through its capability
// to override file permissions; the program does not get it.
void AsOrdinaryUser() {
    if (::geteuid() != 0) return;
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

// Limits a running designer's files to 1 KiB, well below a description. Set
// once the program is up, as its settings store writes at start; the
// designer itself must survive writing past the limit.
bool LimitFileSize(qint64 pid) {
    const rlimit limit{1024, 1024};
    return ::prlimit(static_cast<pid_t>(pid), RLIMIT_FSIZE, &limit, nullptr) == 0;
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

std::string NotSaved(const fs::path& file, int error) {
    return "File '" + file.string() + "' cannot be saved.\n" + std::strerror(error) + ".";
}

// Types into the Location tab's first field: the description is modified.
void Edit() {
    Alt(Qt::Key_L);
    Type("x");
}

// Ctrl+S on the open description fails with `error`; the box goes with Return.
void SaveFails(DesignerProgram& p, const fs::path& file, int error, const std::string& shot) {
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(p, NotSaved(file, error), QMessageBox::Warning, QMessageBox::Ok,
                                          QMessageBox::Ok, shot));
    Key(Qt::Key_Return);
    ASSERT_TRUE(p.Front()) << "the message stayed";
}

// File > Exit asks to save the still modified description; No ends the
// program without writing.
void ExitWithoutSaving(DesignerProgram& p, const std::string& shot) {
    Alt(Qt::Key_F);
    Key(Qt::Key_X);
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(p, kChanged, QMessageBox::Warning,
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                          QMessageBox::Yes, shot));
    Key(Qt::Key_N);
    int status = -1;
    ASSERT_TRUE(p.Ended(&status)) << "File > Exit did not end the program";
    EXPECT_EQ(status, 0);
}

class FailedSave : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        ASSERT_EQ(plat::call_library_registration(KLD_VINCA5_PATH, false), plat::S_OK);
        sample = kltest::read_file(KLD_SAMPLE);
        ASSERT_FALSE(sample.empty());
    }

    kltest::TempDir dir;
    std::string sample; // the designer's sample description
};

// Ctrl+S and Save As into a folder that became read-only, and leaving: the
// question, a Yes whose save fails again and keeps the window, then No.
TEST_F(FailedSave, ReadOnlyFolder) {
    const fs::path folder = dir / "shared", kld = folder / "widget.kld", copy = folder / "copy.kld";
    kltest::write_file(kld, sample);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    {
        // The program must meet the folder as an ordinary user would.
        QProcess probe;
        probe.setChildProcessModifier(AsOrdinaryUser);
        probe.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral(": > '%1' 2>/dev/null")
                                               .arg(QString::fromStdString((folder / "probe").string()))});
        ASSERT_TRUE(probe.waitForFinished(10000));
        if (probe.exitCode() == 0) {
            fs::remove(folder / "probe");
            GTEST_SKIP() << "a program started here may still write into a read-only folder";
        }
    }

    DesignerProgram p(dir.path(), {QString::fromStdString(kld.string())}, AsOrdinaryUser);
    ASSERT_TRUE(p.WaitForWindow()) << "KLDesigner showed no window";
    const std::string caption = std::string(kTitle) + "  " + kld.string();
    EXPECT_EQ(p.Caption(), caption);
    Edit();
    ASSERT_NO_FATAL_FAILURE(SaveFails(p, kld, EACCES, "failed-save-read-only"));

    Alt(Qt::Key_F);
    Key(Qt::Key_A);
    ASSERT_NO_FATAL_FAILURE(Choose(p, "Save Update Description To File", copy));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(p, NotSaved(copy, EACCES), QMessageBox::Warning, QMessageBox::Ok,
                                          QMessageBox::Ok, "failed-save-as-read-only"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(p.Front());
    EXPECT_EQ(p.Caption(), caption) << "the failed Save As renamed the description";
    x::save_shot(GrabScreen(), "failed-save-after");

    // Leaving asks; Yes tries the save again, which fails as loudly and
    // keeps the window with the description.
    Alt(Qt::Key_F);
    Key(Qt::Key_X);
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(p, kChanged, QMessageBox::Warning,
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                          QMessageBox::Yes, "failed-save-question"));
    Key(Qt::Key_Y);
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(p, NotSaved(kld, EACCES), QMessageBox::Warning, QMessageBox::Ok,
                                          QMessageBox::Ok, "failed-save-on-leaving"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(p.Front()) << "the window closed although the description was not saved";
    ASSERT_NO_FATAL_FAILURE(ExitWithoutSaving(p, "failed-save-question-again"));

    EXPECT_TRUE(kltest::read_file(kld) == sample) << "the old file changed";
    EXPECT_EQ(Names(folder), std::set<std::string>{"widget.kld"});
}

// Ctrl+S onto a full disk (a small tmpfs, where the test may mount one) and
// past a file-size limit.
TEST_F(FailedSave, FullDisk) {
    struct Case {
        const char* what;
        int error;
    };
    const Case cases[] = {{"a full disk", ENOSPC}, {"the file-size limit", EFBIG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / (c.error == ENOSPC ? "disk" : "limited"), kld = folder / "widget.kld";
        std::optional<SmallDisk> disk;
        std::set<std::string> names{"widget.kld"};
        if (c.error == ENOSPC) {
            disk.emplace(folder);
            if (!disk->mounted()) {
                std::printf("[ NOTE     ] no tmpfs may be mounted here (%s): the file-size limit stands for "
                            "a full disk\n",
                            disk->why_not().c_str());
                continue;
            }
        }
        kltest::write_file(kld, sample);
        if (disk) {
            ASSERT_TRUE(disk->Fill());
            names.insert("filler");
        }

        DesignerProgram p(dir.path(), {QString::fromStdString(kld.string())});
        ASSERT_TRUE(p.WaitForWindow()) << "KLDesigner showed no window";
        if (c.error == EFBIG) {
            ASSERT_TRUE(LimitFileSize(p.Pid())) << std::strerror(errno);
        }
        Edit();
        ASSERT_NO_FATAL_FAILURE(SaveFails(
            p, kld, c.error, c.error == ENOSPC ? "failed-save-disk-full" : "failed-save-file-too-large"));
        ASSERT_NO_FATAL_FAILURE(ExitWithoutSaving(p, "failed-save-full-question"));

        EXPECT_TRUE(kltest::read_file(kld) == sample) << "the old file changed";
        EXPECT_EQ(Names(folder), names);
    }
}

} // namespace
