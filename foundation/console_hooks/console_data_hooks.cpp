#include "console_data_hooks.h"

#include <string_view>
#include <unistd.h>

#include "console.h"
#include "data_layer_hooks.h"
#include "failure_lines.h"
#include "platform_write.h"
#include "terminal.h"
#include "terminal_session.h"

namespace {

void writeReportLineInConsoleColours(std::string_view line) {
    terminalWriteReportLine(line, consoleScreen().textAttribute);
}

// Where standard error is not the terminal (cron mails it, a log keeps it),
// one line says which signal ended the run: the "^C" is on no screen there.
void noteSignalStop(int signal, int status) {
    if (::isatty(STDERR_FILENO) != 1) writeAll(STDERR_FILENO, signalStopLine(signal, status));
}

}  // namespace

void installConsoleDataHooks() {
    setSignalStopNote(noteSignalStop);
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
