// The one way the data layer records a failure: the code into ioResult
// (io_result.h), which the caller's checkIo then acts on, and a note of the
// file and the reason for the line on standard error (failure_lines.h).
#pragma once

#include <cstdint>
#include <string_view>

struct PlatformFailure;

// Stores `code` and notes `fileName` and `reason`; of several failures
// before a check, the note of the first is kept.
void failWith(std::string_view fileName, std::uint16_t code, std::string_view reason);

// The same for a failed platform call: its result code, and the platform's
// message for its errno (no reason when the call left none, so the line
// shows the code's meaning), or for a file refused for what it is, what was
// found (noteFailure of a PlatformFailure).
void failOnPlatform(std::string_view fileName, const PlatformFailure& failure);
