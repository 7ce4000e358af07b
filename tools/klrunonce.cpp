// Runs the copy-on-restart batch the client left under the RunOnce key of the
// registry store (copying files that were in use during an update) and
// deletes its value. Other values found there are not started.
// It stands in for what the machine does at its next start; run it from the
// session's start-up scripts.
#include <cstdio>

#include "client/engine/context.h"
#include "client/engine/errors.h"
#include "client/engine/host.h"

int main() {
    // A machine another account made, or may change, is not read: its
    // registry store and batch would be followed as the client's own.
    // Nothing is opened or made in it, and the exit status is the client's.
    if (const std::string refused = klc::CClientContext::RefusedMachine(); !refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        return 256 + klc::ERR_UNDEFINED;
    }
    int n = klc::RunOnceCommands();
    std::printf("%d command(s) run\n", n);
    return 0;
}
