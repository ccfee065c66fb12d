// The one pending result code of the process, its check and the stop it takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "check_sites.h"

// 0 while nothing has failed; set by the first failing file operation.
extern std::uint16_t ioResult;

// What failed, for the line on standard error that follows the report line:
// the file's name as it was composed and the reason (the platform's message,
// or what was found). The layer that stores ioResult notes it; only the note
// of the first failure is kept.
void noteFailure(std::string_view fileName, std::string_view reason);

// The program named at the start of that line ("desctidy").
void setFailureProgramName(std::string_view name);
// The data path read from desctidy.cfg, for the hints that follow a file not
// found: a line feed in it (bare LF line ends) or no trailing "/".
void noteDataPath(std::string_view dataPath);

// The line on standard error after the report line: the program, the name
// of the file that failed with its control characters visible, the reason,
// and a hint where one applies. Never an empty reason: without a note, the
// code's meaning.
std::string failureLines(std::uint16_t code);

// Ends the program through runtimeErrorStop when ioResult is nonzero. Every
// call site names its own site of check_sites.h, whose place the line shows.
void checkIo(CheckSite site);

// Runs the beforeStop hook (the console's process end), writes "Runtime
// error NNN at SSSS:OOOO." and CR LF to standard output (through the
// writeReportLine hook when one is set) and exits with the code.
[[noreturn]] void runtimeErrorStop(std::uint16_t code, Place place);

// The report line without its CR LF, as runtimeErrorStop writes it.
void formatRuntimeError(std::uint16_t code, Place place, char (&line)[32]);
