/*
 * Moves whole records between a caller's buffer and a file through the platform calls, at the
 * position that seek sets and each read or write advances. No method stops the program: a failure
 * is left in ioResult, which success does not reset, so callers check it after a call or a short
 * series of calls.
 */
#include "record_file.h"

#include <algorithm>

#include "console.h"
#include "io_result.h"
#include "platform_files.h"

namespace {

constexpr std::uint16_t fileNotOpen = 103;
constexpr std::uint16_t shortRead = 100;
constexpr std::uint16_t shortWrite = 101;

void fail(std::uint16_t code) { ioResult = code; }

}  // namespace

// Without a NUL, find gives npos and the minimum picks the whole size. A name of 100 characters is
// cut to 92, leaving room for the terminator.
void cutFileName(std::string_view fileName, char (&name)[fileNameCapacity + 1]) {
    std::size_t length = std::min<std::size_t>(fileName.find('\0'), fileName.size());
    length = std::min<std::size_t>(length, fileNameCapacity);
    std::copy_n(fileName.data(), length, name);
    name[length] = '\0';
}

void RecordFile::open(std::string_view fileName, std::uint16_t size) {
    bringScreenUpToDate();
    cutFileName(fileName, name);
    recordSize = size;
    PlatformFailure failure;
    fd = platformOpen(name, true, failure);
    if (fd < 0) {
        fail(failure.code);
        return;
    }
    isOpen = true;
}

// False also means failure, so ioResult must be checked before the answer is relied on. A position
// past the end counts as at the end.
bool RecordFile::atEnd() {
    if (!isOpen) return fail(fileNotOpen), false;
    PlatformFailure failure;
    long long here = platformTell(fd, failure);
    // The size is not asked for once the position has failed, which keeps the first failure's
    // code.
    long long size = here < 0 ? -1 : platformSize(fd, failure);
    if (here < 0 || size < 0) return fail(failure.code), false;
    return here >= size;
}

std::uint32_t RecordFile::position() {
    if (!isOpen) return fail(fileNotOpen), 0;
    PlatformFailure failure;
    long long here = platformTell(fd, failure);
    if (here < 0) return fail(failure.code), 0;
    // Rounds down: with records of 100 bytes, byte 250 is in record 2.
    return static_cast<std::uint32_t>(here / recordSize);
}

void RecordFile::read(void* record) {
    if (!isOpen) return fail(fileNotOpen);
    PlatformFailure failure;
    long got = platformRead(fd, record, recordSize, failure);
    if (got < 0) return fail(failure.code);
    // A partial record stays in the buffer, but is reported as a failure.
    if (got < recordSize) fail(shortRead);
}

void RecordFile::seek(std::uint32_t recordNumber) {
    if (!isOpen) return fail(fileNotOpen);
    PlatformFailure failure;
    // 64-bit offsets: files past 4 GiB are written back where they were read.
    long long offset = static_cast<long long>(recordNumber) * recordSize;
    if (platformSeek(fd, offset, failure) < 0) fail(failure.code);
}

void RecordFile::write(const void* record) {
    if (!isOpen) return fail(fileNotOpen);
    PlatformFailure failure;
    long put = platformWrite(fd, record, recordSize, failure);
    if (put < 0) return fail(failure.code);
    if (put < recordSize) fail(shortWrite);
}

void RecordFile::close() {
    bringScreenUpToDate();
    if (!isOpen) return fail(fileNotOpen);
    // Cleared before the platform call, so even a failed close leaves the file closed here and
    // later calls give fileNotOpen.
    isOpen = false;
    PlatformFailure failure;
    if (!platformClose(fd, failure)) fail(failure.code);
    fd = -1;
}
