// The floors for desctidy's speed, on the same files opened the same way,
// with nothing cleaned and nothing drawn:
//   io_floor first   a pread and a pwrite of every record of every listing
//                    file and of extended.dat, in file order: what a first
//                    run over a library must at least do. Run over the
//                    library as desctidy leaves it, it leaves the same files.
//   io_floor clean   one whole read of each file (fbases.dat, every listing
//                    file, extended.dat): what a run over a library that is
//                    already clean must at least do.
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

// The whole file in one read.
std::vector<std::uint8_t> readWhole(const std::string& name) {
    int fd = openRecordFile(name);
    struct stat info;
    if (::fstat(fd, &info) != 0) fail(name);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    if (!bytes.empty() && ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        fail(name);
    }
    ::close(fd);
    return bytes;
}

std::vector<std::string> listingNames(const std::string& prefix) {
    std::vector<std::uint8_t> bases = readWhole(prefix + "fbases.dat");
    std::vector<std::string> names;
    FileBaseRecord base;
    for (std::size_t at = 0; at + sizeof base <= bases.size(); at += sizeof base) {
        std::memcpy(&base, bases.data() + at, sizeof base);
        names.emplace_back(listingFileName(base).text());
    }
    return names;
}

void readAndWriteEveryRecord(const std::string& name, std::size_t size) {
    int fd = openRecordFile(name);
    struct stat info;
    if (::fstat(fd, &info) != 0) fail(name);
    std::uint8_t record[256];
    for (off_t at = 0; at + static_cast<off_t>(size) <= info.st_size; at += static_cast<off_t>(size)) {
        if (::pread(fd, record, size, at) != static_cast<ssize_t>(size)) fail(name);
        if (::pwrite(fd, record, size, at) != static_cast<ssize_t>(size)) fail(name);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "first" && mode != "clean") {
        std::fprintf(stderr, "usage: %s first|clean\n", argv[0]);
        return 2;
    }
    const std::string prefix = dataPath();
    std::vector<std::string> names = listingNames(prefix);
    if (mode == "clean") {
        std::size_t bytes = 0;
        for (const std::string& name : names) bytes += readWhole(prefix + name).size();
        bytes += readWhole(prefix + "extended.dat").size();
        return bytes > 0 ? 0 : 1;
    }
    for (const std::string& name : names) readAndWriteEveryRecord(prefix + name, sizeof(DirEntryRecord));
    readAndWriteEveryRecord(prefix + "extended.dat", sizeof(ExtendedRecord));
    return 0;
}
