// The one pending result code of the process, its check and the stop it takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "check_sites.h"
#include "failure_lines.h"

// 0 while nothing has failed; set by the first failing file operation.
extern std::uint16_t ioResult;

// Ends the program through runtimeErrorStop when ioResult is nonzero. Every
// call site names its own site of check_sites.h, whose place the line shows.
void checkIo(CheckSite site);

// Runs the beforeStop hook (the console's process end), writes "Runtime
// error NNN at SSSS:OOOO." and CR LF to standard output (through the
// writeReportLine hook when one is set), the failure lines to standard
// error, and ends the process with the code (endProcess).
[[noreturn]] void runtimeErrorStop(std::uint16_t code, Place place);

// The report line without its CR LF, as runtimeErrorStop writes it.
void formatRuntimeError(std::uint16_t code, Place place, char (&line)[32]);
