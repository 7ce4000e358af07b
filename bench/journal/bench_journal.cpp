// Reading speed of the journal the next start reads when an install of 1,000
// to 32,000 files was killed after every file was noted: the lines a grouped
// upgrade writes (each group's saved copies noted first, then every file's
// own line) and those of a first install (new files). Each run reads the
// journal's lines from the disk and makes the state recovery works from;
// the time per file must stay flat as the update grows (the fitted
// complexity is printed last, with the time per file at each size).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/engine/context.h"
#include "client/engine/update_journal.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<klc::CClientContext::JournalEntry>;

fs::path g_store;

// The notes of a killed install of `files` files in groups of 4,096, as
// CUpdateInstaller writes them: the group's notes, then each file's line.
Entries install_lines(int files, bool upgrade) {
    const std::string id = "k3x9q0w2e7r1";
    const std::string rollback = "/var/store/Editor/Main Update.rollback.abc123";
    Entries lines;
    lines.push_back({"+update", {id, "Editor", "Main Update", rollback, ""}});
    lines.push_back({"scope", {id, "root", "/opt/editor"}});
    constexpr int kGroup = 4096;
    auto path = [](int n) { return "/opt/editor/lib/file" + std::to_string(n) + ".so"; };
    auto saved = [&](int n) { return upgrade ? rollback + "/" + std::to_string(n) : std::string(); };
    for (int first = 0; first < files; first += kGroup) {
        const int end = std::min(files, first + kGroup);
        for (int n = first; n < end; ++n)
            lines.push_back(upgrade ? klc::CClientContext::JournalEntry{"save", {id, saved(n), path(n)}}
                                    : klc::CClientContext::JournalEntry{"new", {id, path(n)}});
        for (int n = first; n < end; ++n)
            lines.push_back({"file", {id, path(n), upgrade ? "1" : "0", saved(n), "0"}});
    }
    return lines;
}

void ReadKilledInstall(benchmark::State& state, bool upgrade) {
    const int files = static_cast<int>(state.range(0));
    klc::CClientContext ctx;
    ctx.log_level = 0;
    ctx.store_folder = g_store.string();
    const std::string journal = (g_store / klc::kJournalName).string();
    fs::remove(journal);
    ctx.JournalAppend(install_lines(files, upgrade), false);
    for (auto _ : state) {
        const klc::JournalState read = klc::ReadJournalState(klc::CClientContext::ReadJournalLines(journal));
        if (read.updates.size() != 1 || read.updates[0].files.size() != static_cast<size_t>(files))
            state.SkipWithError("files missing from the state");
        benchmark::DoNotOptimize(read);
    }
    state.SetComplexityN(files);
    state.counters["per_file"] =
        benchmark::Counter(static_cast<double>(files),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 4000, 8000, 16000, 32000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK_CAPTURE(ReadKilledInstall, upgrade, true)->Apply(Sizes);
BENCHMARK_CAPTURE(ReadKilledInstall, first_install, false)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_store = fs::temp_directory_path() / ("kl-bench-journal-" + klc::CClientContext::RandomName(8));
    fs::create_directories(g_store);
    fs::permissions(g_store, fs::perms::owner_all);
    benchmark::RunSpecifiedBenchmarks();
    fs::remove_all(g_store);
    benchmark::Shutdown();
    return 0;
}
