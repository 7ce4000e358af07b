/*
 * Tests the SQLite-backed registry store. It covers hive names, every value type, keys and value
 * names that ignore case, enumeration order, deleting a subtree, two processes writing at once,
 * damaged or foreign files, mending fixed rows, a file removed under an open store, flushing the
 * log, and file permissions. StoreTest gives most tests a store in a temporary folder. Errors come
 * back both from status() and as the SysError of each call. Some tests reach into the file
 * directly with the sqlite3 API, to damage it, checkpoint it or edit it behind the store's back.
 */
#include "platform/config/registry.h"

#include "child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

using namespace plat;

namespace {

// A store of its own in a temporary folder, apart from the machine's.
struct StoreTest : ::testing::Test {
    // Members are built in declaration order: dir exists before file is made from it, and file
    // exists before the store opens it. Reordering them would open a path in a folder not yet
    // made.
    kltest::TempDir dir;
    std::filesystem::path file = dir / "store.db";
    Registry& reg = *Registry::open(file);
};

} // namespace

// parse_hive accepts only a long or short hive name, in any case. A trailing space, a prefix of a
// long name or a key name each give nullopt.
TEST(RegistryHive, LongAndShortNamesAnyCaseAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<Hive> hive;
    } cases[] = {
        {"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
        {"hkcr", Hive::ClassesRoot},
        {"HKEY_CURRENT_USER", Hive::CurrentUser},
        {"HKCU", Hive::CurrentUser},
        {"hkey_local_machine", Hive::LocalMachine},
        {"HKLM", Hive::LocalMachine},
        {"HKEY_USERS", Hive::Users},
        {"HKU", Hive::Users},
        {"HKEY_CURRENT_CONFIG", Hive::CurrentConfig},
        {"HKCC", Hive::CurrentConfig},
        {"", std::nullopt},
        {"HKLM ", std::nullopt},
        {"HKEY_LOCAL", std::nullopt},
        {"SOFTWARE", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_hive(c.text), c.hive) << c.text;

    // split_registry_key cuts at the first slash or backslash and keeps the rest as written.
    // "HKLM/SOFTWARE/Vendor" gives LocalMachine and "SOFTWARE/Vendor", a bare hive gives an empty
    // key, and an unknown hive gives InvalidParameter.
    Hive hive{};
    std::string key;
    ASSERT_EQ(split_registry_key("HKLM/SOFTWARE/Vendor", hive, key), SysError::Success);
    EXPECT_EQ(hive, Hive::LocalMachine);
    EXPECT_EQ(key, "SOFTWARE/Vendor");
    ASSERT_EQ(split_registry_key("HKEY_USERS", hive, key), SysError::Success);
    EXPECT_EQ(hive, Hive::Users);
    EXPECT_EQ(key, "");
    EXPECT_EQ(split_registry_key("HKXX\\SOFTWARE", hive, key), SysError::InvalidParameter);
}

// The empty string, the empty binary and the empty multi-string must each come back with their own
// type, so the type is stored apart from the bytes. Names run v0 to v8 by position.
TEST_F(StoreTest, EveryValueTypeRoundTrips) {
    const RegValue values[] = {
        RegValue::string("C:\\Program Files\\\xC3\xA9"),
        RegValue::string(""),
        RegValue::string("%WINDIR%\\Temp", RegType::ExpandString),
        RegValue::binary({0x00, 0xFF, 0x00, 0x10}),
        RegValue::binary({}),
        RegValue::dword(0xDEADBEEF),
        RegValue::multi_string({"one", "two words", "\xC3\xBC"}),
        RegValue::multi_string({}),
        RegValue{RegType::DWordBigEndian, {0x00, 0x00, 0x01, 0x02}},
    };
    for (size_t i = 0; i < std::size(values); ++i)
        ASSERT_EQ(reg.set_value(Hive::LocalMachine, "SOFTWARE\\Types", "v" + std::to_string(i), values[i]),
                  SysError::Success);
    for (size_t i = 0; i < std::size(values); ++i) {
        RegValue out;
        ASSERT_EQ(reg.get_value(Hive::LocalMachine, "SOFTWARE\\Types", "v" + std::to_string(i), out),
                  SysError::Success);
        EXPECT_EQ(out, values[i]) << i;
    }
    // as_string of a DWord gives decimal text: 0xDEADBEEF becomes 3735928559. as_dword reads the
    // DWordBigEndian bytes 00 00 01 02 as 0x102.
    RegValue v;
    reg.get_value(Hive::LocalMachine, "SOFTWARE\\Types", "v5", v);
    EXPECT_EQ(v.as_dword(), 0xDEADBEEFu);
    EXPECT_EQ(v.as_string(), "3735928559");
    reg.get_value(Hive::LocalMachine, "SOFTWARE\\Types", "v6", v);
    EXPECT_EQ(v.as_multi_string(), (std::vector<std::string>{"one", "two words", "\xC3\xBC"}));
    reg.get_value(Hive::LocalMachine, "SOFTWARE\\Types", "v8", v);
    EXPECT_EQ(v.as_dword(), 0x102u);

    // The default value is the empty name, apart from every named one.
    ASSERT_EQ(reg.set_string(Hive::ClassesRoot, "Vinca.Vinca.5", "", "Tree control"), SysError::Success);
    ASSERT_EQ(reg.set_string(Hive::ClassesRoot, "Vinca.Vinca.5", "Other", "x"), SysError::Success);
    EXPECT_EQ(reg.get_string(Hive::ClassesRoot, "Vinca.Vinca.5", ""), "Tree control");
    // A missing key and a missing value both give FileNotFound, and get_dword then returns the
    // default it was given.
    EXPECT_EQ(reg.get_value(Hive::ClassesRoot, "Vinca.Vinca.6", "", v), SysError::FileNotFound);
    EXPECT_EQ(reg.get_value(Hive::ClassesRoot, "Vinca.Vinca.5", "missing", v), SysError::FileNotFound);
    EXPECT_EQ(reg.get_dword(Hive::ClassesRoot, "Vinca.Vinca.5", "missing", 7), 7u);
}

// The key is made with slashes, a doubled slash and a trailing slash, then reached with
// backslashes in other cases; the empty parts add no key. The second write replaces the value but
// keeps the first spelling, so one entry, "TempFolder", holds "/tmp".
TEST_F(StoreTest, KeysAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_EQ(reg.create_key(Hive::CurrentUser, "Software/Marovia//Kestrelite/"), SysError::Success);
    ASSERT_EQ(
        reg.set_string(Hive::CurrentUser, "SOFTWARE\\MAROVIA\\kestrelite\\General", "TempFolder", "%TEMP%"),
        SysError::Success);
    ASSERT_EQ(
        reg.set_string(Hive::CurrentUser, "software\\marovia\\KESTRELITE\\general", "TEMPFOLDER", "/tmp"),
        SysError::Success);
    std::vector<std::string> keys;
    ASSERT_EQ(reg.enum_keys(Hive::CurrentUser, "SOFTWARE", keys), SysError::Success);
    EXPECT_EQ(keys, std::vector<std::string>{"Marovia"});
    ASSERT_EQ(reg.enum_keys(Hive::CurrentUser, "software\\marovia\\kestrelite", keys), SysError::Success);
    EXPECT_EQ(keys, std::vector<std::string>{"General"});
    std::vector<RegValueEntry> values;
    ASSERT_EQ(reg.enum_values(Hive::CurrentUser, "Software/Marovia/Kestrelite/General", values),
              SysError::Success);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "TempFolder");
    EXPECT_EQ(values[0].value.as_string(), "/tmp");
    // Hives are apart; the classes root is the machine's SOFTWARE\Classes.
    EXPECT_FALSE(reg.key_exists(Hive::LocalMachine, "Software\\Marovia"));
    EXPECT_FALSE(reg.key_exists(Hive::Users, "Software\\Marovia"));
    // Each hive stores its own name as the default value of "Same". Each reads back only its own
    // value, and no hive's "Same" shows a subkey from another hive.
    for (Hive h : {Hive::CurrentUser, Hive::LocalMachine, Hive::Users, Hive::CurrentConfig})
        ASSERT_EQ(reg.set_string(h, "Same", "", std::string(hive_name(h))), SysError::Success);
    for (Hive h : {Hive::CurrentUser, Hive::LocalMachine, Hive::Users, Hive::CurrentConfig}) {
        EXPECT_EQ(reg.get_string(h, "Same", ""), hive_name(h));
        ASSERT_EQ(reg.enum_keys(h, "Same", keys), SysError::Success);
        EXPECT_TRUE(keys.empty()) << hive_name(h);
    }
    // A write through the classes root is read back under LocalMachine's SOFTWARE\Classes, with
    // different case.
    ASSERT_EQ(reg.set_string(Hive::ClassesRoot, "CLSID\\{X}\\InProcServer32", "ThreadingModel", "Apartment"),
              SysError::Success);
    EXPECT_EQ(
        reg.get_string(Hive::LocalMachine, "SOFTWARE\\Classes\\clsid\\{x}\\InprocServer32", "threadingmodel"),
        "Apartment");
}

// Subkeys come back sorted without regard to case: a, b, C. Values come back in order of first
// creation. Setting "ZETA" again changes the value to 2 but keeps its place and the spelling
// "zeta".
TEST_F(StoreTest, EnumerationOrder) {
    for (const char* k : {"b", "C", "a"})
        reg.create_key(Hive::LocalMachine, std::string("Order\\") + k);
    for (const char* v : {"zeta", "Alpha", "mid"})
        reg.set_dword(Hive::LocalMachine, "Order", v, 1);
    reg.set_dword(Hive::LocalMachine, "Order", "ZETA", 2); // set again: keeps its place
    std::vector<std::string> keys;
    reg.enum_keys(Hive::LocalMachine, "Order", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "C"}));
    std::vector<RegValueEntry> values;
    reg.enum_values(Hive::LocalMachine, "Order", values);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, "zeta");
    EXPECT_EQ(values[0].value.as_dword(), 2u);
    EXPECT_EQ(values[1].name, "Alpha");
    EXPECT_EQ(reg.enum_keys(Hive::LocalMachine, "Missing", keys), SysError::FileNotFound);
}

// Deletion follows whole name parts: "Subway" shares the prefix of "Sub" and stays. Deleting the
// hive root, given as empty or as separators only, is refused with AccessDenied. delete_value
// ignores case, and deleting the same value a second time gives FileNotFound.
TEST_F(StoreTest, DeleteKeyTakesTheWholeSubtreeAndNothingElse) {
    reg.set_string(Hive::LocalMachine, "SOFTWARE\\App\\Sub\\Deep", "v", "1");
    reg.set_string(Hive::LocalMachine, "SOFTWARE\\App\\Sub", "v", "2");
    reg.set_string(Hive::LocalMachine, "SOFTWARE\\App", "keep", "3");
    reg.set_string(Hive::LocalMachine, "SOFTWARE\\App\\Subway", "v", "4"); // similar name, other key
    ASSERT_EQ(reg.delete_key(Hive::LocalMachine, "software/app/SUB"), SysError::Success);
    EXPECT_FALSE(reg.key_exists(Hive::LocalMachine, "SOFTWARE\\App\\Sub"));
    EXPECT_FALSE(reg.key_exists(Hive::LocalMachine, "SOFTWARE\\App\\Sub\\Deep"));
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, "SOFTWARE\\App", "keep"), "3");
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, "SOFTWARE\\App\\Subway", "v"), "4");
    // A key made again under the old name starts empty.
    reg.create_key(Hive::LocalMachine, "SOFTWARE\\App\\Sub");
    std::vector<RegValueEntry> values;
    reg.enum_values(Hive::LocalMachine, "SOFTWARE\\App\\Sub", values);
    EXPECT_TRUE(values.empty());

    EXPECT_EQ(reg.delete_key(Hive::LocalMachine, "SOFTWARE\\Nope"), SysError::FileNotFound);
    EXPECT_EQ(reg.delete_key(Hive::LocalMachine, ""), SysError::AccessDenied);
    EXPECT_EQ(reg.delete_key(Hive::LocalMachine, "\\/"), SysError::AccessDenied);
    EXPECT_TRUE(reg.key_exists(Hive::LocalMachine, "SOFTWARE\\App"));
    // The classes root always exists and lives in HKLM\SOFTWARE, which stays.
    EXPECT_TRUE(reg.key_exists(Hive::ClassesRoot, ""));
    EXPECT_EQ(reg.delete_key(Hive::LocalMachine, "software"), SysError::AccessDenied);
    EXPECT_EQ(reg.delete_key(Hive::LocalMachine, "SOFTWARE\\Classes"), SysError::AccessDenied);
    EXPECT_TRUE(reg.key_exists(Hive::LocalMachine, "SOFTWARE\\App"));

    EXPECT_EQ(reg.delete_value(Hive::LocalMachine, "SOFTWARE\\App", "KEEP"), SysError::Success);
    EXPECT_EQ(reg.delete_value(Hive::LocalMachine, "SOFTWARE\\App", "keep"), SysError::FileNotFound);
    EXPECT_EQ(reg.delete_value(Hive::LocalMachine, "SOFTWARE\\Nope", "keep"), SysError::FileNotFound);
}

// Two children each write 1000 values under one key; the lambda returns nonzero at the first
// failed write. The parent must count 2000 values and reads every 97th value of each child: i = 0,
// 97, ..., 970, eleven per child. The default 0xFFFFFFFF is above every i, so a missing value
// can't pass.
TEST_F(StoreTest, TwoProcessesWritingTheSameKeyLoseNothing) {
    constexpr int kPerProcess = 1000;
    ASSERT_EQ(reg.status(), SysError::Success); // the parent's connection is open before the fork
    ASSERT_TRUE(kltest::run_in_children(2, [&](int child) {
        // One child opens the store again, the other goes on with the object
        // it inherited; both must end up on connections of their own.
        Registry& r = child == 0 ? *Registry::open(file) : reg;
        for (int i = 0; i < kPerProcess; ++i)
            if (r.set_dword(Hive::CurrentUser, "Software\\Shared",
                            "p" + std::to_string(child) + "_" + std::to_string(i),
                            static_cast<uint32_t>(i)) != SysError::Success)
                return 1;
        return 0;
    }));
    std::vector<RegValueEntry> values;
    ASSERT_EQ(reg.enum_values(Hive::CurrentUser, "Software\\Shared", values), SysError::Success);
    EXPECT_EQ(values.size(), 2u * kPerProcess);
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kPerProcess; i += 97)
            EXPECT_EQ(reg.get_dword(Hive::CurrentUser, "Software\\Shared",
                                    "p" + std::to_string(child) + "_" + std::to_string(i), 0xFFFFFFFF),
                      static_cast<uint32_t>(i));
}

// 4096 copies of one byte are not a store. Status, reads and writes give BadDatabase, get_string
// falls back to its default, and the file stays byte for byte as it was.
TEST(RegistryStore, DamagedFileIsReportedAndLeftAlone) {
    kltest::TempDir dir;
    auto file = dir / "damaged.db";
    const std::string garbage(4096, '\x5A');
    kltest::write_file(file, garbage);
    Registry& reg = *Registry::open(file);
    EXPECT_EQ(reg.status(), SysError::BadDatabase);
    RegValue v;
    EXPECT_EQ(reg.get_value(Hive::LocalMachine, "SOFTWARE", "x", v), SysError::BadDatabase);
    EXPECT_EQ(reg.set_string(Hive::LocalMachine, "SOFTWARE", "x", "y"), SysError::BadDatabase);
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, "SOFTWARE", "x", "dflt"), "dflt");
    EXPECT_EQ(kltest::read_file(file), garbage);

    // A store whose pages are damaged behind an intact header: the error
    // shows when the damaged part is read.
    auto file2 = dir / "torn.db";
    {
        Registry& good = *Registry::open(file2);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(
                good.set_string(Hive::LocalMachine, "K" + std::to_string(i), "v", std::string(200, 'x')),
                SysError::Success);
        sqlite3* db = nullptr; // move everything from the log into the main file
        ASSERT_EQ(sqlite3_open(file2.c_str(), &db), SQLITE_OK);
        // TRUNCATE empties the log into the main file, so the bytes read below hold every key
        // without a -wal file beside them.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    kltest::TempDir copy_dir;
    auto copy = copy_dir / "torn.db";
    std::string bytes = kltest::read_file(file2);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    // The first 4096 bytes are kept, and everything after them is overwritten with the same filler
    // byte.
    bytes.replace(4096, bytes.size() - 4096, std::string(bytes.size() - 4096, '\x5A'));
    kltest::write_file(copy, bytes);
    Registry& torn = *Registry::open(copy);
    std::vector<std::string> keys;
    // The damage may show at open or only when rows are read, so either check may report
    // BadDatabase.
    SysError e = torn.status();
    if (e == SysError::Success) e = torn.enum_keys(Hive::LocalMachine, "", keys);
    EXPECT_EQ(e, SysError::BadDatabase);

    // Another program's SQLite file is not taken for a store.
    auto foreign = dir / "foreign.db";
    // A file holding a table named reg_keys with a single column must still be refused, so the
    // table name alone doesn't make a store.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE reg_keys(x); INSERT INTO reg_keys VALUES (1)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(Registry::open(foreign)->status(), SysError::BadDatabase);
}

// A store made before is opened as it is; one whose fixed rows were taken
// away behind its back gets them again.
TEST(RegistryStore, AStoreMadeBeforeKeepsItsValuesAndMendsItsFixedRows) {
    // One fixed row is deleted straight from reg_keys. The file is copied together with any -wal
    // and -shm files, so the copy keeps every committed write. Reopening must succeed, keep the
    // old value and accept a write to the Users hive.
    kltest::TempDir dir;
    auto file = dir / "kept.db";
    {
        Registry& reg = *Registry::open(file);
        ASSERT_EQ(reg.set_string(Hive::ClassesRoot, "Kept", "v", "1"), SysError::Success);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM reg_keys WHERE id = 4", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    kltest::TempDir copy_dir;
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::filesystem::exists(file.string() + suffix))
            std::filesystem::copy_file(file.string() + suffix, (copy_dir / "kept.db").string() + suffix);
    Registry& reopened = *Registry::open(copy_dir / "kept.db");
    ASSERT_EQ(reopened.status(), SysError::Success);
    EXPECT_EQ(reopened.get_string(Hive::ClassesRoot, "Kept", "v", "none"), "1");
    EXPECT_EQ(reopened.set_string(Hive::Users, "Back", "v", "2"), SysError::Success);
    EXPECT_EQ(reopened.get_string(Hive::Users, "Back", "v", "none"), "2");
}

// Once the file and its -wal and -shm are removed, a read gives its default. The next write makes
// a new file, and a fresh open sees that write. A path in a folder that doesn't exist gives
// PathNotFound.
TEST(RegistryStore, MissingFileGivesAFreshStore) {
    kltest::TempDir dir;
    auto file = dir / "fresh.db";
    Registry& reg = *Registry::open(file);
    EXPECT_EQ(reg.status(), SysError::Success);
    ASSERT_EQ(reg.set_string(Hive::LocalMachine, "A", "v", "1"), SysError::Success);
    // The file removed behind the store's back: the next call starts afresh
    // instead of writing into the removed file.
    std::filesystem::remove(file);
    std::filesystem::remove(dir / "fresh.db-wal");
    std::filesystem::remove(dir / "fresh.db-shm");
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, "A", "v", "gone"), "gone");
    ASSERT_EQ(reg.set_string(Hive::LocalMachine, "A", "v", "2"), SysError::Success);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(Registry::open(file)->get_string(Hive::LocalMachine, "A", "v"), "2");

    EXPECT_EQ(Registry::open(dir / "no" / "folder.db")->status(), SysError::PathNotFound);
}

// Writes reach the store's log first; a flush puts everything written so far,
// by this process or another, into the store file itself: the file alone,
// as a power cut would leave it without its log, holds every value.
TEST_F(StoreTest, AFlushLeavesEveryValueInTheStoreFileItself) {
    // store_file_alone copies only store.db, without its -wal, and reads both values from the
    // copy. Before flush neither the parent's value nor the child's is in the file; after flush
    // both are.
    ASSERT_EQ(reg.set_string(Hive::LocalMachine, "SOFTWARE\\Run", "mine", "1"), SysError::Success);
    ASSERT_TRUE(kltest::run_in_children(1, [&](int) {
        return Registry::open(file)->set_string(Hive::CurrentUser, "Software\\Other", "theirs", "2") ==
                       SysError::Success
                   ? 0
                   : 1;
    }));
    auto store_file_alone = [&] {
        kltest::TempDir copy_dir;
        std::filesystem::copy_file(file, copy_dir / "store.db");
        Registry& copy = *Registry::open(copy_dir / "store.db");
        return copy.get_string(Hive::LocalMachine, "SOFTWARE\\Run", "mine", "lost") + "," +
               copy.get_string(Hive::CurrentUser, "Software\\Other", "theirs", "lost");
    };
    EXPECT_EQ(store_file_alone(), "lost,lost"); // cheap writes: only the log has them
    ASSERT_EQ(reg.flush(), SysError::Success);
    EXPECT_EQ(store_file_alone(), "1,2");
    // The store goes on as before.
    ASSERT_EQ(reg.set_string(Hive::LocalMachine, "SOFTWARE\\Run", "mine", "3"), SysError::Success);
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, "SOFTWARE\\Run", "mine"), "3");
}

// The store is its user's own: made closed to others whatever the umask (a
// store an older program left open is closed when opened), and a link in its
// place (another account could plant one where the client writes) is not
// written through.
TEST(RegistryStore, IsClosedToOthersAndNeverALink) {
    // While umask is 0, a file would be open to all unless the store sets its mode itself; old.db
    // is made with sqlite3 directly and opened to 0644. After the umask is restored, every store
    // file that exists, -wal and -shm included, must be 0600. link.db links to a plain file:
    // writing through it must give AccessDenied and leave the target unchanged.
    kltest::TempDir dir;
    const mode_t before = ::umask(0);
    Registry& made = *Registry::open(dir / "made.db");
    EXPECT_EQ(made.set_string(Hive::LocalMachine, "SOFTWARE\\Vendor", "Proxy", "secret"), SysError::Success);
    // A store an older program made open to all.
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "old.db").c_str(), &old), SQLITE_OK);
    sqlite3_exec(old, "PRAGMA user_version = 0", nullptr, nullptr, nullptr);
    sqlite3_close(old);
    std::filesystem::permissions(dir / "old.db", std::filesystem::perms(0644));
    ::umask(before);
    EXPECT_EQ(Registry::open(dir / "old.db")->status(), SysError::Success);
    for (const char* name : {"made.db", "made.db-wal", "made.db-shm", "old.db", "old.db-wal", "old.db-shm"})
        if (std::filesystem::exists(dir / name)) {
            EXPECT_EQ(std::filesystem::status(dir / name).permissions(), std::filesystem::perms(0600)) << name;
        }

    kltest::write_file(dir / "target", "not a store");
    std::filesystem::create_symlink(dir / "target", dir / "link.db");
    Registry& link = *Registry::open(dir / "link.db");
    EXPECT_EQ(link.set_string(Hive::LocalMachine, "SOFTWARE\\Vendor", "Proxy", "secret"), SysError::AccessDenied);
    EXPECT_EQ(kltest::read_file(dir / "target"), "not a store");
}
