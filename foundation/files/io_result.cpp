#include "io_result.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "data_layer_hooks.h"
#include "platform_write.h"
#include "text_display.h"

std::uint16_t ioResult = 0;

namespace {

struct FailureNote {
    bool noted = false;
    char fileName[96] = {};
    char reason[160] = {};
};

FailureNote failureNote;
char failureProgramName[32] = {};
char dataPathNoted[96] = {};
bool dataPathKnown = false;

void copyCut(std::string_view text, char* into, std::size_t room) {
    std::size_t length = std::min(text.size(), room - 1);
    std::memcpy(into, text.data(), length);
    into[length] = '\0';
}

}  // namespace

void noteFailure(std::string_view fileName, std::string_view reason) {
    if (failureNote.noted) return;
    failureNote.noted = true;
    copyCut(fileName, failureNote.fileName, sizeof failureNote.fileName);
    copyCut(reason, failureNote.reason, sizeof failureNote.reason);
}

void setFailureProgramName(std::string_view name) {
    copyCut(name, failureProgramName, sizeof failureProgramName);
}

void noteDataPath(std::string_view dataPath) {
    copyCut(dataPath, dataPathNoted, sizeof dataPathNoted);
    dataPathKnown = true;
}

namespace {

struct CodeMeaning {
    std::uint16_t code;
    std::string_view meaning;
};

// What a code means when the layer that failed left no note.
constexpr CodeMeaning codeMeanings[] = {
    {2, "file not found"},       {3, "path not found"},
    {4, "too many open files"},  {5, "access denied"},
    {6, "invalid handle"},       {33, "a record stayed locked by another program"},
    {100, "a record read short"}, {101, "a record write short"},
    {103, "file not open"},      {150, "write-protected"},
    {152, "device not ready"},   {160, "write fault"},
    {161, "read fault"},         {162, "general failure"},
};

std::string meaningOf(std::uint16_t code) {
    for (const CodeMeaning& entry : codeMeanings) {
        if (entry.code == code) return std::string(entry.meaning);
    }
    if (code >= 150 && code <= 162) return "device error " + std::to_string(code - 150);
    return "run-time error " + std::to_string(code);
}

// Only a file not found (2) or a directory not found (3) can come of a data
// path written wrongly.
std::string dataPathHint(std::uint16_t code) {
    if (!dataPathKnown || (code != 2 && code != 3)) return "";
    std::string_view path = dataPathNoted;
    if (path.find('\n') != std::string_view::npos) {
        return "the data path holds a line feed: desctidy.cfg has bare LF line ends, "
               "but its lines must end with CR LF";
    }
    if (!path.empty() && path.back() != '/') {
        return "the data path \"" + visibleName(path) +
               "\" does not end in \"/\"; file names are put right after it";
    }
    return "";
}

}  // namespace

std::string failureLines(std::uint16_t code) {
    std::string program = failureProgramName;
    std::string prefix = program.empty() ? "" : program + ": ";
    std::string reason = failureNote.noted ? failureNote.reason : "";
    if (reason.empty()) reason = meaningOf(code);
    std::string lines = prefix;
    if (failureNote.noted && failureNote.fileName[0] != '\0') {
        lines += visibleName(failureNote.fileName) + ": ";
    }
    lines += reason + "\n";
    std::string hint = dataPathHint(code);
    if (!hint.empty()) lines += prefix + "hint: " + hint + "\n";
    return lines;
}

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
    writeAll(STDERR_FILENO, lines);
}

void writeBareReportLine(std::string_view line) {
    std::string bytes = std::string(line) + "\r\n";
    writeAll(STDOUT_FILENO, bytes);  // nowhere to put it: the exit status still tells
}

}  // namespace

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
    std::exit(code);
}
