// The one pending result code of the process, its check and the stop it takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "failure_lines.h"
#include "source_location.h"

// 0 while nothing has failed; set by the first failing file operation.
extern std::uint16_t ioResult;

// Where a check was made: a number for the source file and the line.
struct Place {
    std::uint16_t segment;
    std::uint16_t offset;
};

Place placeOf(const SourceLocation& where);

// Ends the program through runtimeErrorStop when ioResult is nonzero.
// Every call site has its own place, taken from where it is written.
void checkIo(SourceLocation where = SourceLocation::current());

// Runs the beforeStop hook (the console's process end), writes "Runtime
// error NNN at SSSS:OOOO." and CR LF to standard output (through the
// writeReportLine hook when one is set) and exits with the code.
[[noreturn]] void runtimeErrorStop(std::uint16_t code, Place place);

// The report line without its CR LF, as runtimeErrorStop writes it.
void formatRuntimeError(std::uint16_t code, Place place, char (&line)[32]);
