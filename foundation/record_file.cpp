#include "record_file.h"

#include <algorithm>

#include "io_result.h"
#include "platform_files.h"

namespace {

constexpr std::uint16_t fileNotOpen = 103;
constexpr std::uint16_t shortRead = 100;
constexpr std::uint16_t shortWrite = 101;

void fail(std::uint16_t code) { ioResult = code; }

}  // namespace

void cutFileName(std::string_view fileName, char (&name)[80]) {
    std::size_t length = std::min<std::size_t>(fileName.find('\0'), fileName.size());
    length = std::min<std::size_t>(length, 79);
    std::copy_n(fileName.data(), length, name);
    name[length] = '\0';
}

void RecordFile::open(std::string_view fileName, std::uint16_t size) {
    cutFileName(fileName, name);
    recordSize = size;
    std::uint16_t code = 0;
    fd = platformOpen(name, true, code);
    if (fd < 0) {
        fail(code);
        return;
    }
    isOpen = true;
}

bool RecordFile::atEnd() {
    if (!isOpen) return fail(fileNotOpen), false;
    std::uint16_t code = 0;
    long long here = platformTell(fd, code);
    long long size = here < 0 ? -1 : platformSize(fd, code);
    if (here < 0 || size < 0) return fail(code), false;
    return here >= size;
}

std::uint32_t RecordFile::position() {
    if (!isOpen) return fail(fileNotOpen), 0;
    std::uint16_t code = 0;
    long long here = platformTell(fd, code);
    if (here < 0) return fail(code), 0;
    return static_cast<std::uint32_t>(here / recordSize);
}

void RecordFile::read(void* record) {
    if (!isOpen) return fail(fileNotOpen);
    std::uint16_t code = 0;
    long got = platformRead(fd, record, recordSize, code);
    if (got < 0) return fail(code);
    if (got < recordSize) fail(shortRead);
}

void RecordFile::seek(std::uint32_t recordNumber) {
    if (!isOpen) return fail(fileNotOpen);
    std::uint16_t code = 0;
    // 64-bit offsets: files past 4 GiB are written back where they were read.
    long long offset = static_cast<long long>(recordNumber) * recordSize;
    if (platformSeek(fd, offset, code) < 0) fail(code);
}

void RecordFile::write(const void* record) {
    if (!isOpen) return fail(fileNotOpen);
    std::uint16_t code = 0;
    long put = platformWrite(fd, record, recordSize, code);
    if (put < 0) return fail(code);
    if (put < recordSize) fail(shortWrite);
}

void RecordFile::close() {
    if (!isOpen) return fail(fileNotOpen);
    isOpen = false;
    std::uint16_t code = 0;
    if (!platformClose(fd, code)) fail(code);
    fd = -1;
}
