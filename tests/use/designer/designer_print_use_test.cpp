// Print Action List as a vendor meets it: KLDesigner as a child process on
// the private X display, real keys only, printing on the default printer of
// a CUPS scheduler the test runs on loopback, whose printer keeps each job.
// A print that goes out reaches the queue whole, named "Vinca tree"; one
// that cannot (no folder or no room for the spool file, a printer that
// refuses jobs) shows the printer message and leaves no job behind.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/loader.h"
#include "support/servers.h"
#include "support/temp_dir.h"

// Last: its X11 macros would spoil the headers above.
#include "designer_program.h"

namespace {

using namespace kldtest::use;

const char* const kNotReady = "Default printer is not ready. Please, fix the problem and try again.";

std::string PdfInfo(const fs::path& file) {
    return kltest::command_output("pdfinfo '" + file.string() + "' 2>&1");
}

class DesignerPrint : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        if (!kltest::have_program("cupsd")) GTEST_SKIP() << "no CUPS scheduler here";
        ASSERT_EQ(plat::call_library_registration(KLD_VINCA5_PATH, false), plat::S_OK);
        kld = dir / "sample.kld";
        kltest::write_file(kld, kltest::read_file(KLD_SAMPLE));
        ASSERT_TRUE(cups.start()) << cups.log();
    }

    // The designer's environment: `tmp` as its temporary folder and the
    // test's scheduler as its print system.
    // Its runtime folder is its own, so that the temporary folder holds
    // nothing but what printing leaves there.
    std::vector<std::pair<QString, QString>> Env(const fs::path& tmp) const {
        const fs::path runtime = dir / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        return {{QStringLiteral("CUPS_SERVER"), QString::fromStdString(cups.server())},
                {QStringLiteral("TMPDIR"), QString::fromStdString(tmp.string())},
                {QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string())}};
    }
    QStringList Args() const { return {QString::fromStdString(kld.string())}; }

    // The Actions tab, then File > Print Action List.
    static void Print() {
        Alt(Qt::Key_A);
        Alt(Qt::Key_F);
        Key(Qt::Key_P);
    }

    static void Exit(DesignerProgram& p) {
        Alt(Qt::Key_F);
        Key(Qt::Key_X);
        int status = -1;
        ASSERT_TRUE(p.Ended(&status)) << "File > Exit did not end the program";
        EXPECT_EQ(status, 0);
    }

    kltest::TempDir dir;
    kltest::CupsServer cups;
    fs::path kld;
};

TEST_F(DesignerPrint, TheListReachesTheQueueWholeNamedVincaTree) {
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    DesignerProgram p(dir.path(), Args(), {}, Env(tmp));
    ASSERT_TRUE(p.WaitForWindow()) << "KLDesigner showed no window";
    Print();
    ASSERT_TRUE(cups.wait_for_kept(1)) << cups.log();
    ASSERT_TRUE(p.Front()) << "a message came with a print that went out";
    x::save_shot(GrabScreen(), "designer-print-done");

    const std::string id = std::to_string(cups.kept().front());
    EXPECT_EQ(kltest::read_file(cups.jobs() / (id + ".title")), "Vinca tree");
    const fs::path pdf = cups.jobs() / (id + ".pdf");
    const std::string info = PdfInfo(pdf);
    EXPECT_TRUE(std::regex_search(info, std::regex("(^|\n)Title: +Vinca tree\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("(^|\n)Pages: +1\n"))) << info;
    const std::string text = kltest::command_output("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
    for (const char* name : {"readme.txt", "sample.ini"})
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
    // The spool file went with the job.
    EXPECT_TRUE(fs::is_empty(tmp));
    Exit(p);
}

// Each print that cannot go out whole says so and queues nothing: the spool
// file's folder is missing, the temporary folder is full (a small tmpfs
// with a few KB left, where the test may mount one), the printer refuses
// jobs.
TEST_F(DesignerPrint, APrintThatCannotGoOutSaysThePrinterIsNotReady) {
    enum class Fault { NoFolder, FullDisk, Refused };
    struct Case {
        const char* what;
        Fault fault;
    };
    const Case cases[] = {{"no temporary folder", Fault::NoFolder},
                          {"a full temporary folder", Fault::FullDisk},
                          {"a printer that refuses jobs", Fault::Refused}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path tmp = dir / "missing" / "tmp";
        std::optional<SmallDisk> disk;
        if (c.fault == Fault::FullDisk) {
            tmp = dir / "disk";
            disk.emplace(tmp);
            if (!disk->mounted()) {
                std::printf("[ NOTE     ] no tmpfs may be mounted here (%s): the engine's test of a "
                            "failing spool stands for the full disk\n",
                            disk->why_not().c_str());
                continue;
            }
            // Room for the start of the document, not for all of it.
            ASSERT_TRUE(disk->Fill(4096));
        } else if (c.fault == Fault::Refused) {
            tmp = dir / "tmp";
            fs::create_directories(tmp);
            ASSERT_TRUE(cups.admin(std::string("cupsreject ") + kltest::CupsServer::kPrinter));
        }
        DesignerProgram p(dir.path(), Args(), {}, Env(tmp));
        ASSERT_TRUE(p.WaitForWindow()) << "KLDesigner showed no window";
        Print();
        ASSERT_NO_FATAL_FAILURE(ExpectMessage(p, kNotReady, QMessageBox::Warning, QMessageBox::Ok,
                                              QMessageBox::Ok, std::string("designer-print-failed-") +
                                                                   (c.fault == Fault::NoFolder   ? "no-folder"
                                                                    : c.fault == Fault::FullDisk ? "full-disk"
                                                                                                 : "refused")));
        Key(Qt::Key_Return);
        ASSERT_TRUE(p.Front()) << "the message stayed";
        ASSERT_NO_FATAL_FAILURE(Exit(p));

        EXPECT_TRUE(cups.kept().empty());
        EXPECT_EQ(cups.jobs_listed(), "") << "a job reached the queue";
        if (disk) {
            // Nothing of the spool stays on the disk.
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(tmp))
                names.insert(e.path().filename().string());
            EXPECT_EQ(names, std::set<std::string>{"filler"});
        }
    }
}

} // namespace
