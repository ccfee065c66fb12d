/*
 * Records a failure as pending code plus note, then returns normally: the program goes on until
 * the caller's checkIo.
 */
#include "io_failure.h"

#include "failure_lines.h"
#include "io_result.h"
#include "platform_files.h"

void failWith(std::string_view fileName, std::uint16_t code, std::string_view reason) {
    ioResult = code;
    noteFailure(fileName, reason);
}

void failOnPlatform(std::string_view fileName, const PlatformFailure& failure) {
    ioResult = failure.code;
    noteFailure(fileName, failure);
}
