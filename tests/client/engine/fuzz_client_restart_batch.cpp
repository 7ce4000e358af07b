// Reads arbitrary bytes as the copy-on-restart batch, the way klrunonce reads
// it at login (no copy is made). Nothing may crash, and the entries read
// compose a batch that reads back as the same entries and the same text:
// klrunonce runs a batch only when its bytes are that text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "client/engine/context.h"
#include "client/engine/install.h"

namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, std::string_view bytes) {
    fs::remove(path);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Same(const klc::CopyOnRestartBatch::Waiting& a, const klc::CopyOnRestartBatch::Waiting& b) {
    return a.source == b.source && a.target == b.target && a.digest == b.digest && a.log == b.log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "klfuzz-batch-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    // The scratch folder goes when the run ends.
    static const bool cleanup = [] { return std::atexit([] { fs::remove_all(folder); }) == 0; }();
    (void)cleanup;
    const std::string path = folder + "/" + std::string(klc::kBatchName);
    Write(path, std::string_view(reinterpret_cast<const char*>(data), size));
    klc::CopyOnRestartBatch batch(path);
    if (!batch.Load()) std::abort(); // the batch is this user's own file
    const std::string text = batch.Text();

    Write(path, text);
    klc::CopyOnRestartBatch again(path);
    if (!again.Load() || again.Text() != text || again.Entries().size() != batch.Entries().size())
        std::abort();
    for (size_t i = 0; i < batch.Entries().size(); ++i)
        if (!Same(batch.Entries()[i], again.Entries()[i])) std::abort();
    return 0;
}
