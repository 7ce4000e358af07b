/*
 * Tests the machine folder tree that the platform layer builds under one root, the registry values
 * it seeds, how that root is chosen from KL_MACHINE_ROOT, XDG_DATA_HOME or HOME, which folder on
 * the way another account could change, and the settings helpers kept in the registry. EnvOverride
 * changes an environment variable for one scope. machine_root, the folder functions and registry()
 * follow that change at once, so a test can point the machine at a temporary folder and have the
 * first root back when the scope ends.
 */
#include "platform/config/machine.h"
#include "platform/config/registry.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

// The key is written with backslashes and mixed case. The first test also reads it with slashes in
// lower case and gets the same value, so key and value names match either way.
constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Sets an environment variable for one scope and puts the old value back.
class EnvOverride {
  public:
    // A null value unsets the variable. The old value is saved only if one was set, and the
    // destructor either puts it back or unsets the variable. The name is kept as a pointer, so it
    // must outlive the override; every caller here passes a literal.
    EnvOverride(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvOverride() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// lexically_relative gives an empty path when p can't be reached from root, and a first element
// ".." when p lies above or beside root. With root /m: /m/Windows gives "Windows" (true), /x gives
// "../x" (false), and /m itself gives "." (true).
bool inside(const fs::path& p, const fs::path& root) {
    auto rel = p.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace

TEST(Machine, FreshRootIsSeededWithFoldersAndRegistryValues) {
    fs::path root = kltest::machine_root();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(machine_root(), fs::absolute(root).lexically_normal());
    for (const auto& folder : {windows_folder(), system_folder(), windows_temp_folder(),
                               program_files_folder(), common_files_folder()}) {
        EXPECT_TRUE(folder.is_absolute()) << folder;
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_TRUE(inside(folder, root)) << folder;
    }
    EXPECT_TRUE(fs::exists(registry_file()));
    EXPECT_EQ(registry().get_string(Hive::LocalMachine, kCurrentVersion, "ProgramFilesDir"),
              program_files_folder().string());
    EXPECT_EQ(registry().get_string(Hive::LocalMachine, "software/microsoft/windows/currentversion",
                                    "commonfilesdir"),
              common_files_folder().string());
    EXPECT_EQ(&registry(), &machine_registry());
}

// Seeding runs again once the temporary folder is gone, yet the hand-set ProgramFilesDir survives
// it. A second root has a registry of its own, without the user value and with its own seeded
// folders. When the override ends, the first root and its value are back.
TEST(Machine, SeedingNeverOverwritesAndSecondRootIsIndependent) {
    ASSERT_EQ(registry().set_string(Hive::LocalMachine, kCurrentVersion, "ProgramFilesDir", "/opt/custom"),
              SysError::Success);
    ASSERT_EQ(registry().set_string(Hive::CurrentUser, "Software\\Marovia", "Mark", "first"),
              SysError::Success);
    fs::remove_all(windows_temp_folder().parent_path() / "Temp"); // forces the seeding to run again
    EXPECT_TRUE(fs::is_directory(windows_temp_folder()));
    EXPECT_EQ(registry().get_string(Hive::LocalMachine, kCurrentVersion, "ProgramFilesDir"), "/opt/custom");

    fs::path first = machine_root();
    kltest::TempDir other;
    {
        EnvOverride env("KL_MACHINE_ROOT", other.str().c_str());
        EXPECT_EQ(machine_root(), other.path());
        EXPECT_TRUE(inside(windows_folder(), other.path()));
        EXPECT_EQ(registry().get_string(Hive::CurrentUser, "Software\\Marovia", "Mark", "none"), "none");
        EXPECT_EQ(registry().get_string(Hive::LocalMachine, kCurrentVersion, "ProgramFilesDir"),
                  program_files_folder().string());
    }
    EXPECT_EQ(machine_root(), first);
    EXPECT_EQ(registry().get_string(Hive::CurrentUser, "Software\\Marovia", "Mark"), "first");
}

// KL_MACHINE_ROOT stays unset for the whole test. With XDG_DATA_HOME set, the root is a fixed
// subpath of it, and its Windows folder is created. Without XDG_DATA_HOME, the same subpath under
// HOME/.local/share is used. The overrides end in reverse order, so each one restores what it
// found.
TEST(Machine, DefaultRootFollowsTheUsersDataFolder) {
    kltest::TempDir data;
    EnvOverride root("KL_MACHINE_ROOT", nullptr);
    {
        EnvOverride xdg("XDG_DATA_HOME", data.str().c_str());
        EXPECT_EQ(machine_root(), data.path() / "kestrelite" / "machine");
        EXPECT_TRUE(fs::is_directory(data.path() / "kestrelite" / "machine" / "Windows"));
    }
    EnvOverride xdg("XDG_DATA_HOME", nullptr);
    EnvOverride home("HOME", data.str().c_str());
    EXPECT_EQ(machine_root(), data.path() / ".local" / "share" / "kestrelite" / "machine");
}

// Which folder of a machine another account could change: the root and the
// folders down to its temporary folder must be closed to others; those above
// it, and the folders a link on the way leads through, need only be root's or
// this user's. A link stands only where nobody else could swap it.
TEST(Machine, FoldersOthersCouldChangeAreFoundWhereverLinksLead) {
    // Each row points KL_MACHINE_ROOT below the test's folder and names the folder
    // untrusted_machine_folder must report, relative to that folder. An empty name means no folder
    // is expected.
    const struct {
        const char* what;
        const char* root;  // KL_MACHINE_ROOT, below the test's folder
        const char* named; // the folder found, "" for none
        bool open_to_others;
    } rows[] = {
        {"a root open to others", "open/machine", "open/machine", true},
        {"its temporary folder open to others", "temp-open/machine", "temp-open/machine/Windows/Temp", true},
        {"a folder open to others above a closed root", "open/closed", "", false},
        {"a link to a root open to others", "closed/to-open", "open/machine", true},
        {"a link by way of ..", "closed/up", "open/machine", true},
        {"a link in a folder open to others", "open/to-closed", "open", true},
        {"a link in a sticky folder open to others", "sticky/to-closed", "", false},
        {"a root not there yet", "closed/none/machine", "", false},
    };
    kltest::TempDir dir;
    const fs::path base = dir.path();
    // create_directories gives the parents the umask's mode, and permissions sets only the last
    // folder. So "open" and "sticky" get their modes on lines of their own, and "open" is set
    // after "open/machine" has made it.
    auto folder = [&](const char* name, fs::perms mode) {
        fs::create_directories(base / name);
        fs::permissions(base / name, mode);
    };
    folder("closed/machine/Windows/Temp", static_cast<fs::perms>(0755));
    folder("open/machine", static_cast<fs::perms>(0777));
    folder("open/closed", static_cast<fs::perms>(0755));
    folder("temp-open/machine/Windows/Temp", static_cast<fs::perms>(0777));
    folder("sticky", static_cast<fs::perms>(01777));
    folder("open", static_cast<fs::perms>(0777));
    // One absolute link, and one relative link through "..", reach the open machine from the
    // closed folder. Two links reach the closed machine from inside the open folder and from the
    // sticky one; 01777 is 0777 with the sticky bit.
    fs::create_directory_symlink(base / "open" / "machine", base / "closed" / "to-open");
    fs::create_directory_symlink("../closed/../open/machine", base / "closed" / "up");
    fs::create_directory_symlink(base / "closed" / "machine", base / "open" / "to-closed");
    fs::create_directory_symlink(base / "closed" / "machine", base / "sticky" / "to-closed");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EnvOverride root("KL_MACHINE_ROOT", (base / row.root).c_str());
        const auto found = untrusted_machine_folder();
        if (*row.named == '\0') {
            EXPECT_FALSE(found) << found->path;
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, (base / row.named).string());
        EXPECT_EQ(found->open_to_others, row.open_to_others);
    }
}

// The direct registry read shows that settings live in the CurrentUser hive under a fixed key path
// followed by app and section. Names ignore case, and delete_setting without a key removes the
// whole section.
TEST(Settings, ApplicationSettingsByAppSectionAndKey) {
    const char* app = "Marovia Kestrelite Pro";
    const char* section = "Marovia Kestrelite Designer";
    EXPECT_EQ(get_setting(app, section, "WindowTop", "0"), "0");
    ASSERT_EQ(save_setting(app, section, "WindowTop", "1200"), SysError::Success);
    ASSERT_EQ(save_setting(app, section, "LastKLD", "::NO::"), SysError::Success);
    EXPECT_EQ(get_setting(app, section, "windowtop", "0"), "1200");
    EXPECT_EQ(registry().get_string(Hive::CurrentUser,
                                    "Software\\VB and VBA Program Settings\\Marovia Kestrelite Pro\\"
                                    "Marovia Kestrelite Designer",
                                    "LastKLD"),
              "::NO::");
    EXPECT_EQ(get_all_settings(app, section).size(), 2u);

    EXPECT_EQ(delete_setting(app, section, "WindowTop"), SysError::Success);
    EXPECT_EQ(get_setting(app, section, "WindowTop", "gone"), "gone");
    EXPECT_EQ(delete_setting(app, section), SysError::Success);
    EXPECT_EQ(get_setting(app, section, "LastKLD", "gone"), "gone");
    EXPECT_EQ(save_setting("", section, "k", "v"), SysError::InvalidParameter);
    EXPECT_EQ(save_setting(app, "", "k", "v"), SysError::InvalidParameter);
}

// profile_write_int stores a DWord, so -1 reads back as -1. profile_get_int on the text "8080x"
// returns 8080, its leading digits. Names that are missing give the default passed in.
TEST(Settings, ProfileTextsAndNumbers) {
    const char* base = "Software\\Marovia\\Kestrelite\\KLClient";
    EXPECT_EQ(profile_get_int(base, "General", "LogState", 2), 2);
    EXPECT_EQ(profile_get_string(base, "General", "TempFolder", "%TEMP%"), "%TEMP%");
    ASSERT_EQ(profile_write_int(base, "General", "LogState", -1), SysError::Success);
    ASSERT_EQ(profile_write_string(base, "Connection", "HTTP ProxyServer", "127.0.0.1"), SysError::Success);
    ASSERT_EQ(profile_write_string(base, "Connection", "HTTP ProxyPort", "8080x"), SysError::Success);
    EXPECT_EQ(profile_get_int(base, "General", "LogState", 2), -1);
    EXPECT_EQ(profile_get_string(base, "Connection", "HTTP ProxyServer"), "127.0.0.1");
    EXPECT_EQ(profile_get_int(base, "Connection", "HTTP ProxyPort", 0), 8080);
    RegValue v;
    ASSERT_EQ(registry().get_value(Hive::CurrentUser, std::string(base) + "\\General", "LogState", v),
              SysError::Success);
    EXPECT_EQ(v.type, RegType::DWord);
}
