#include "platform/config/machine.h"

#include "platform/config/registry.h"
#include "platform/sys/owned.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCurrentVersion = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view kNtCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path home_folder() {
    if (auto home = env("HOME"); !home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::temp_directory_path();
}

// Where the machine lives, read from the environment on every call.
fs::path root_path() {
    fs::path root;
    if (auto explicit_root = env("KL_MACHINE_ROOT"); !explicit_root.empty()) {
        root = explicit_root;
    } else {
        fs::path data = env("XDG_DATA_HOME");
        if (data.empty() || !data.is_absolute()) // relative values are to be ignored
            data = home_folder() / ".local" / "share";
        root = data / "kestrelite" / "machine";
    }
    std::error_code ec;
    fs::path abs = fs::absolute(root, ec);
    return (ec ? root : abs).lexically_normal();
}

struct Layout {
    fs::path windows, system, temp, program_files, common_files, registry;
    explicit Layout(const fs::path& root)
        : windows(root / "Windows"), system(windows / "System32"), temp(windows / "Temp"),
          program_files(root / "Program Files"), common_files(program_files / "Common Files"),
          registry(root / "registry.db") {}
};

std::mutex g_seed_mutex;

// Creates the folders and the registry values that describe them. Runs again
// when the folders have gone (a machine root removed and made anew); values
// already in the store are never overwritten.
void seed(const fs::path& root, const Layout& layout) {
    // The machine last found whole, by its temporary folder: while that
    // folder is still the one found, the others are taken to be there too
    // (one look a call, not three).
    static std::mutex known_mutex;
    static std::string known_temp;
    static std::pair<dev_t, ino_t> known_id{};
    struct stat temp_state {};
    const bool temp_there = ::stat(layout.temp.c_str(), &temp_state) == 0 && S_ISDIR(temp_state.st_mode);
    {
        std::lock_guard lock(known_mutex);
        if (temp_there && known_temp == layout.temp.string() &&
            known_id == std::pair{temp_state.st_dev, temp_state.st_ino})
            return;
    }
    std::error_code ec;
    if (temp_there && fs::is_directory(layout.system, ec) && fs::is_directory(layout.common_files, ec)) {
        std::lock_guard lock(known_mutex);
        known_temp = layout.temp.string();
        known_id = {temp_state.st_dev, temp_state.st_ino};
        return;
    }
    std::lock_guard lock(g_seed_mutex);
    // A root another account made or may change is theirs: what root made
    // in it, they could take away or swap for their own.
    const auto untrusted = [&] { return untrusted_folder_on_way(root.string(), layout.temp.string()); };
    if (untrusted()) return;
    // Open to all to read, as a system's own folders are, whatever the
    // umask of whoever made the machine: a root left open to others would
    // let them put their files where the client trusts its own.
    for (const auto* folder : {&layout.system, &layout.temp, &layout.common_files})
        make_folders(folder->string(), 0755, 0755);
    // Once more now that the folders are there: another account may have
    // made the root between the look and the making.
    if (untrusted()) return;
    Registry& reg = *Registry::open(layout.registry);
    reg.set_value_if_missing(Hive::LocalMachine, kCurrentVersion, "ProgramFilesDir",
                             RegValue::string(layout.program_files.string()));
    reg.set_value_if_missing(Hive::LocalMachine, kCurrentVersion, "CommonFilesDir",
                             RegValue::string(layout.common_files.string()));
    reg.set_value_if_missing(Hive::LocalMachine, kNtCurrentVersion, "SystemRoot",
                             RegValue::string(layout.windows.string()));
}

Layout machine() {
    fs::path root = root_path();
    Layout layout(root);
    seed(root, layout);
    return layout;
}

} // namespace

fs::path machine_root_location() {
    return root_path();
}

std::optional<UntrustedFolder> untrusted_machine_folder() {
    const fs::path root = root_path();
    return untrusted_folder_on_way(root.string(), Layout(root).temp.string());
}

fs::path machine_root() {
    fs::path root = root_path();
    seed(root, Layout(root));
    return root;
}

fs::path windows_folder() {
    return machine().windows;
}
fs::path system_folder() {
    return machine().system;
}
fs::path windows_temp_folder() {
    return machine().temp;
}
fs::path program_files_folder() {
    return machine().program_files;
}
fs::path common_files_folder() {
    return machine().common_files;
}
fs::path registry_file() {
    return machine().registry;
}

Registry& machine_registry() {
    return *Registry::open(registry_file());
}

} // namespace plat
