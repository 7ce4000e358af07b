// KLClient: finds, downloads and installs the updates a server offers.
//
// The program holds no window code. An unattended run where no window
// shows (cron, ssh, a timer) works without the window system and never
// loads it; every other run loads the wizard's library, which lies in the
// library folder beside the program's, and hands it the whole run.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/command_line.h"
#include "client/ui/unattended.h"
#include "client/ui/wizard_library.h"
#include "platform/sys/environment.h"

namespace {

constexpr int kNoWizardStatus = 2;

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// An unattended run shows its wizard only on a display someone looks at:
// without one, or on the window system's platforms that draw nowhere, there
// is nothing to show.
bool WindowShows() {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) return false;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view name = platform ? std::string_view(platform) : std::string_view();
    const std::string_view plugin = name.substr(0, name.find(':'));
    return plugin != "offscreen" && plugin != "minimal";
}

// The wizard's library: its place relative to the program's own, the same
// wherever the installation was put or moved.
std::string WizardLibrary() {
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
    if (n <= 0 || static_cast<size_t>(n) >= self.size()) return KL_WIZARD_LIBRARY;
    self.resize(static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + KL_WIZARD_LIBRARY;
}

int RunWizard(int argc, char** argv) {
    const std::string path = WizardLibrary();
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = library ? reinterpret_cast<klc::WizardEntry>(::dlsym(library, klc::kWizardEntry)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "KLClient: the wizard cannot open: its library could not be loaded (%s).\n",
                     ::dlerror());
        return kNoWizardStatus;
    }
    // Never unloaded: what it made lives until the program ends.
    return entry(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> raw(argv + 1, argv + argc);
    if (klc::WantsHelp(raw)) {
        std::fputs(klc::HelpText().c_str(), stdout);
        return 0;
    }
    if (!klc::AsksForAutomaticMode(raw) || WindowShows()) return RunWizard(argc, argv);
    // The texts of the run (the log's numbers and dates, the system's error
    // texts) follow the user's locale, as under the window system.
    std::setlocale(LC_ALL, "");
    plat::read_time_zone_once();
    return klc::RunUnattended(raw);
}
