// The floor for desctidy's speed: the same system calls per record as its
// data layer (the end test's lseek and fstat, the position's lseek, the read,
// then lseek and write back: once per listing record, four times per
// extended record), on the same files opened the same way, and nothing else:
// no text is cleaned, nothing is drawn, each record goes back as it was read.
// Run in a library directory holding desctidy.cfg; exits 0, or 1 on a failure.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "record_layouts.h"

namespace {

constexpr int openFlags = O_RDWR | O_CLOEXEC | O_NOCTTY;

[[noreturn]] void fail(const std::string& what) {
    std::perror(what.c_str());
    std::_Exit(1);
}

// The record file's end test: the position against the size.
bool atEnd(int fd) {
    off_t here = ::lseek(fd, 0, SEEK_CUR);
    struct stat info;
    if (here < 0 || ::fstat(fd, &info) != 0) fail("end test");
    return here >= info.st_size;
}

off_t position(int fd) {
    off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) fail("position");
    return here;
}

void readRecord(int fd, void* record, std::size_t size) {
    if (::read(fd, record, size) != static_cast<ssize_t>(size)) fail("read");
}

void writeBack(int fd, off_t at, const void* record, std::size_t size) {
    if (::lseek(fd, at, SEEK_SET) != at) fail("seek");
    if (::write(fd, record, size) != static_cast<ssize_t>(size)) fail("write");
}

int openRecordFile(const std::string& name) {
    int fd = ::open(name.c_str(), openFlags);
    if (fd < 0) fail(name);
    return fd;
}

// The first line of desctidy.cfg, read as the program reads it (one block).
std::string dataPath() {
    int fd = ::open("desctidy.cfg", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail("desctidy.cfg");
    char block[128];
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) fail("desctidy.cfg");
    std::string text(block, static_cast<std::size_t>(got));
    return text.substr(0, text.find_first_of("\r\n\x1a"));
}

}  // namespace

int main() {
    const std::string prefix = dataPath();

    std::vector<std::string> names;
    int fd = openRecordFile(prefix + "fbases.dat");
    FileBaseRecord base;
    while (!atEnd(fd)) {
        readRecord(fd, &base, sizeof base);
        names.emplace_back(listingFileName(base).text());
    }
    ::close(fd);

    DirEntryRecord entry;
    for (const std::string& name : names) {
        fd = openRecordFile(prefix + name);
        while (!atEnd(fd)) {
            off_t at = position(fd);
            readRecord(fd, &entry, sizeof entry);
            writeBack(fd, at, &entry, sizeof entry);
        }
        ::close(fd);
    }

    ExtendedRecord extended;
    fd = openRecordFile(prefix + "extended.dat");
    while (!atEnd(fd)) {
        off_t at = position(fd);
        readRecord(fd, &extended, sizeof extended);
        for (int line = 0; line < 4; ++line) writeBack(fd, at, &extended, sizeof extended);
    }
    ::close(fd);
    return 0;
}
