// Reads arbitrary bytes as the client's journal, the way every start's
// recovery and klrunonce read it, then writes to it as a run does. Nothing
// may crash; a line appended to a damaged journal keeps every sound line
// before it; the sound lines written anew read back as they were, or, where
// the journal goes because no entry is open, stood for nothing open either.
// The same bytes are then taken as lines of fields that the journal's writer
// makes sound (every line carries its check), so that the reader of entries
// sees more than lines whose check fails.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/engine/context.h"
#include "client/engine/update_journal.h"
#include "platform/base/strings.h"

namespace {

namespace fs = std::filesystem;

// A store of the client's own in a scratch folder, which goes when the run
// ends.
std::string g_folder;

klc::CClientContext& Context() {
    static klc::CClientContext* const ctx = [] {
        std::string pattern = (fs::temp_directory_path() / "klfuzz-journal-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        g_folder = pattern;
        std::atexit([] { fs::remove_all(g_folder); });
        auto* made = new klc::CClientContext;
        made->log_level = 0;
        made->store_folder = g_folder;
        return made;
    }();
    return *ctx;
}

bool NothingOpen(const klc::JournalState& s) {
    return s.runs.empty() && s.copies.empty() && s.updates.empty() && s.unreadable.empty();
}

void Check(bool holds) {
    if (!holds) std::abort();
}

// Reads the journal as it stands, appends to it, and writes its sound lines
// anew, checking each step.
void ReadAndWrite(klc::CClientContext& ctx, const std::string& journal) {
    std::vector<std::vector<std::string>> lines = klc::CClientContext::ReadJournalLines(journal);
    const klc::JournalState state = klc::ReadJournalState(lines);

    // A run goes on writing to whatever the journal holds.
    ctx.JournalAppend("+run", {"appended by the fuzzer"}, false);
    lines.push_back({"+run", "appended by the fuzzer"});
    Check(klc::CClientContext::ReadJournalLines(journal) == lines);
    lines.pop_back();

    // The sound lines written anew, as a journal kept aside goes on.
    fs::remove(journal);
    std::vector<klc::CClientContext::JournalEntry> entries;
    for (const std::vector<std::string>& l : lines)
        entries.emplace_back(l.front(), std::vector<std::string>(l.begin() + 1, l.end()));
    ctx.JournalAppend(entries, false);
    if (fs::exists(journal))
        Check(klc::CClientContext::ReadJournalLines(journal) == lines);
    else
        Check(NothingOpen(state));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    klc::CClientContext& ctx = Context();
    const std::string journal = g_folder + "/" + std::string(klc::kJournalName);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fs::remove(journal);
    {
        std::ofstream out(journal, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write);
    ReadAndWrite(ctx, journal);

    fs::remove(journal);
    std::vector<klc::CClientContext::JournalEntry> entries;
    for (const std::string& line : plat::split(bytes, '\n')) {
        std::vector<std::string> fields = plat::split(line, '\t');
        entries.emplace_back(fields.front(), std::vector<std::string>(fields.begin() + 1, fields.end()));
    }
    ctx.JournalAppend(entries, false);
    if (fs::exists(journal)) ReadAndWrite(ctx, journal);
    return 0;
}
