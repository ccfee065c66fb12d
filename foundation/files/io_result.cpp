#include "io_result.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "data_layer_hooks.h"
#include "platform_write.h"
#include "process_end.h"

// Set by failWith and failOnPlatform, acted on by the caller's next checkIo:
// one code for the process, as a failure ends it.
std::uint16_t ioResult = 0;

void checkIo(CheckSite site) {
    if (ioResult != 0) runtimeErrorStop(ioResult, placeOf(site));
}

void formatRuntimeError(std::uint16_t code, Place place, char (&line)[32]) {
    std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.",
                  static_cast<unsigned>(code % 1000), static_cast<unsigned>(place.segment),
                  static_cast<unsigned>(place.offset));
}

namespace {

// A pipe whose reader has gone must not end the process by SIGPIPE before
// it exits with the code: the write fails with EPIPE instead.
void surviveBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

// Whatever a preview has printed goes out before the report line.
void flushEarlierOutput() { std::fflush(stdout); }

// After the report line, so standard output keeps that line alone; in the
// terminal's own colours, below the report line on a terminal.
void writeFailureLines(std::uint16_t code) {
    std::string lines = failureLines(code);
    const DataLayerHooks& hooks = dataLayerHooks();
    if (hooks.writeFailureLines != nullptr) {
        hooks.writeFailureLines(lines);
    } else {
        writeAll(STDERR_FILENO, lines);
    }
}

void writeBareReportLine(std::string_view line) {
    std::string bytes = std::string(line) + "\r\n";
    writeAll(STDOUT_FILENO, bytes);  // nowhere to put it: the exit status still tells
}

}  // namespace

// The stop, in the order its steps must come:
//   1. the console's part (the beforeStop hook): every record lock given up
//      before anything waits on the terminal, the last frame shown, the
//      interrupt key tested once more (which may end the process with 255
//      instead), the terminal given back;
//   2. what a preview printed, then the report line on standard output;
//   3. the failure lines on standard error;
//   4. endProcess: the undo log marked finished, the terminal's modes given
//      back if step 1 did not, and the exit with the code.
void runtimeErrorStop(std::uint16_t code, Place place) {
    const DataLayerHooks& hooks = dataLayerHooks();
    if (hooks.beforeStop != nullptr) hooks.beforeStop();
    surviveBrokenPipe();
    flushEarlierOutput();
    char text[32];
    formatRuntimeError(code, place, text);
    // The report is best effort: with standard output closed there is nowhere
    // to put it, and the exit status still carries the code. The console's
    // hook writes it in the console's colours on a terminal it drew on.
    if (hooks.writeReportLine != nullptr) {
        hooks.writeReportLine(text);
    } else {
        writeBareReportLine(text);
    }
    writeFailureLines(code);
    endProcess(code);
}
