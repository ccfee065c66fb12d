#include "console_data_hooks.h"

#include <string_view>

#include "console.h"
#include "data_layer_hooks.h"
#include "terminal.h"
#include "terminal_session.h"

namespace {

void writeReportLineInConsoleColours(std::string_view line) {
    terminalWriteReportLine(line, consoleScreen().textAttribute);
}

}  // namespace

void installConsoleDataHooks() {
    DataLayerHooks hooks;
    hooks.beforeBlockingCall = bringScreenUpToDate;
    hooks.waitsInterruptible = letInterruptSignalsEndWaits;
    hooks.callInterrupted = checkInterrupt;
    hooks.whileWaitingForLock = flushOutput;
    hooks.lockTaken = holdFrames;
    hooks.lockGivenUp = releaseFrames;
    hooks.beforeStop = closeConsole;
    hooks.writeReportLine = writeReportLineInConsoleColours;
    hooks.writeFailureLines = terminalWriteLinesBelow;
    installDataLayerHooks(hooks);
}
