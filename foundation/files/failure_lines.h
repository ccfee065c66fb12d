// The line on standard error that follows the report line of a stop: what
// failed, why, and what to change. Separate from the result code and its
// check (io_result.h), which only store and act on the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform_files.h"

// What failed, for the line on standard error that follows the report line:
// the file's name as it was composed and the reason (the platform's message,
// or what was found). The layer that stores ioResult notes it; only the note
// of the first failure is kept.
void noteFailure(std::string_view fileName, std::string_view reason);
// The same for a failed platform call: the platform's message, or for a
// file refused for what it is (not a regular file, a link or an undo log
// another user may have planted), what was found; a hint then says why it
// is refused and what to do.
void noteFailure(std::string_view fileName, const PlatformFailure& failure);

// The program named at the start of that line ("desctidy").
void setFailureProgramName(std::string_view name);
// The data path read from desctidy.cfg, for the hints that follow a file or
// directory not found: a byte-order mark or other invisible characters in
// it, a line feed (bare LF line ends), an empty one, no trailing "/".
void noteDataPath(std::string_view dataPath);

// The record of fbases.dat (counted from 1) whose base has an empty
// directory name, noted before its listing file ".DIR" is opened, for the
// hint that names it.
void noteEmptyBaseName(std::size_t record);

// The line on standard error when a signal stops the program with
// `status`: "desctidy: stopped by SIGTERM, exit status 255".
std::string signalStopLine(int signal, int status);

// The lines on standard error after the report line: the program, the name
// of the file that failed with its control and invisible characters
// visible, the reason; then a line for each hint that applies (the missing
// directory or a file in its place, the directory searched for
// desctidy.cfg, the data path, a base with an empty name, the write
// permission). Never an empty reason:
// without a note, the code's meaning.
std::string failureLines(std::uint16_t code);
