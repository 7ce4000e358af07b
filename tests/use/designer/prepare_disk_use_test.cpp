// Prepare against the disk it writes to, driven as the designer's window
// drives it (every question answered as a vendor would): a power cut right
// after its closing report, a full disk, what a killed run leaves behind and
// a republish that clients read meanwhile. What it leaves is checked as a
// client checks it, against the system's own sha256sum.
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "KLDesigner/builder/file_version.h"
#include "support/designer_fixture.h"
#include "support/power_cut.h"
#include "support/published_files.h"

using namespace kld;
using plat::ui::MsgAnswer;
namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

// A description of three items, one of each kind of update file: a plain
// copy, a compressed archive and a protected archive in pieces.
struct PrepareOnDisk : kldtest::DesignerRig {
    fs::path src = dir / "src";

    fs::path out;

    // Built into `where`, or into a folder of its own when that is empty.
    explicit PrepareOnDisk(const fs::path& where = {}, size_t plain = 3000)
        : out(where.empty() ? dir / "out" : where) {
        kltest::write_file(src / "a.txt", std::string(plain, 'a'));
        kltest::write_file(src / "b.bin", RandomBytes(200'000, 1));
        kltest::write_file(src / "c.bin", RandomBytes(150'000, 2) + std::string(100'000, 'c'));
        kltest::write_file(dir / "news.txt", "What's new");
        kldtest::DescribeEditor(d, out.string());
        ProductSettings& p = d.Product;
        p.WhatsNewFile = (dir / "news.txt").string();
        p.ChunkSize = 65536;
        d.Actions.assign(4, ActionRecord{});
        d.Actions[0].ActionType = action::InstallFile;
        d.Actions[0].IsGroup = true;
        d.Actions[0].SourceFolder = src.string();
        const char* names[] = {"a.txt", "b.bin", "c.bin"};
        for (int i : {1, 2, 3}) {
            ActionRecord& r = d.Actions[static_cast<size_t>(i)];
            r.ActionType = action::InstallFile;
            r.SourcePath = names[i - 1];
            r.Destinations[0] = {1, "%PRODUCT%", "", "", false};
            GetFileAttributes((src / r.SourcePath).string(), r.FileDate, r.FileSize, r.VersionHigh,
                              r.VersionLow, r.Build, r.FileType, r.FileReserved);
        }
        d.Actions[2].Compress = true;
        d.Actions[3].Compress = d.Actions[3].Encrypt = true;
        d.ActionCount = 4;
        tree.Build("G0(I1,I2,I3)");
        tree.SetListIndex(1);
    }
    // The next message: one that starts with `start`, of the style `flags`.
    void ExpectStarting(const std::string& start, int32_t flags, MsgAnswer answer = MsgAnswer::Ok) {
        kltest::ExpectedPrompt e;
        e.answer = answer;
        e.check = [start, flags](const plat::ui::MessageRequest& r) {
            EXPECT_EQ(r.text.substr(0, start.size()), start);
            EXPECT_EQ(static_cast<int32_t>(r.icon) | static_cast<int32_t>(r.buttons), flags & 0x77) << r.text;
        };
        prompt.expect(std::move(e));
    }
    void ExpectConfirm() {
        ExpectStarting("You are about to create update stuff and INF file in the '" + d.Product.OutputFolder +
                           "'",
                       0x124, MsgAnswer::Yes);
    }
    void ExpectClear() {
        ExpectStarting("The update output folder '" + d.Product.OutputFolder + "' is not empty.", 0x134,
                       MsgAnswer::Yes);
    }
    void ExpectReport() {
        ExpectStarting(
            "Product INF file was created successfully.\nPRODUCTS.INF file was created successfully.", 0x40);
    }
    void Prepare() {
        d.PrepareUpdate();
        prompt.verify_done();
    }
};

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// A tmpfs of a few pages mounted for one test: a disk that fills up.
class SmallDisk {
  public:
    explicit SmallDisk(const fs::path& where, const char* size) : m_path(where) {
        fs::create_directories(where);
        const std::string options = std::string("size=") + size + ",mode=0755";
        if (::mount("kl-small", where.c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
        else
            m_why = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) + "); needs root";
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    const std::string& why() const { return m_why; }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace

// Everything the INF names is on the disk before the INF is: a power cut at
// the closing report leaves each update file whole, with its listed sum.
TEST(PrepareDisk, APowerCutAfterTheReportLeavesEveryListedFileWhole) {
    if (const std::string why = kltest::PowerCutDisk::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    kltest::PowerCutDisk disk;
    ASSERT_EQ(disk.error(), "");
    const fs::path out = disk.root() / "out";
    PrepareOnDisk rig(out);
    rig.ExpectConfirm();
    rig.ExpectReport();
    rig.Prepare();
    ASSERT_TRUE(disk.Cut()) << disk.error();

    int rows = 0;
    EXPECT_EQ(Join(kldtest::PublishedFileProblems(out, "editor.inf", &rows)), "");
    EXPECT_GE(rows, 1 + 1 + 4); // a copy, an archive, an archive in at least four pieces
    EXPECT_TRUE(fs::exists(out / "Products.INF"));
    EXPECT_EQ(kltest::read_file(out / "news.txt"), "What's new");
}

// Every row of the INF carries the file's SHA-256 right after its size: a
// copy, an archive and each piece of a protected archive in pieces; built
// again, the sums follow the new files.
TEST(PrepareDisk, EveryListedFileCarriesItsSha256) {
    PrepareOnDisk rig;
    const fs::path out = rig.out;
    rig.ExpectConfirm();
    rig.ExpectReport();
    rig.Prepare();
    int rows = 0;
    EXPECT_EQ(Join(kldtest::PublishedFileProblems(out, "editor.inf", &rows)), "");
    EXPECT_GE(rows, 6);
    plat::IniDocument inf;
    ASSERT_EQ(plat::IniDocument::load(out / "editor.inf", inf), plat::SysError::Success);
    const std::string first = inf.get_string("File1", "SourceSHA256"
                                                      "1");

    kltest::write_file(rig.src / "a.txt", std::string(3000, 'z'));
    GetFileAttributes((rig.src / "a.txt").string(), rig.d.Actions[1].FileDate, rig.d.Actions[1].FileSize,
                      rig.d.Actions[1].VersionHigh, rig.d.Actions[1].VersionLow, rig.d.Actions[1].Build,
                      rig.d.Actions[1].FileType, rig.d.Actions[1].FileReserved);
    rig.ExpectConfirm();
    rig.ExpectClear();
    rig.ExpectReport();
    rig.Prepare();
    EXPECT_EQ(Join(kldtest::PublishedFileProblems(out, "editor.inf")), "");
    ASSERT_EQ(plat::IniDocument::load(out / "editor.inf", inf), plat::SysError::Success);
    EXPECT_NE(inf.get_string("File1", "SourceSHA256"
                                      "1"),
              first);
}

// A full disk is a failure, and every box says why, as the copy's does.
TEST(PrepareDisk, AFullDiskIsReportedWithItsReason) {
    kltest::TempDir place;
    {
        SmallDisk small(place / "archive", "64k");
        if (!small.why().empty()) GTEST_SKIP() << small.why();
        PrepareOnDisk rig(small.path() / "out");
        rig.ExpectConfirm();
        rig.ExpectMessage("Cannot copy file '" + (rig.src / "b.bin").string() +
                              "'\nto the update output folder. Error: Zip file error # 12: There is no space "
                              "left on the disk\n",
                          0x30);
        rig.Prepare();
        EXPECT_FALSE(fs::exists(small.path() / "out" / "editor.inf"));
        EXPECT_FALSE(fs::exists(small.path() / "out" / "Products.INF"));
    }
    {
        // The update files fill the disk to its last page: the INF file finds none.
        SmallDisk small(place / "inf", "64k");
        ASSERT_EQ(small.why(), "");
        PrepareOnDisk rig(small.path() / "out", 65536);
        rig.d.Product.WhatsNewFile.clear();
        rig.d.Product.ChunkSize = 0;
        rig.d.ActionCount = 2;
        rig.tree.Build("G0(I1)");
        rig.ExpectConfirm();
        rig.ExpectMessage("Cannot write INF file '" + (small.path() / "out" / "editor.inf").string() +
                              "'\nNo space left on device.",
                          0x30);
        rig.Prepare();
        EXPECT_FALSE(fs::exists(small.path() / "out" / "editor.inf"));
        EXPECT_FALSE(fs::exists(small.path() / "out" / "Products.INF"));
    }
}

// A Prepare killed while it wrote its first file leaves the hidden
// temporary file it wrote through; the next one must not publish it. A
// hidden file of the vendor's own stays.
TEST(PrepareDisk, AKilledRunsTemporaryIsNeverPublished) {
    PrepareOnDisk rig;
    const fs::path out = rig.out;
    for (const char* stray : {".news.txt.Xq3ZvA", "._0001.KL_.aB9dEf", "._0003.Z02.kkkkkk",
                              ".editor.inf.123456", ".Products.INF.Qw12Er"})
        kltest::write_file(out / stray, "half");
    kltest::write_file(out / ".htaccess", "Options -Indexes");
    rig.ExpectConfirm(); // the folder counts as empty: no question
    rig.ExpectReport();
    rig.Prepare();
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().filename().string()[0] == '.') hidden.push_back(e.path().filename().string());
    EXPECT_EQ(hidden, std::vector<std::string>{".htaccess"});
    EXPECT_EQ(Join(kldtest::PublishedFileProblems(out, "editor.inf")), "");
}

// Emptying the folder for a new build takes the catalogue and every product
// INF file it names away first: a client reading the folder meanwhile never
// finds a catalogue or an INF over files already gone, whether the same
// product is built again or another product into the folder of the first.
TEST(PrepareDisk, ARepublishRemovesTheCatalogueAndTheINFFirst) {
    struct Row {
        const char* what;
        const char* product; // of the second build
        const char* inf;
    } rows[] = {
        {"the same product again", "Editor", "editor.inf"},
        {"another product", "Viewer", "viewer.inf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PrepareOnDisk rig;
        const fs::path out = rig.out;
        rig.ExpectConfirm();
        rig.ExpectReport();
        rig.Prepare();
        for (int i = 0; i < 40; ++i) // more old files, in whatever order the folder lists them
            kltest::write_file(out / ("old" + std::to_string(i) + ".txt"), "old");
        rig.d.Product.ProductName = row.product;
        rig.d.Product.INFFileName = row.inf;

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_DELETE), 0);
        std::vector<std::string> deleted;
        bool clear_done = false;
        rig.ExpectConfirm();
        rig.ExpectClear();
        // The first deletions, read as soon as the build's first question
        // comes (the clearing is over then).
        rig.host.on_process_events = [&] {
            if (clear_done) return;
            clear_done = true;
            alignas(inotify_event) char buffer[64 * 1024];
            for (;;) {
                const ssize_t n = ::read(watch, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (ev->len > 0) deleted.emplace_back(ev->name);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                }
            }
        };
        rig.ExpectReport();
        rig.Prepare();
        ::close(watch);
        ASSERT_GE(deleted.size(), 2u);
        std::vector<std::string> first(deleted.begin(), deleted.begin() + 2);
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<std::string>{"Products.INF", "editor.inf"})) << Join(deleted);
        EXPECT_TRUE(fs::exists(out / row.inf));
    }
}
