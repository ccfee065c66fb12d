#include "io_result.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console.h"
#include "terminal.h"

std::uint16_t ioResult = 0;

namespace {

// Each source file that checks results has its own segment number; the
// offset is the line of the check. New files are appended, never renumbered,
// so the places of a released program stay the same.
constexpr std::string_view checkingSources[] = {
    "config.cpp",          // 0001
    "cleaning_run.cpp",    // 0002
    "review_run.cpp",      // 0003
    "progress_screen.cpp", // 0004
    "desctidy_main.cpp",   // 0005
    "linesift_main.cpp",   // 0006
};

std::string_view baseName(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct FailureNote {
    bool noted = false;
    char fileName[96] = {};
    char reason[160] = {};
};

FailureNote failureNote;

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

Place placeOf(const SourceLocation& where) {
    std::string_view file = baseName(where.file_name());
    std::uint16_t segment = 0xFFFF;
    for (std::size_t i = 0; i < std::size(checkingSources); ++i) {
        if (checkingSources[i] == file) segment = static_cast<std::uint16_t>(i + 1);
    }
    return Place{segment, static_cast<std::uint16_t>(where.line())};
}

void checkIo(SourceLocation where) {
    if (ioResult != 0) runtimeErrorStop(ioResult, placeOf(where));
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

}  // namespace

void runtimeErrorStop(std::uint16_t code, Place place) {
    closeConsole();
    surviveBrokenPipe();
    char text[32];
    formatRuntimeError(code, place, text);
    // The report is best effort: with standard output closed there is nowhere
    // to put it, and the exit status still carries the code. On the terminal
    // it comes in the console's colours, not the terminal's own.
    terminalWriteReportLine(text, consoleScreen().textAttribute);
    std::exit(code);
}
