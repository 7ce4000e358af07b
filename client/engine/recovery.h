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

} // namespace klc
