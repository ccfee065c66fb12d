// The one pending result code of the process, its check and the stop it takes.
#pragma once

#include <cstdint>
#include <string_view>

#include "source_location.h"

// 0 while nothing has failed; set by the first failing file operation.
extern std::uint16_t ioResult;

// What failed, for the line on standard error that follows the report line:
// the file's name as it was composed and the reason (the platform's message,
// or what was found). The layer that stores ioResult notes it; only the note
// of the first failure is kept.
void noteFailure(std::string_view fileName, std::string_view reason);

// Where a check was made: a number for the source file and the line.
struct Place {
    std::uint16_t segment;
    std::uint16_t offset;
};

Place placeOf(const SourceLocation& where);

// Ends the program through runtimeErrorStop when ioResult is nonzero.
// Every call site has its own place, taken from where it is written.
void checkIo(SourceLocation where = SourceLocation::current());

// Closes the console, writes "Runtime error NNN at SSSS:OOOO." and CR LF to
// standard output and exits with the code.
[[noreturn]] void runtimeErrorStop(std::uint16_t code, Place place);

// The report line without its CR LF, as runtimeErrorStop writes it.
void formatRuntimeError(std::uint16_t code, Place place, char (&line)[32]);
