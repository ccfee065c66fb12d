// Placeholder display: no terminal yet. The interrupt signals already set
// the console's interrupt flag.
#include "terminal.h"

#include <csignal>

#include "console.h"

namespace {

void onInterruptSignal(int) { noteInterrupt(); }

}  // namespace

bool terminalStart() {
    struct sigaction action = {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
    return false;
}

bool terminalAvailable() { return false; }
void terminalPresent(const Console&, bool) {}
void terminalDiscardTypeAhead() {}
bool terminalReadKey(PcKey&) { return false; }
void terminalRestore() {}
