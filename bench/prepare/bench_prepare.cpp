// Prepare of one compressed item of about 200 MB (1 MB blocks of random bytes
// and of text in turn) against "zip -9 -j" on the same file. Each side runs
// as its own child process, best of 5, taken in turn; prints the time and
// size ratios and peak memory, then chunked and protected runs of Prepare.
//
//   bench_prepare [--mb N]        (default 200)
//   bench_prepare --child SOURCE OUT CHUNK ENCRYPT   (one Prepare; internal)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "KLDesigner/builder/designer.h"
#include "KLDesigner/builder/file_version.h"
#include "bench/support/child_run.h"
#include "bench/support/quiet_host.h"
#include "support/list_tree.h"

namespace fs = std::filesystem;
using namespace kld;

namespace {

// --- the child: one whole Prepare, every question answered Yes -------------

class YesPrompt : public plat::ui::ChoicelessPrompt {
  public:
    // Any warning offering only Ok counts as a failure and its text goes to standard error; other
    // Ok-only messages get Ok, and every question with more buttons gets Yes, so a Prepare never
    // waits for an answer.
    plat::ui::MsgAnswer message(const plat::ui::MessageRequest& r) override {
        if (r.icon == plat::ui::MsgIcon::Warning && r.buttons == plat::ui::MsgButtons::Ok) {
            failed = true;
            std::fprintf(stderr, "%s\n", r.text.c_str());
        }
        return r.buttons == plat::ui::MsgButtons::Ok ? plat::ui::MsgAnswer::Ok : plat::ui::MsgAnswer::Yes;
    }
    // Read by Child after PrepareUpdate; any warning seen makes the child's exit status 1.
    bool failed = false;
};

// Every tree hook does nothing, and saving or loading the tree reports false.
class NullBridge : public ITreeBridge {
  public:
    void AddOperationItem(Designer&, int32_t, bool) override {}
    void RemoveOperationItem(Designer&, int32_t) override {}
    void RefreshOperationItem(Designer&, int32_t, int32_t) override {}
    void FillOperationsTree(Designer&) override {}
    void StoreDescriptionInTree(Designer&) override {}
    bool SaveTreeToFile(Designer&, const std::string&, std::string* = nullptr) override { return false; }
    bool LoadTreeFromFile(Designer&, const std::string&) override { return false; }
    void ReadDescriptionFromTree(Designer&) override {}
};

// Sets up a product with two action records, a group holding the source's folder and an item for
// the file itself (compressed, and encrypted when asked), then runs one PrepareUpdate. The exit
// status is 0 only when no warning was shown and bench.inf exists in `out`; the parent's
// ChildRun.ok rests on that.
int Child(const std::string& source, const std::string& out, int32_t chunk, bool encrypt) {
    kl_bench::QuietHost host;
    YesPrompt prompt;
    kldtest::ListTree tree;
    NullBridge bridge;
    Designer d(DesignerServices{host, prompt, tree, bridge});
    d.ClearProduct();
    d.Product.ProductName = "Bench";
    d.Product.Manufacturer = "Vendor";
    d.Product.INFFileName = "bench.inf";
    d.Product.WebLocation = "http://127.0.0.1/updates";
    d.Product.OutputFolder = out;
    d.Product.ChunkSize = chunk;
    d.Product.InstallCriteria[0].RegKey = "HKLM\\SOFTWARE\\Vendor";
    d.Product.InstallPaths[0] = {1, "%PROGRAM FILES%\\Bench", "", "", false};
    // Records 0 and 1 here are the numbers the tree string below refers to, and ActionCount must
    // cover both.
    d.Actions.assign(2, ActionRecord{});
    d.Actions[0].ActionType = action::InstallFile;
    d.Actions[0].IsGroup = true;
    d.Actions[0].SourceFolder = fs::path(source).parent_path().string();
    ActionRecord& r = d.Actions[1];
    r.ActionType = action::InstallFile;
    r.SourcePath = fs::path(source).filename().string();
    r.Compress = true;
    r.Encrypt = encrypt;
    r.Destinations[0] = {1, "%PRODUCT%", "", "", false};
    // Fills the record's date, size, version and type from the source as it lies on disk.
    GetFileAttributes(source, r.FileDate, r.FileSize, r.VersionHigh, r.VersionLow, r.Build, r.FileType,
                      r.FileReserved);
    d.ActionCount = 2;
    tree.Build("G0(I1)");
    d.PrepareUpdate();
    return !prompt.failed && fs::exists(fs::path(out) / "bench.inf") ? 0 : 1;
}

// --- the parent ------------------------------------------------------------

// Alternating 1 MB blocks: random bytes (incompressible) and text.
void WriteData(const fs::path& p, uint64_t bytes) {
    std::ofstream f(p, std::ios::binary);
    // A fixed seed, so every run writes the same bytes; x carries on from block to block, so no
    // two random blocks repeat.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    std::string block(1 << 20, '\0');
    for (uint64_t done = 0, n = 0; done < bytes; done += block.size(), ++n) {
        if (n % 2 == 0) {
            // Xorshift steps, eight bytes at a time; 1 MB is a multiple of 8, so each random block
            // is wholly overwritten.
            for (size_t i = 0; i + 8 <= block.size(); i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(&block[i], &x, 8);
            }
        } else {
            // Lines are numbered from n * 100000, so text blocks differ; the block grows past 1 MB
            // and is then cut back, splitting its last line.
            block.clear();
            for (uint64_t line = 0; block.size() < (1u << 20); ++line)
                block += "line " + std::to_string(n * 100000 + line) + " of the update's text, with words\n";
            block.resize(1 << 20);
        }
        // The last write is trimmed to what is left: a 2.5 MB request writes two whole blocks,
        // then half of the third.
        f.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), bytes - done)));
    }
}

// Sums only the files directly in `folder` whose names start with `prefix` (rfind at 0); main
// passes "_0001" to measure the item's output.
uint64_t FolderBytes(const fs::path& folder, const std::string& prefix) {
    uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0) total += fs::file_size(e.path());
    return total;
}

} // namespace

int main(int argc, char** argv) {
    // The parent runs this same program again (through /proc/self/exe) with exactly five words
    // after its name.
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]) != 0);
    uint64_t mb = 200;
    // A value that doesn't parse gives 0 and an empty source file.
    if (argc == 3 && std::strcmp(argv[1], "--mb") == 0) mb = std::strtoull(argv[2], nullptr, 10);

    // The process number keeps runs started side by side out of each other's folders.
    const fs::path work = fs::temp_directory_path() / ("bench_prepare." + std::to_string(getpid()));
    fs::create_directories(work / "src");
    const fs::path source = work / "src" / "payload.bin";
    // MB to bytes: 200 << 20 is 209,715,200.
    WriteData(source, mb << 20);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path out = work / "out", zipped = work / "peer.zip";

    kl_bench::ChildRun bestOurs, bestPeer;
    uint64_t ourSize = 0, peerSize = 0;
    bool ok = true;
    // Prepare and zip alternate in each round, so both meet the machine in about the same state;
    // round 0 seeds the best, later rounds keep the lower wall time.
    for (int i = 0; i < 5; ++i) {
        fs::remove_all(out);
        kl_bench::ChildRun a =
            kl_bench::run_child({self, "--child", source.string(), out.string(), "0", "0"}, true);
        ok = ok && a.ok;
        if (a.ok) ourSize = FolderBytes(out, "_0001");
        fs::remove(zipped);
        kl_bench::ChildRun b =
            kl_bench::run_child({"zip", "-9", "-j", "-q", zipped.string(), source.string()}, true);
        ok = ok && b.ok;
        if (b.ok) peerSize = fs::file_size(zipped);
        if (i == 0 || a.seconds < bestOurs.seconds) bestOurs = a;
        if (i == 0 || b.seconds < bestPeer.seconds) bestPeer = b;
    }
    std::printf("prepare of one compressed item, %llu MB (best of 5)\n", static_cast<unsigned long long>(mb));
    std::printf("  prepare  %7.2f s  archive %11llu bytes  peak %7ld KB\n", bestOurs.seconds,
                static_cast<unsigned long long>(ourSize), bestOurs.max_rss_kb);
    std::printf("  zip -9   %7.2f s  archive %11llu bytes  peak %7ld KB\n", bestPeer.seconds,
                static_cast<unsigned long long>(peerSize), bestPeer.max_rss_kb);
    // Below 1 favours Prepare; for example 10 s against 20 s prints 0.50.
    std::printf("  time ratio prepare/zip %.2f   size ratio prepare/zip %.4f\n",
                bestOurs.seconds / bestPeer.seconds,
                static_cast<double>(ourSize) / static_cast<double>(peerSize));

    // Chunk size and switch stay strings because they become the child's command line.
    for (const auto& [name, chunk, encrypt] :
         {std::tuple<const char*, const char*, const char*>{"in 10 MB pieces", "10485760", "0"},
          {"protected", "0", "1"}}) {
        kl_bench::ChildRun best;
        for (int i = 0; i < 3; ++i) {
            fs::remove_all(out);
            kl_bench::ChildRun r =
                kl_bench::run_child({self, "--child", source.string(), out.string(), chunk, encrypt}, true);
            ok = ok && r.ok;
            if (i == 0 || r.seconds < best.seconds) best = r;
        }
        // The output size is read after the loop, so it is that of the last run, not of the
        // fastest.
        std::printf("  prepare %-16s %7.2f s  peak %7ld KB  output %llu bytes\n", name, best.seconds,
                    best.max_rss_kb, static_cast<unsigned long long>(FolderBytes(out, "_0001")));
    }
    fs::remove_all(work);
    // Every run is still printed; one failure anywhere only changes the exit status.
    if (!ok) std::fprintf(stderr, "a run failed\n");
    return ok ? 0 : 1;
}
