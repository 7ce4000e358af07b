// The libraries an unattended run loads: the real KLClient with AUTO against
// nginx on loopback, the batch at the next start, and, to show that the
// look would see it, the wizard, which loads the window system. The dynamic
// loader names every library a process maps, those opened later included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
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

// A machine whose programs report each library they load, one file a
// process below `loads`.
struct LoadsMachine : client_use::Machine {
    fs::path loads = dir / "loads";
    std::string more_env; // further words for the next runs
    LoadsMachine() { fs::create_directories(loads); }
    std::string ExtraEnv() const override {
        return " LD_DEBUG=files LD_DEBUG_OUTPUT=" + kltest::shell_quote((loads / "ld").string()) + more_env;
    }
    // The window-system libraries loaded since the last call, by name.
    std::vector<std::string> WindowLibraries() {
        static const char* const kWindowing[] = {"libQt6", "libcups", "libxcb", "libX11", "libfontconfig",
                                                 "libfreetype", "libEGL", "libGL", "libxkbcommon",
                                                 "libkl_qtplatform", "libkl_client_wizard"};
        std::vector<std::string> found;
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(loads)) {
            ++files;
            // "file=libQt6Gui.so.6 [0];  needed by ..." or, for one opened
            // later, the path it was opened by.
            std::istringstream report(kltest::read_file(e.path()));
            for (std::string line; std::getline(report, line);) {
                const size_t at = line.find("file=");
                if (at == std::string::npos) continue;
                const std::string file = line.substr(at + 5, line.find(' ', at) - at - 5);
                const std::string name = fs::path(file).filename().string();
                for (const char* window : kWindowing)
                    if (name.rfind(window, 0) == 0 &&
                        std::find(found.begin(), found.end(), window) == found.end())
                        found.push_back(window);
            }
            fs::remove(e.path());
        }
        if (files == 0) found.push_back("(no process reported its libraries)");
        return found;
    }
};

TEST(ClientUnattended, LoadsNoWindowSystemWhereTheWizardDoes) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    engine_test::Publication pub;
    pub.web_location = site.url;
    // Each installed while its size differs from the one in place.
    engine_test::PublishedFile plain("readme.txt", kltest::payload(5000, 1));
    plain.compare = 3;
    pub.files.push_back(std::move(plain));
    engine_test::PublishedFile packed("tool", kltest::payload(30000, 2));
    packed.compress = true;
    packed.compare = 3;
    pub.files.push_back(std::move(packed));
    engine_test::Publish(site.updates.string(), pub);

    LoadsMachine m;
    // The first run installs the update, the second finds nothing to do.
    ASSERT_EQ(m.Run(site.args), 0) << m.Log();
    EXPECT_EQ(kltest::read_file(m.product / "readme.txt"), kltest::payload(5000, 1));
    EXPECT_EQ(kltest::read_file(m.product / "tool"), kltest::payload(30000, 2));
    EXPECT_EQ(m.WindowLibraries(), std::vector<std::string>()) << "an unattended run that installs";
    ASSERT_EQ(m.Run(site.args), 0) << m.Log();
    EXPECT_EQ(kltest::count_of(m.Log(), "No one update was processed."), 1u) << m.Log();
    EXPECT_EQ(m.WindowLibraries(), std::vector<std::string>()) << "an unattended run with nothing to do";
    // A display that the window system is told not to draw on shows nobody
    // a window either.
    m.more_env = " DISPLAY=:7391 QT_QPA_PLATFORM=offscreen";
    ASSERT_EQ(m.Run(site.args), 0) << m.Log();
    EXPECT_EQ(kltest::count_of(m.Log(), "No one update was processed."), 1u) << m.Log();
    EXPECT_EQ(m.WindowLibraries(), std::vector<std::string>()) << "an unattended run drawing offscreen";
    m.more_env.clear();
    m.NextStart();
    EXPECT_EQ(m.WindowLibraries(), std::vector<std::string>()) << "the batch at the next start";

    // Without AUTO the wizard's library loads, and finding no display it
    // says so and ends with 2.
    std::string err;
    EXPECT_EQ(m.Run("LOG=3", err), 2) << err;
    EXPECT_NE(err.find("the wizard cannot open: no display is set"), std::string::npos) << err;
    const std::vector<std::string> wizard = m.WindowLibraries();
    for (const char* name : {"libQt6", "libkl_client_wizard"})
        EXPECT_NE(std::find(wizard.begin(), wizard.end(), name), wizard.end())
            << name << " among " << ::testing::PrintToString(wizard);
}

} // namespace
