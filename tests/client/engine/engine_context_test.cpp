/*
 * Checks CClientContext's static registry helpers, the version, build and date parsers, the log
 * file and its result line, the journal of open operations, error messages, update folders and
 * destination-path macros. The registry and the environment are the process-wide plat::registry()
 * and plat::Environment::process(), so values set by one test stay for the tests run after it. The
 * journal tests write lines with JournalAppend into store_folder/KLClient.journal, read them back
 * with JournalLines, and damage the file by hand to see how torn, changed and foreign lines are
 * told apart.
 */
#include <gtest/gtest.h>

#include <functional>

#include "client/engine/context.h"
#include "client/engine/errors.h"
#include "platform/config/registry.h"
#include "platform/sys/environment.h"
#include "support/temp_dir.h"

namespace {

using klc::CClientContext;

// A path is the hive, then the key, with the value name last. "@" or "(Default)" names the default
// value, "/" and "\" both separate, and hive names are taken short or long in any case. HKCR reads
// LocalMachine's SOFTWARE\Classes.
TEST(EngineRegistryPath, HivesSeparatorsAndDefaultValue) {
    auto& reg = plat::registry();
    reg.set_string(plat::Hive::CurrentUser, "Software\\App", "", "default-cu");
    reg.set_string(plat::Hive::CurrentUser, "Software\\App", "Name", "named-cu");
    reg.set_string(plat::Hive::Users, "Software\\App", "Name", "users");
    reg.set_string(plat::Hive::LocalMachine, "SOFTWARE\\Classes\\CLSID\\{X}", "", "hkcr-default");

    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"HKCU/Software/App/@", "default-cu"},
        {"HKCU\\Software\\App\\(Default)", "default-cu"},
        {"hkey_current_user/Software/App/Name", "named-cu"},
        {"HKEY_USERS/Software/App/Name", "users"}, // its own hive, not the current user's
        {"HKCR/CLSID/{X}/@", "hkcr-default"},
        {"HKXX/Software/App/Name", ""}, // unknown hive: refused
        {"HKCU/Name", ""},              // one separator: unusable
        {"HKCU", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CClientContext::ReadRegistryText(c.path), c.expected) << c.path;

    // A refused write leaves the other hives as they were.
    EXPECT_FALSE(CClientContext::WriteRegistryText("HKXX/Software/App/Name", "x"));
    EXPECT_EQ(reg.get_string(plat::Hive::CurrentUser, "Software\\App", "Name"), "named-cu");
    EXPECT_TRUE(CClientContext::WriteRegistryText("HKLM/SOFTWARE/New/Key/Value", "v"));
    EXPECT_EQ(reg.get_string(plat::Hive::LocalMachine, "SOFTWARE\\New\\Key", "Value"), "v");
    // Only the key part has to exist: the last segment is the value name and may be missing.
    EXPECT_TRUE(CClientContext::RegistryKeyExists("HKLM/SOFTWARE/New/Key/Whatever"));
    EXPECT_FALSE(CClientContext::RegistryKeyExists("HKLM/SOFTWARE/Missing/Whatever"));

    reg.set_dword(plat::Hive::LocalMachine, "SOFTWARE\\New", "Num", 0x00020003);
    reg.set_string(plat::Hive::LocalMachine, "SOFTWARE\\New", "Text", "1.2.3.4");
    EXPECT_EQ(CClientContext::ReadRegistryVersion("HKLM/SOFTWARE/New/Num"), 0x00020003u);
    EXPECT_EQ(CClientContext::ReadRegistryVersion("HKLM/SOFTWARE/New/Text"), 0x0001000200030004u);
}

// Versions pack four 16-bit fields, high to low. Commas also separate, missing fields are 0, a
// fifth field is dropped and a non-number reads as 0. ParseBuild puts its digits into the third
// and fourth fields: "7" gives 5.1.7.0.
TEST(EngineTexts, VersionsBuildsAndDates) {
    EXPECT_EQ(klc::ParseVersion("1.2.3.4"), 0x0001000200030004u);
    EXPECT_EQ(klc::ParseVersion("1,2,3,4"), 0x0001000200030004u);
    EXPECT_EQ(klc::ParseVersion("2"), 0x0002000000000000u);
    EXPECT_EQ(klc::ParseVersion("1.2.3.4.5"), 0x0001000200030004u);
    // 70000 - 65536 = 4464 = 0x1170, placed in the second field.
    EXPECT_EQ(klc::ParseVersion("x.70000"), 0x0000117000000000u); // 70000 mod 65536
    EXPECT_EQ(klc::ParseBuild("20.7", klc::ParseVersion("5.1")), klc::ParseVersion("5.1.20.7"));
    EXPECT_EQ(klc::ParseBuild("7", klc::ParseVersion("5.1.3.3")), klc::ParseVersion("5.1.7.0"));

    // Formats the parsed time, or gives "none" when parsing or the calendar conversion fails.
    auto date = [](const char* text) {
        auto ft = klc::ParseDate(text, false);
        plat::CalendarTime c;
        if (!ft || !plat::calendar_from_file_time(*ft, false, c)) return std::string("none");
        return plat::strprintf("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                               c.second);
    };
    EXPECT_EQ(date("06/22/2001 14:05:00"), "2001-06-22 14:05:00");
    // Two-digit years: 99 reads as 1999 and 49 as 2049.
    EXPECT_EQ(date("1/2/99"), "1999-01-02 00:00:00");
    EXPECT_EQ(date("1/2/49"), "2049-01-02 00:00:00");
    // Dots and dashes are taken as separators too.
    EXPECT_EQ(date("06.22.2001 14-05-09"), "2001-06-22 14:05:09");
    EXPECT_EQ(date("12/30/1899 00:00:00"), "none"); // the designer's "no date"
    EXPECT_EQ(date(""), "none");
    EXPECT_EQ(date("13/40/2001"), "none");
}

// A relative log_file is joined to product_folder, while an absolute one has its backslashes
// turned into slashes. With log_level 1, level-1 lines are written and level-2 lines are not. A
// number with no text is logged as "Message #N".
TEST(EngineLog, LevelsLineFormatAndResultLine) {
    kltest::TempDir dir;
    CClientContext ctx;
    ctx.product_folder = dir.str();
    ctx.log_file = "client.log";
    EXPECT_EQ(ctx.LogFilePath(), dir.str() + "/client.log");
    EXPECT_EQ(ctx.LogFilePath("\\logs\\client.log"), "/logs/client.log");

    // Old content, so the test can show that the first line of a run truncates the file.
    kltest::write_file(dir / "client.log", "old run\r\n");
    ctx.log_level = 1;
    ctx.WriteLog("result", 1);
    ctx.WriteLog("step", 2);
    ctx.WriteLogString(9999, 1);
    std::string log = kltest::read_file(dir / "client.log");
    // The first line of a run starts the file anew.
    EXPECT_EQ(log.find("old run"), std::string::npos);
    EXPECT_EQ(log.find("step"), std::string::npos);
    EXPECT_NE(log.find("Message #9999\r\n"), std::string::npos);
    ASSERT_GE(log.size(), 21u);
    // "YYYY/MM/DD hh:mm:ss  text"
    for (size_t i : {4u, 7u})
        EXPECT_EQ(log[i], '/') << log;
    // Date and time fill the first 19 characters, then two spaces, then the text, which here is
    // the first line written.
    EXPECT_EQ(log.substr(19, 8), "  result");

    // An error in last_result outranks reboot_pending, which outranks processed. With none of them
    // set the no-update line is given.
    EXPECT_EQ(ctx.ResultLine(), "No one update was processed.");
    ctx.processed = true;
    EXPECT_EQ(ctx.ResultLine(), "Application was finished successfully.");
    ctx.reboot_pending = true;
    EXPECT_EQ(ctx.ResultLine(), "Some updates was skipped for future reboot.");
    ctx.last_result = -15;
    EXPECT_EQ(ctx.ResultLine(), "Error -15 was occured during update.");
    // Asked again at exit: the log does not repeat an unchanged result.
    EXPECT_EQ(ctx.ResultLine(), "Error -15 was occured during update.");
    log = kltest::read_file(dir / "client.log");
    // The first and last positions match only when the line was written once.
    EXPECT_EQ(log.find("Error -15"), log.rfind("Error -15")) << log;

    CClientContext quiet;
    quiet.product_folder = dir.str();
    quiet.log_file = "quiet.log";
    // Level 0 writes nothing, so the file is never created.
    quiet.log_level = 0;
    quiet.WriteLog("nothing", 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "quiet.log"));
    EXPECT_FALSE(quiet.LogAvailable());
}

// The journal of a run killed while it wrote a line: the torn line is no
// entry (a cut path would name another file), the next entry stays whole,
// and the journal goes once nothing in it is open.
TEST(EngineJournal, ATornLineIsNoEntryAndAClosedJournalGoes) {
    kltest::TempDir dir;
    CClientContext ctx;
    ctx.store_folder = (dir / "store").string();
    const std::filesystem::path journal = dir / "store" / "KLClient.journal";
    // Fields holding a tab or a newline must come back intact, so they cannot split the line.
    ctx.JournalAppend("+copy", {"/p/.a\tb.x1", "/p/a\nb"});
    // A last line with no ending, as a killed write would leave it, is not read as an entry.
    kltest::write_file(journal, kltest::read_file(journal) + "+copy\t/p/.a.bin.back");
    EXPECT_EQ(ctx.JournalLines(),
              (std::vector<std::vector<std::string>>{{"+copy", "/p/.a\tb.x1", "/p/a\nb"}}));

    ctx.JournalAppend("+run", {"/t/KLClient.abcdef"});
    EXPECT_EQ(ctx.JournalLines(), (std::vector<std::vector<std::string>>{{"+copy", "/p/.a\tb.x1", "/p/a\nb"},
                                                                         {"+run", "/t/KLClient.abcdef"}}));
    // -copy closes the +copy with the same first path, and the open +run keeps the file.
    ctx.JournalAppend("-copy", {"/p/.a\tb.x1"});
    EXPECT_TRUE(std::filesystem::exists(journal)) << "the run is still open";
    ctx.JournalAppend("-run", {"/t/KLClient.abcdef"});
    // With nothing left open the journal file is removed.
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(std::filesystem::directory_iterator(dir / "store"), std::filesystem::directory_iterator())
        << "no temporary file of the journal";
}

// The journal stays open between lines: a journal another hand removed, or
// the whole store folder with it, is made again by the next line, never
// written into the removed file.
TEST(EngineJournal, ALineAfterTheJournalWasRemovedLandsInANewOne) {
    kltest::TempDir dir;
    CClientContext ctx;
    ctx.store_folder = (dir / "store").string();
    const std::filesystem::path journal = dir / "store" / "KLClient.journal";
    ctx.JournalAppend("+run", {"/t/KLClient.aaaaaa"});
    // The file is removed while the context still holds it open.
    std::filesystem::remove(journal);
    ctx.JournalAppend("+run", {"/t/KLClient.bbbbbb"});
    EXPECT_EQ(ctx.JournalLines(), (std::vector<std::vector<std::string>>{{"+run", "/t/KLClient.bbbbbb"}}));
    // Removing the whole store folder too must not stop the next line from making both again.
    std::filesystem::remove_all(dir / "store");
    ctx.JournalAppend("+run", {"/t/KLClient.cccccc"});
    EXPECT_EQ(ctx.JournalLines(), (std::vector<std::vector<std::string>>{{"+run", "/t/KLClient.cccccc"}}));
}

// The message gives the system error in hex (32 as 0x20) and the log adds its text. With no item
// the -8 text keeps a double space, and -15 has no item word, so a.txt does not appear.
TEST(EngineErrors, MessagesNameTheItemAndTheSystemError) {
    EXPECT_EQ(klc::ComposeErrorMessage(-16, 0, 32).message, "Unable to backup file.( Error: 0x20 )");
    EXPECT_NE(klc::ComposeErrorMessage(-16, 0, 32).log.find("being used by another process"),
              std::string::npos);
    EXPECT_EQ(klc::ComposeErrorMessage(-8, klc::STAGE_FILE, 0).message, "Unable to load  file.");
    EXPECT_EQ(klc::ComposeErrorMessage(-9, klc::STAGE_FILE, 0, "a.txt").log,
              "Unable to retrieve size of a.txt file.");
    EXPECT_EQ(klc::ComposeErrorMessage(-15, klc::STAGE_FILE, 5, "a.txt").log,
              "Unable to copy file. Access is denied.")
        << "only the codes with an item word name it";
    EXPECT_EQ(klc::ComposeErrorMessage(-99, 0, 0).message, "Undefined error");
    EXPECT_EQ(klc::ErrorText(-28), "Unable to load empty link.");
}

// UpdateFolder joins temporary_folder, product and update, and creates the folder when asked. A
// product or update name that is empty, is .., holds a separator or is absolute gives no folder.
TEST(EngineFolders, UpdateFoldersRefuseNamesThatLeaveTheirFolder) {
    kltest::TempDir dir;
    CClientContext ctx;
    ctx.temporary_folder = dir.str();
    std::string product = "Editor", update = "Main Update";
    EXPECT_EQ(ctx.UpdateFolder(std::nullopt, &product, &update, true), dir.str() + "/Editor/Main Update");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Editor" / "Main Update"));
    for (std::string bad : {"..", "../x", "/etc", "a\\b", ""}) {
        EXPECT_FALSE(ctx.UpdateFolder(std::nullopt, &bad, nullptr, true)) << bad;
        EXPECT_FALSE(ctx.UpdateFolder(std::nullopt, &product, &bad, true)) << bad;
    }
}

} // namespace

namespace {

// The environment variables are cleared and the registry's ProgramFilesDir is set, so
// InitClientEnvironment has to fill PROGRAMFILES and "PROGRAM FILES" from the registry, and
// WINDIR, SYSTEM and TEMP on its own. An unknown macro stays as written.
TEST(EngineEnvironment, MacrosOfDestinationPathsExpand) {
    plat::Environment& env = plat::Environment::process();
    for (const char* name : {"PROGRAMFILES", "PROGRAM FILES", "WINDIR", "SYSTEM", "TEMP"})
        env.unset(name);
    plat::registry().set_string(plat::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                "ProgramFilesDir", "/opt/programs");
    CClientContext ctx;
    ctx.product_folder = "/srv/product";
    klc::InitClientEnvironment(ctx);
    EXPECT_EQ(ctx.ExpandPath("%PROGRAM FILES%\\App"), "/opt/programs\\App");
    EXPECT_EQ(ctx.ExpandPath("%PROGRAMFILES%"), "/opt/programs");
    EXPECT_EQ(ctx.ExpandPath("%PRODUCT%"), "/srv/product");
    EXPECT_EQ(ctx.ExpandPath("%WIN%"), env.value("WINDIR"));
    EXPECT_EQ(ctx.ExpandPath("%SYS%"), env.value("SYSTEM"));
    EXPECT_FALSE(env.value("TEMP").empty());
    EXPECT_EQ(ctx.ExpandPath("%NOT_SET%\\x"), "%NOT_SET%\\x");
}

// A complete line whose bytes changed is told from a torn last line: it is
// passed over and marks the journal damaged, and a damaged journal is kept
// aside whole while the live one goes on with its sound lines.
TEST(EngineJournal, ADamagedLineIsPassedOverAndTheJournalKeptAside) {
    const struct {
        const char* what;
        std::function<std::string(std::string)> damage;
        size_t sound;
    } rows[] = {
        {"a byte of the middle line changed",
         [](std::string t) {
             // Flips the lowest bit of one character of the +run line, so the line stays complete
             // but no longer matches its check.
             t[t.find("\n+run") + 3] ^= 1;
             return t;
         },
         2},
        {"the middle line lost its check",
         [](std::string t) {
             // Cuts the ten bytes before the +run line's newline, which the row calls its check.
             const size_t end = t.find('\n', t.find("\n+run") + 1);
             return t.erase(end - 10, 10);
         },
         2},
        {"a line of random bytes", [](std::string t) { return t + "\x93\x01\tzz\n"; }, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kltest::TempDir dir;
        CClientContext ctx;
        ctx.store_folder = (dir / "store").string();
        const std::filesystem::path journal = dir / "store" / "KLClient.journal";
        ctx.JournalAppend("+copy", {"/p/.a.x1", "/p/a"});
        ctx.JournalAppend("+run", {"/t/KLClient.abcdef"});
        ctx.JournalAppend("+copy", {"/p/.b.x2", "/p/b"});
        const std::string whole = row.damage(kltest::read_file(journal));
        kltest::write_file(journal, whole);
        bool damaged = false;
        // The damaged line is passed over while the lines around it still count.
        EXPECT_EQ(ctx.JournalLines(&damaged).size(), row.sound);
        EXPECT_TRUE(damaged);

        // The returned path holds the damaged file byte for byte. The live journal then keeps only
        // the sound lines and no longer reports damage.
        const std::string aside = ctx.JournalSetAside();
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(kltest::read_file(aside), whole);
        EXPECT_EQ(ctx.JournalLines(&damaged).size(), row.sound);
        EXPECT_FALSE(damaged);
    }
}

} // namespace
