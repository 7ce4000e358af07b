#pragma once
// Finishing what a run killed half-way left: the next start, before it does
// anything else, reads the journal (CClientContext::JournalAppend) and puts
// the machine back the way it was before the interrupted work.
#include "client/engine/context.h"

namespace klc {

// Every file an interrupted install changed is put back from its saved copy
// (a file it created is removed), copies it left for the next start are
// withdrawn, its saved copies and the temporary files of interrupted copies
// are removed (only the ones the journal names), and an interrupted run's
// own folder goes. Each interrupted update gets one level-1 log line naming
// it. The server is not needed; a second call finds nothing to do.
void RecoverInterruptedRun(CClientContext& ctx);

// A file an interrupted update left half done that another program holds
// open, so it cannot be put back now.
struct HeldFileNote {
    std::string path;
    bool existed = false;
    std::string saved;     // its copy as it was; empty when it did not exist
    bool own_copy = false; // the copy is the client's: it moves into the store and goes once used
};

// Keeps such files in the journal under an entry of their own, so the next
// start tries again; each gets a level-1 log line. The client's own saved
// copies move into a folder of the store that no install uses. The entry is
// also noted in ctx.held_files for an install of this run to take over.
void KeepForLaterStart(CClientContext& ctx, const std::string& product, const std::string& update,
                       const std::vector<HeldFileNote>& files);

} // namespace klc
