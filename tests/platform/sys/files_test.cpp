#include "platform/sys/files.h"
#include "platform/sys/held_folder.h"
#include "platform/sys/mapping.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>

#include "support/temp_dir.h"

using namespace plat;
using kltest::read_file;
using kltest::TempDir;
using kltest::write_file;

namespace {

std::vector<std::string> names_of(const std::string& folder, std::string_view mask) {
    std::vector<std::string> out;
    const auto entries = list_folder(folder, mask);
    for (const DirEntry& e : entries.value())
        out.push_back(e.name);
    return out;
}

using Names = std::vector<std::string>;

} // namespace

TEST(SysFiles, MasksFollowThePlatformRules) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},      {"*.*", "a.b.c", true},
        {"*.tmp", "X.TMP", true},     {"*.tmp", "x.tmpl", false},
        {"readme.*", "readme", true}, {"readme.*", "readme.txt", true},
        {"a?c", "abc", true},         {"a?c", "ac", false},
        {"*", ".hidden", true},       {"d*.inf", "PRODUCTS.INF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask_match(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(SysFiles, ListingAndDeletingWithMasks) {
    TempDir dir;
    for (const char* n : {"a.tmp", "B.TMP", "keep.txt", "noext", "sub/inner.tmp"})
        write_file(dir / n, n);
    ASSERT_EQ(create_folder(dir.str() + "/folder.tmp"), SysError::Success);

    EXPECT_EQ(names_of(dir.str(), "*.tmp"), (Names{"B.TMP", "a.tmp", "folder.tmp"}));
    EXPECT_EQ(names_of(dir.str(), "*.*").size(), 6u);
    auto all = list_folder(dir.str(), "*").value();
    EXPECT_TRUE(all[5].is_folder()); // "sub"
    EXPECT_EQ(all[1].size, 5u);      // "a.tmp"

    int32_t deleted = -1;
    EXPECT_EQ(delete_files(dir.str() + "/*.tmp", &deleted), SysError::Success);
    EXPECT_EQ(deleted, 2); // the folder that matches stays
    EXPECT_EQ(names_of(dir.str(), "*"), (Names{"folder.tmp", "keep.txt", "noext", "sub"}));
    EXPECT_TRUE(is_file(dir.str() + "/sub/inner.tmp"));

    EXPECT_EQ(delete_files(dir.str() + "/*.none", &deleted), SysError::Success);
    EXPECT_EQ(deleted, 0);
    SysError err = SysError::Success;
    EXPECT_FALSE(list_folder(dir.str() + "/missing", "*", &err));
    EXPECT_EQ(err, SysError::PathNotFound);
    EXPECT_EQ(delete_files(dir.str() + "/missing/*.*"), SysError::PathNotFound);
}

TEST(SysFiles, DeleteWithMaskReportsTheFirstFailureAndGoesOn) {
    TempDir dir;
    for (const char* n : {"1.log", "2.log", "3.log"})
        write_file(dir / n, "x");
    ASSERT_EQ(set_attributes(dir.str() + "/2.log", attr::ReadOnly), SysError::Success);
    int32_t deleted = 0;
    EXPECT_EQ(delete_files(dir.str() + "/*.log", &deleted), SysError::AccessDenied);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(names_of(dir.str(), "*"), (Names{"2.log"}));
}

TEST(SysFiles, AttributesAreEmulated) {
    TempDir dir;
    const std::string f = dir.str() + "/f.dll";
    write_file(f, "x");
    EXPECT_EQ(get_attributes(f), attr::Normal);
    ASSERT_EQ(set_attributes(f, attr::ReadOnly | attr::Hidden | attr::Archive), SysError::Success);
    EXPECT_EQ(get_attributes(f), attr::ReadOnly | attr::Hidden | attr::Archive);
    EXPECT_EQ(delete_file(f), SysError::AccessDenied);
    EXPECT_EQ(list_folder(dir.str(), "*").value()[0].attributes,
              attr::ReadOnly | attr::Hidden | attr::Archive);
    ASSERT_EQ(set_attributes(f, attr::Archive), SysError::Success);
    EXPECT_EQ(get_attributes(f), attr::Archive);
    EXPECT_EQ(delete_file(f), SysError::Success);
    EXPECT_EQ(delete_file(f), SysError::FileNotFound);
    EXPECT_EQ(delete_file(dir.str() + "/nope/f"), SysError::PathNotFound);

    write_file(dir / ".dot", "x");
    EXPECT_EQ(get_attributes(dir.str() + "/.dot"), attr::Hidden);
    EXPECT_EQ(get_attributes(dir.str()), attr::Directory);
    EXPECT_EQ(delete_file(dir.str()), SysError::AccessDenied);
    EXPECT_FALSE(get_attributes(dir.str() + "/none"));
}

TEST(SysFiles, CopyKeepsBytesDateAndAttributes) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const std::string src = dir.str() + "/src.bin", dst = dir.str() + "/dst.bin";
    write_file(src, bytes);
    const FileTime when{126376923000000000ull}; // 2001-06-22 14:05:00 UTC
    ASSERT_EQ(set_file_modified(src, when), SysError::Success);
    ASSERT_EQ(set_attributes(src, attr::Hidden), SysError::Success);
    write_file(dst, "old");

    EXPECT_EQ(copy_file(src, dst, false), SysError::FileExists);
    EXPECT_EQ(read_file(dst), "old");
    ASSERT_EQ(copy_file(src, dst), SysError::Success);
    EXPECT_EQ(read_file(dst), bytes);
    EXPECT_EQ(file_modified(dst), when);
    EXPECT_EQ(file_length(dst), bytes.size());
    EXPECT_EQ(get_attributes(dst), attr::Hidden);
    EXPECT_EQ(names_of(dir.str(), "*"), (Names{"dst.bin", "src.bin"})); // no temporary left

    EXPECT_EQ(copy_file(dir.str() + "/none", dst), SysError::FileNotFound);
    EXPECT_EQ(copy_file(src, dir.str() + "/no/dst"), SysError::PathNotFound);
    EXPECT_EQ(copy_file(src, src), SysError::SharingViolation);
    ASSERT_EQ(set_attributes(dst, attr::ReadOnly), SysError::Success);
    EXPECT_EQ(copy_file(src, dst), SysError::AccessDenied);
}

// The bytes of a file through one read of its length (a stream reads a long
// file slowly).
std::string whole_file(const std::string& path) {
    std::string bytes;
    struct stat st {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    if (::fstat(fd, &st) == 0) bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    for (ssize_t n; done < bytes.size() && (n = ::read(fd, bytes.data() + done, bytes.size() - done)) > 0;)
        done += static_cast<size_t>(n);
    bytes.resize(done);
    ::close(fd);
    return bytes;
}

// A sparse file is copied as its data alone: the holes stay holes and the
// copy takes about the blocks of its source, however long it is.
TEST(SysFiles, CopiesOfSparseFilesKeepTheirHoles) {
    constexpr off_t kMiB = off_t{1} << 20;
    constexpr off_t kLength = 8 * kMiB;
    struct Extent {
        off_t at;
        size_t size;
    };
    const struct {
        const char* what;
        std::vector<Extent> data;
    } layouts[] = {
        {"data at the start, in the middle and at the end",
         {{0, 5000}, {3 * kMiB + 123, 70000}, {kLength - 3000, 3000}}},
        {"ending in a hole", {{0, 4096}, {5 * kMiB, 100}}},
        {"nothing but hole", {}},
    };
    TempDir dir;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const std::string src = dir.str() + "/sparse.bin";
        {
            const int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            for (const Extent& e : layout.data) {
                std::string bytes(e.size, '\0');
                for (size_t i = 0; i < bytes.size(); ++i)
                    bytes[i] = static_cast<char>(1 + (e.at + i) % 251);
                ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), e.at), static_cast<ssize_t>(bytes.size()));
            }
            ASSERT_EQ(::ftruncate(fd, kLength), 0);
            ::close(fd);
        }
        struct stat sst {};
        ASSERT_EQ(::stat(src.c_str(), &sst), 0);
        if (sst.st_blocks * 512 >= kLength / 2)
            GTEST_SKIP() << "the temporary folder's file system keeps no holes";
        const std::string bytes = whole_file(src);

        for (const auto& [name, copy] :
             {std::pair{"copy_file", &copy_file}, std::pair{"copy_held_file", &copy_held_file}}) {
            SCOPED_TRACE(name);
            const std::string dst = dir.str() + "/copy.bin";
            ASSERT_EQ(copy(src, dst, true), SysError::Success);
            struct stat dst_st {};
            ASSERT_EQ(::stat(dst.c_str(), &dst_st), 0);
            EXPECT_EQ(dst_st.st_size, kLength);
            EXPECT_TRUE(whole_file(dst) == bytes);
            // A little room for how the file system lays out the extents.
            EXPECT_LE(dst_st.st_blocks, sst.st_blocks + 256) << "source " << sst.st_blocks << " blocks";
            std::filesystem::remove(dst);
        }
    }
}

// A copy takes the bits of its source, or with CopyBits::Target those of the
// file it replaces (the source's when there is none); take_bits_of gives a
// file those of the one it is about to be renamed over.
TEST(SysFiles, CopiesTakeTheBitsTheCallerNames) {
    TempDir dir;
    const std::string src = dir.str() + "/src", dst = dir.str() + "/dst", temp = dir.str() + "/.dst.tmp";
    const auto bits_of = [](const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return std::tuple<mode_t, uid_t, gid_t>{st.st_mode & 07777, st.st_uid, st.st_gid};
    };
    const auto mode_of = [&](const std::string& path) { return std::get<0>(bits_of(path)); };
    write_file(src, "new");
    ASSERT_EQ(::chmod(src.c_str(), 0644), 0);
    const struct {
        CopyBits bits;
        bool target_exists;
        mode_t want;
    } cases[] = {
        {CopyBits::Source, true, 0644}, {CopyBits::Target, true, 0600}, {CopyBits::Target, false, 0644}};
    for (const auto& c : cases) {
        std::filesystem::remove(dst);
        if (c.target_exists) {
            write_file(dst, "old");
            ASSERT_EQ(::chmod(dst.c_str(), 0600), 0);
        }
        ASSERT_EQ(copy_file_through(src, dst, temp, false, c.bits), SysError::Success);
        EXPECT_EQ(read_file(dst), "new");
        EXPECT_EQ(mode_of(dst), c.want) << static_cast<int>(c.bits) << " " << c.target_exists;
    }

    ASSERT_EQ(::chmod(dst.c_str(), 0751), 0);
    EXPECT_EQ(take_bits_of(dst, src), SysError::Success);
    EXPECT_EQ(mode_of(src), 0751u);
    EXPECT_EQ(take_bits_of(dir.str() + "/none", src), SysError::Success); // a new file: nothing to keep
    EXPECT_EQ(mode_of(src), 0751u);
    EXPECT_EQ(take_bits_of(dst, dir.str() + "/none"), SysError::FileNotFound);

    if (::geteuid() != 0) return;
    // As root the owner and group go along, set-id bits with them.
    ASSERT_EQ(::chown(dst.c_str(), 12345, 12345), 0);
    ASSERT_EQ(::chmod(dst.c_str(), 04750), 0);
    ASSERT_EQ(::chmod(src.c_str(), 0644), 0);
    ASSERT_EQ(copy_file_through(src, dst, temp, false, CopyBits::Target), SysError::Success);
    EXPECT_EQ(bits_of(dst), (std::tuple<mode_t, uid_t, gid_t>{04750, 12345, 12345}));
    const std::string backup = dir.str() + "/backup";
    ASSERT_EQ(copy_held_file(dst, backup), SysError::Success);
    EXPECT_EQ(bits_of(backup), (std::tuple<mode_t, uid_t, gid_t>{04750, 12345, 12345}));

    // A user who may not give the copy that owner and group drops the set-id
    // bits: the program would otherwise run as that user.
    const std::string shared = dir.str() + "/shared";
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string held = shared + "/prog";
    write_file(held, "old");
    ASSERT_EQ(::chown(held.c_str(), 12345, 12345), 0);
    ASSERT_EQ(::chmod(held.c_str(), 06755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string mine = shared + "/mine";
        const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) ::_exit(2); // the temporary folder is not open to that user
        ::close(fd);
        ::_exit(copy_file_through(mine, held, shared + "/.prog.tmp", false, CopyBits::Target) ==
                        SysError::Success
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the temporary folder is closed to other users";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bits_of(held), (std::tuple<mode_t, uid_t, gid_t>{0755, 65534, 65534}));
}

TEST(SysFiles, FilesHeldByAnotherAreInUse) {
    TempDir dir;
    const std::string f = dir.str() + "/in_use.exe", src = dir.str() + "/new.exe";
    write_file(f, "running");
    write_file(src, "update");
    EXPECT_FALSE(file_in_use(f));
    {
        FileLock lock;
        ASSERT_EQ(lock.lock(f, false), SysError::Success); // even a shared hold counts
        EXPECT_TRUE(file_in_use(f));
        FileLock second;
        EXPECT_EQ(second.lock(f, true), SysError::SharingViolation);
        EXPECT_EQ(copy_file(src, f), SysError::SharingViolation);
        EXPECT_EQ(delete_file(f), SysError::SharingViolation);
        EXPECT_EQ(move_file(src, f, true), SysError::SharingViolation);
        EXPECT_EQ(move_file(f, dir.str() + "/moved", false), SysError::SharingViolation);
        EXPECT_EQ(read_file(f), "running");
        // A copy made to replace what was in use takes the name all the
        // same; the holder keeps the file it has open.
        EXPECT_EQ(copy_file_through(src, f, dir.str() + "/.in_use.tmp", true, CopyBits::Target, nullptr, true),
                  SysError::Success);
        EXPECT_EQ(read_file(f), "update");
        write_file(src, "update");
    }
    EXPECT_FALSE(file_in_use(f));
    EXPECT_EQ(copy_file(src, f), SysError::Success);
    EXPECT_EQ(read_file(f), "update");
}

TEST(SysFiles, WaitLockWaitsForTheHolderAndTakesFolders) {
    TempDir dir;
    FileLock held;
    ASSERT_EQ(held.lock(dir.str()), SysError::Success);
    FileLock other;
    EXPECT_EQ(other.lock(dir.str()), SysError::SharingViolation);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        FileLock lock;
        EXPECT_EQ(lock.wait_lock(dir.str()), SysError::Success);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got);
    held.unlock();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(other.wait_lock(dir.str() + "/missing"), SysError::FileNotFound);
    EXPECT_EQ(other.wait_lock(dir.str() + "/missing/deeper"), SysError::PathNotFound);
}

TEST(SysFiles, AtomicWriteGoesThroughLinksAndKeepsTheMode) {
    namespace fs = std::filesystem;
    TempDir dir;
    const auto file = dir / "a.ini";
    write_file(file, "old");
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(file, mode);
    fs::create_symlink("a.ini", dir / "relative.ini");
    fs::create_symlink(dir / "relative.ini", dir / "chain.ini");
    ASSERT_EQ(write_file_atomic((dir / "chain.ini").string(), "new"), SysError::Success);
    EXPECT_EQ(read_file(file), "new");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "chain.ini")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "relative.ini")));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, mode);

    // A link to a file not made yet makes that file and stays a link.
    fs::create_symlink("later.ini", dir / "dangling.ini");
    ASSERT_EQ(write_file_atomic((dir / "dangling.ini").string(), "made"), SysError::Success);
    EXPECT_EQ(read_file(dir / "later.ini"), "made");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling.ini")));

    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    EXPECT_EQ(write_file_atomic((dir / "loop1").string(), "x"), SysError::BadPathname);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "loop1")));
    EXPECT_EQ(write_file_atomic(dir.str(), "x"), SysError::AccessDenied);
}

TEST(SysFiles, MoveRefusesToOverwriteUnlessAsked) {
    TempDir dir;
    const std::string a = dir.str() + "/a", b = dir.str() + "/b";
    write_file(a, "A");
    write_file(b, "B");
    EXPECT_EQ(move_file(a, b), SysError::FileExists);
    EXPECT_EQ(read_file(b), "B");
    EXPECT_EQ(move_file(a, b, true), SysError::Success);
    EXPECT_EQ(read_file(b), "A");
    EXPECT_FALSE(path_exists(a));
    EXPECT_EQ(move_file(a, b, true), SysError::FileNotFound);
}

TEST(SysFiles, AHoldWritesIntoTheFoldersItWalkedTo) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string src = dir.str() + "/src", a = dir.str() + "/a";
    write_file(src, "S");
    ASSERT_EQ(create_folder(a + "/sub"), SysError::Success);
    {
        FolderHold hold;
        ASSERT_EQ(copy_file(src, a + "/one"), SysError::Success);
        ASSERT_EQ(copy_file(src, a + "/sub/one"), SysError::Success);
        // Moved away by someone else, with a folder of theirs in its place:
        // the copies still go where the walk led.
        fs::rename(dir / "a", dir / "moved");
        fs::create_directory(dir / "a");
        EXPECT_EQ(copy_file(src, a + "/two"), SysError::Success);
        EXPECT_TRUE(fs::exists(dir / "moved/two"));
        EXPECT_FALSE(fs::exists(dir / "a/two"));

        // What the process removes or moves itself is walked to again.
        const std::string sub = dir.str() + "/moved/sub";
        ASSERT_EQ(remove_folder_tree(sub), SysError::Success);
        ASSERT_EQ(create_folder(sub), SysError::Success);
        EXPECT_EQ(copy_file(src, sub + "/two"), SysError::Success);
        EXPECT_TRUE(fs::exists(dir / "moved/sub/two"));
        ASSERT_EQ(move_file(sub, dir.str() + "/moved/old"), SysError::Success);
        ASSERT_EQ(create_folder(sub), SysError::Success);
        EXPECT_EQ(copy_file(src, sub + "/three"), SysError::Success);
        EXPECT_TRUE(fs::exists(dir / "moved/sub/three"));
        EXPECT_FALSE(fs::exists(dir / "moved/old/three"));
    }
    // The hold is over: the path is walked as it stands now.
    EXPECT_EQ(copy_file(src, a + "/three"), SysError::Success);
    EXPECT_TRUE(fs::exists(dir / "a/three"));
    EXPECT_FALSE(fs::exists(dir / "moved/three"));
}

TEST(SysFiles, AtomicWriteNeverLeavesHalfAFile) {
    TempDir dir;
    const std::string f = dir.str() + "/settings.ini";
    ASSERT_EQ(write_file_atomic(f, "[A]\nx=1\n"), SysError::Success);
    EXPECT_EQ(read_file(f), "[A]\nx=1\n");

    // A write that fails half way (here: the file size limit) must leave the
    // old content and no temporary file behind, and tell the system's reason.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{16, 16};
        setrlimit(RLIMIT_FSIZE, &lim);
        int cause = 0;
        SysError e = write_file_atomic(f, std::string(100000, 'z'), &cause);
        _exit(e == SysError::Success ? 0 : cause == EFBIG ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(f), "[A]\nx=1\n");
    EXPECT_EQ(names_of(dir.str(), "*"), (Names{"settings.ini"}));

    int cause = -1;
    EXPECT_EQ(write_file_atomic(dir.str() + "/no/such.ini", "x", &cause), SysError::PathNotFound);
    EXPECT_EQ(cause, ENOENT);
    ASSERT_EQ(set_attributes(f, attr::ReadOnly), SysError::Success);
    EXPECT_EQ(write_file_atomic(f, "changed", &cause), SysError::AccessDenied);
    EXPECT_EQ(cause, EACCES);
    EXPECT_EQ(read_file(f), "[A]\nx=1\n");
    // A fill that fails keeps its own reason.
    const AtomicFill refuse = [](const std::string&, int) { return SysError::WriteFault; };
    EXPECT_EQ(write_file_atomic(dir.str() + "/new.ini", refuse, &cause), SysError::WriteFault);
    EXPECT_EQ(cause, 0);
    EXPECT_EQ(names_of(dir.str(), "*"), (Names{"settings.ini"}));
}

TEST(SysFiles, FoldersAndTemporaryNames) {
    TempDir dir;
    const std::string deep = dir.str() + "/a/b/c";
    EXPECT_EQ(create_folder(deep, false), SysError::PathNotFound);
    EXPECT_EQ(create_folder(deep), SysError::Success);
    EXPECT_EQ(create_folder(deep), SysError::Success);
    EXPECT_TRUE(is_folder(deep));
    write_file(dir / "a/file", "x");
    EXPECT_EQ(create_folder(dir.str() + "/a/file"), SysError::AlreadyExists);
    EXPECT_EQ(remove_folder(dir.str() + "/a"), SysError::DirNotEmpty);

    write_file(dir / "a/b/ro.txt", "x");
    ASSERT_EQ(set_attributes(dir.str() + "/a/b/ro.txt", attr::ReadOnly), SysError::Success);
    EXPECT_EQ(remove_folder_tree(dir.str() + "/a"), SysError::Success);
    EXPECT_FALSE(path_exists(dir.str() + "/a"));
    EXPECT_EQ(remove_folder_tree(dir.str() + "/a"), SysError::FileNotFound);

    // Hundreds of files go several at once; a link goes, never what it
    // points at.
    const std::string many = dir.str() + "/many";
    ASSERT_EQ(create_folder(many + "/sub"), SysError::Success);
    for (int i = 0; i < 300; ++i)
        write_file(dir / ("many/" + std::to_string(i)), "x");
    write_file(dir / "many/sub/inner", "x");
    write_file(dir / "kept", "x");
    std::filesystem::create_symlink(dir.str() + "/kept", many + "/link");
    std::filesystem::create_directory_symlink(dir.str(), many + "/up");
    EXPECT_EQ(remove_folder_tree(many), SysError::Success);
    EXPECT_FALSE(path_exists(many));
    EXPECT_TRUE(path_exists(dir.str() + "/kept"));

    auto t1 = make_temp_file(dir.str(), "kl");
    auto t2 = make_temp_file(dir.str(), "kl");
    ASSERT_TRUE(t1 && t2);
    EXPECT_NE(*t1, *t2);
    EXPECT_TRUE(is_file(*t1));
    EXPECT_TRUE(mask_match("kl*.tmp", t1->substr(dir.str().size() + 1)));
    SysError err = SysError::Success;
    EXPECT_FALSE(make_temp_file(dir.str() + "/missing", "kl", &err));
    EXPECT_EQ(err, SysError::PathNotFound);
}

TEST(SysFiles, CopyOnWriteMappingNeverChangesTheFile) {
    TempDir dir;
    const std::string f = dir.str() + "/data.bin";
    write_file(f, "0123456789");
    {
        FileMapping m;
        ASSERT_EQ(m.open(f, FileMapping::Mode::CopyOnWrite), SysError::Success);
        ASSERT_EQ(m.size(), 10u);
        m.writable_data()[0] = 'X';
        EXPECT_EQ(m.view(), "X123456789");
        FileMapping ro;
        ASSERT_EQ(ro.open(f), SysError::Success);
        EXPECT_EQ(ro.view(), "0123456789");
        EXPECT_EQ(ro.writable_data(), nullptr);
    }
    EXPECT_EQ(read_file(f), "0123456789");

    write_file(dir / "empty", "");
    FileMapping m;
    EXPECT_EQ(m.open(dir.str() + "/empty"), SysError::Success);
    EXPECT_TRUE(m.is_open());
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.open(dir.str() + "/missing"), SysError::FileNotFound);
    EXPECT_FALSE(m.is_open());
    EXPECT_EQ(m.open(dir.str()), SysError::AccessDenied);
}

namespace {

bool as_root() {
    return ::geteuid() == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// A link another account made on the way is a wall: nothing is written,
// removed or made through it. One of root's (or this user's) is followed.
TEST(SysFiles, LinksOfOtherAccountsAreNeverFollowed) {
    if (!as_root()) GTEST_SKIP() << "needs root to make a link of another account's";
    TempDir dir;
    const std::string real = dir.str() + "/real", theirs = dir.str() + "/theirs", mine = dir.str() + "/mine";
    ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
    write_file(real + "/kept", "kept");
    write_file(dir.str() + "/src", "new");
    ASSERT_EQ(::symlink(real.c_str(), theirs.c_str()), 0);
    ASSERT_EQ(::lchown(theirs.c_str(), 12345, 12345), 0);
    ASSERT_EQ(::symlink(real.c_str(), mine.c_str()), 0);

    EXPECT_EQ(copy_file(dir.str() + "/src", theirs + "/made"), SysError::AccessDenied);
    EXPECT_EQ(delete_file(theirs + "/kept"), SysError::AccessDenied);
    EXPECT_NE(create_folder(theirs + "/sub"), SysError::Success);
    EXPECT_NE(move_file(dir.str() + "/src", theirs + "/moved"), SysError::Success);
    EXPECT_EQ(set_attributes(theirs + "/kept", attr::ReadOnly), SysError::AccessDenied);
    EXPECT_EQ(names_of(real, "*"), Names{"kept"});
    EXPECT_TRUE(mode_of(real + "/kept") & S_IWUSR);

    EXPECT_EQ(copy_file(dir.str() + "/src", mine + "/made"), SysError::Success);
    EXPECT_EQ(read_file(real + "/made"), "new");
}

// A folder another account may change: a link in it is not followed, even
// root's own (an account that owns the folder may have moved it in), and a
// set-id file found there is neither a model for the new file's bits nor
// changed itself: only its name is replaced.
TEST(SysFiles, AFolderOthersMayChangeIsNoModelAndNoWay) {
    TempDir dir;
    const std::string shared = dir.str() + "/shared", real = dir.str() + "/real", prog = real + "/prog",
                      tool = shared + "/tool", saved = dir.str() + "/saved", src = dir.str() + "/new";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
    write_file(prog, "program");
    write_file(src, "new");
    ASSERT_EQ(::chmod(prog.c_str(), 04755), 0);
    ASSERT_EQ(::link(prog.c_str(), tool.c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), (shared + "/way").c_str()), 0);

    EXPECT_EQ(copy_file(src, shared + "/way/made"), SysError::AccessDenied);
    EXPECT_FALSE(std::filesystem::exists(real + "/made"));
    detail::UniqueFd fd;
    EXPECT_EQ(open_to_read(shared + "/way/prog", fd), SysError::AccessDenied);

    EXPECT_TRUE(set_id_withheld(tool));
    FileStamp stamp;
    ASSERT_EQ(save_file(tool, saved, true, &stamp), SysError::Success);
    EXPECT_EQ(mode_of(saved), 0755u);
    const Replacing replacing{stamp, saved};
    ASSERT_EQ(copy_file_through(src, tool, shared + "/.tool.tmp", false, CopyBits::Target, &replacing),
              SysError::Success);
    EXPECT_EQ(read_file(tool), "new");
    EXPECT_EQ(mode_of(tool), 0755u);
    EXPECT_EQ(mode_of(prog), 04755u);
    EXPECT_EQ(read_file(prog), "program");
    // Put back there, a set-id copy loses its bits too.
    ASSERT_EQ(::chmod(saved.c_str(), 04755), 0);
    ASSERT_EQ(move_file(saved, tool, true), SysError::Success);
    EXPECT_EQ(mode_of(tool), 0755u);
    // Removed from there, the file's other name keeps its bits.
    ASSERT_EQ(::unlink(tool.c_str()), 0);
    ASSERT_EQ(::link(prog.c_str(), tool.c_str()), 0);
    ASSERT_EQ(delete_file(tool), SysError::Success);
    EXPECT_EQ(mode_of(prog), 04755u);
}

// A folder whose access list lets another account or group write in it is
// as shared as one its bits open to all: set-id bits are withheld there.
// The bits alone show only the list's mask, which a root group hides.
TEST(SysFiles, AnAccessListThatLetsOthersWriteSharesAFolder) {
    constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                       kOther = 0x20;
    constexpr uint32_t kNone = 0xFFFFFFFF, kStranger = 54321;
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const uint32_t self = ::geteuid();
    const struct {
        const char* what;
        std::vector<Entry> named; // between the owner's and the mask
        uint16_t mask;
        bool shared;
    } rows[] = {
        {"another account may write", {{kUser, 7, kStranger}}, 7, true},
        {"another account may only read", {{kUser, 5, kStranger}}, 7, false},
        {"the mask takes another account's write", {{kUser, 7, kStranger}}, 5, false},
        {"another group may write", {{kGroup, 7, kStranger}}, 7, true},
        {"this user and root's group may write", {{kUser, 7, self}, {kGroup, 7, 0}}, 7, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string folder = dir.str() + "/folder", tool = folder + "/tool";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), self, 0), 0);
        write_file(tool, "program");
        ASSERT_EQ(::chmod(tool.c_str(), 04755), 0);
        std::vector<Entry> entries = {{kUserObj, 7, kNone}};
        for (const Entry& e : row.named)
            if (e.tag == kUser) entries.push_back(e);
        entries.push_back({kGroupObj, 5, kNone});
        for (const Entry& e : row.named)
            if (e.tag == kGroup) entries.push_back(e);
        entries.push_back({kMask, row.mask, kNone});
        entries.push_back({kOther, 5, kNone});
        std::string list(4, '\0');
        const uint32_t version = 2;
        std::memcpy(list.data(), &version, 4);
        for (const Entry& e : entries) {
            char raw[8];
            std::memcpy(raw, &e.tag, 2);
            std::memcpy(raw + 2, &e.perm, 2);
            std::memcpy(raw + 4, &e.id, 4);
            list.append(raw, 8);
        }
        if (::setxattr(folder.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
            if (errno == ENOTSUP || errno == EOPNOTSUPP) GTEST_SKIP() << "no access lists on this file system";
            FAIL() << "setxattr: " << std::strerror(errno);
        }
        detail::UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        EXPECT_EQ(detail::shared_folder(fd.get()), row.shared);
        EXPECT_EQ(set_id_withheld(tool), row.shared);
    }
}

// Reads open regular files only: a pipe never holds the reader up, and a
// terminal, a device or a folder is refused before a byte is read.
TEST(SysFiles, ReadsOpenOnlyRegularFiles) {
    TempDir dir;
    const std::string fifo = dir.str() + "/fifo", file = dir.str() + "/file", null = dir.str() + "/null";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", null.c_str()), 0);
    write_file(file, "bytes");
    const struct {
        std::string path;
        SysError want;
    } rows[] = {{fifo, SysError::AccessDenied},
                {null, SysError::AccessDenied},
                {dir.str(), SysError::AccessDenied},
                {dir.str() + "/missing", SysError::FileNotFound},
                {dir.str() + "/no/missing", SysError::PathNotFound},
                {file, SysError::Success}};
    for (const auto& row : rows) {
        std::string bytes;
        EXPECT_EQ(read_whole_file(row.path, bytes), row.want) << row.path;
    }
    std::string bytes;
    ASSERT_EQ(read_whole_file(file, bytes), SysError::Success);
    EXPECT_EQ(bytes, "bytes");
}

// A replacement told which file it replaces: the target must still be that
// file, and the new one takes the saved file's bits, never those of what
// the name leads to now.
TEST(SysFiles, AReplacementChecksTheFileItReplaces) {
    TempDir dir;
    const std::string target = dir.str() + "/app", saved = dir.str() + "/saved", src = dir.str() + "/new",
                      temp = dir.str() + "/.app.tmp", elsewhere = dir.str() + "/elsewhere";
    write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
    write_file(src, "new");
    write_file(elsewhere, "elsewhere");
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
    FileStamp stamp;
    ASSERT_EQ(save_file(target, saved, true, &stamp), SysError::Success);
    EXPECT_EQ(stamp_of(saved), stamp); // a second name of the same file
    const Replacing replacing{stamp, saved};

    // Swapped for a link, then for another file: refused, nothing left over.
    ASSERT_EQ(::rename(target.c_str(), (target + ".aside").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), target.c_str()), 0);
    EXPECT_EQ(copy_file_through(src, target, temp, false, CopyBits::Target, &replacing), SysError::FileInvalid);
    EXPECT_EQ(move_file(src, target, true, {}, true, &replacing), SysError::FileInvalid);
    ASSERT_EQ(::unlink(target.c_str()), 0);
    write_file(target, "other");
    EXPECT_EQ(copy_file_through(src, target, temp, false, CopyBits::Target, &replacing), SysError::FileInvalid);
    EXPECT_EQ(read_file(target), "other");
    EXPECT_EQ(read_file(elsewhere), "elsewhere");
    EXPECT_FALSE(path_exists(temp));

    // The file itself: replaced, with the saved file's bits.
    ASSERT_EQ(::rename((target + ".aside").c_str(), target.c_str()), 0);
    EXPECT_EQ(move_file(src, target, true, {}, true, &replacing), SysError::Success);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0750u);

    // Where nothing stood, nothing may stand.
    write_file(src, "fresh");
    const Replacing none{std::nullopt, {}};
    write_file(dir.str() + "/fresh", "planted");
    EXPECT_EQ(move_file(src, dir.str() + "/fresh", true, {}, true, &none), SysError::FileInvalid);
    EXPECT_EQ(read_file(dir.str() + "/fresh"), "planted");
}

// A copy made beside its target under a hidden name gets its bits from the
// file it is to replace, through the descriptor it was made with, and in a
// folder another account may write in it is acted on by its name only while
// the name still holds it: whatever was put there in its place is never
// renamed, removed or given anything.
TEST(SysFiles, AStagedCopyIsActedOnOnlyWhileItsNameHoldsIt) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.str().c_str(), 01777), 0);
    const std::string target = dir.str() + "/app", src = dir.str() + "/new",
                      temp = dir.str() + "/.app.12345678", other = dir.str() + "/other";
    write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
    write_file(src, "new");
    ASSERT_EQ(::chmod(src.c_str(), 0600), 0);
    write_file(other, "other");
    ASSERT_EQ(::chmod(other.c_str(), 0666), 0);
    const FileStamp was = *stamp_of(target);

    // The model must still be the file named.
    FileStamp made;
    const BitsModel stale{target, *stamp_of(other)};
    EXPECT_EQ(copy_file_staged(src, temp, made, false, CopyBits::Source, &stale), SysError::FileInvalid);
    EXPECT_FALSE(path_exists(temp));

    const BitsModel model{target, was};
    ASSERT_EQ(copy_file_staged(src, temp, made, false, CopyBits::Source, &model), SysError::Success);
    EXPECT_EQ(mode_of(temp), 0750u);
    EXPECT_EQ(stamp_of(temp), made);
    EXPECT_EQ(found_instead(temp, made), "");

    const struct {
        const char* what;
        std::function<void()> swap;
        std::string found;
    } rows[] = {
        {"a second name of another file", [&] { ASSERT_EQ(::link(other.c_str(), temp.c_str()), 0); },
         "a second name of another file (2 names)"},
        {"a link", [&] { ASSERT_EQ(::symlink(other.c_str(), temp.c_str()), 0); }, "a symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0666), 0); }, "a FIFO"},
        {"another file", [&] { write_file(temp, "planted"); },
         "another file, of user " + std::to_string(::getuid())},
        {"nothing", [] {}, "nothing"},
    };
    const std::string aside = dir.str() + "/aside";
    ASSERT_EQ(::rename(temp.c_str(), aside.c_str()), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.swap();
        EXPECT_EQ(found_instead(temp, made), row.found);
        EXPECT_EQ(move_file(temp, target, true, {}, true, nullptr, &made), SysError::FileInvalid);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(remove_made(temp, made), SysError::FileInvalid);
        EXPECT_EQ(read_file(other), "other");
        EXPECT_EQ(mode_of(other), 0666u);
        ::unlink(temp.c_str());
    }

    // The copy itself: moved, with the bits it was made with.
    ASSERT_EQ(::rename(aside.c_str(), temp.c_str()), 0);
    EXPECT_EQ(move_file(temp, target, true, {}, true, nullptr, &made), SysError::Success);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0750u);
}

// Set-id bits: a saved copy keeps them (a copy, not a second name); a file
// removed loses them first, so a name made for it elsewhere keeps no
// set-id program; a backup never has them.
TEST(SysFiles, SetIdBitsDoNotOutliveTheFile) {
    TempDir dir;
    const std::string prog = dir.str() + "/prog", other_name = dir.str() + "/other", saved = dir.str() + "/saved",
                      backup = dir.str() + "/backup";
    write_file(prog, "program");
    ASSERT_EQ(::chmod(prog.c_str(), 04755), 0);
    FileStamp stamp;
    ASSERT_EQ(save_file(prog, saved, true, &stamp), SysError::Success);
    EXPECT_NE(stamp_of(saved), stamp);
    EXPECT_EQ(mode_of(saved), 04755u);
    ASSERT_EQ(copy_file_through(prog, backup, dir.str() + "/.backup.tmp", false, CopyBits::Backup),
              SysError::Success);
    EXPECT_EQ(mode_of(backup), 0755u);
    ASSERT_EQ(::link(prog.c_str(), other_name.c_str()), 0);
    ASSERT_EQ(delete_file(prog), SysError::Success);
    EXPECT_EQ(mode_of(other_name), 0755u);
    EXPECT_EQ(mode_of(saved), 04755u);
}

// A folder that passes an access list on to what is made in it gives none
// to a replacement of a file that has none, whether or not a hold keeps
// the folder (and what was found of it).
TEST(SysFiles, AReplacementTakesNoAccessListFromItsFolder) {
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl is not installed";
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        TempDir dir;
        const std::string target = dir.str() + "/plain", src = dir.str() + "/new";
        write_file(target, "old");
        write_file(src, "new");
        if (std::system(("setfacl -d -m u:65534:rwx " + dir.str() + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "the file system keeps no access lists";
        std::optional<FolderHold> hold;
        if (held) hold.emplace();
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(copy_file_through(src, target, dir.str() + "/.plain.tmp", false, CopyBits::Target),
                      SysError::Success);
            EXPECT_EQ(::getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0), -1);
            // A file of the process's own, made there with the folder's
            // list, and moved over it.
            const std::string own = dir.str() + "/own";
            write_file(own, "own");
            const Replacing replacing{stamp_of(target), target};
            ASSERT_EQ(move_file(own, target, true, {}, true, &replacing), SysError::Success);
            EXPECT_EQ(read_file(target), "own");
            EXPECT_EQ(::getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0), -1);
        }
    }
}

// A file's access list goes with its bits to the file that replaces it.
TEST(SysFiles, AReplacementKeepsTheAccessList) {
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl is not installed";
    TempDir dir;
    const std::string target = dir.str() + "/private", src = dir.str() + "/new";
    write_file(target, "old");
    write_file(src, "new");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string acl = "u::rw-,u:65534:r--,g::---,m::r--,o::---";
    if (std::system(("setfacl -m " + acl + " " + target + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the file system keeps no access lists";
    auto listed = [](const std::string& path) {
        std::string out;
        if (FILE* p = ::popen(("getfacl -cp " + path + " 2>/dev/null").c_str(), "r")) {
            char buf[256];
            while (size_t n = std::fread(buf, 1, sizeof buf, p))
                out.append(buf, n);
            ::pclose(p);
        }
        return out;
    };
    const std::string before = listed(target);
    ASSERT_EQ(copy_file_through(src, target, dir.str() + "/.private.tmp", false, CopyBits::Target),
              SysError::Success);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(listed(target), before);
}
