/*
 * Sets up a throwaway directory of library files for a test and afterwards inspects what a program
 * did to it. The record makers fill a whole record with a pattern first and put the text in
 * second, an order that keeps the bytes around the text recognisable. Ageing the files belongs
 * before the run and reading their times after it. Nothing is remembered between calls, since the
 * state lives on the disk.
 */
#include "library_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Byte 40 of record 2 is (62 + 280 + 1) % 256 = 87. Neighbouring bytes differ by 7 and the same
// byte of the next record by 31, so data moved by one byte or one record shows.
std::uint8_t patternByte(int recordIndex, std::size_t i) {
    return static_cast<std::uint8_t>((recordIndex * 31 + static_cast<int>(i) * 7 + 1) % 256);
}

template <typename Record>
void fillPattern(Record& record, int recordIndex) {
    auto* raw = reinterpret_cast<std::uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof(Record); ++i) raw[i] = patternByte(recordIndex, i);
}

int openDirectory(const char* path, const struct stat* info, int kind, struct FTW*) {
    // Adds the owner's bits to the ones there, so 0555 becomes 0755; returning 0 keeps the walk
    // going even when chmod fails.
    if (kind == FTW_D) ::chmod(path, info->st_mode | S_IRWXU);
    return 0;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

ScratchDirectory::ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/desctidy-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable copy ending in
    // a null byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) std::abort();
    path = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
    // Directories a test made read-only are opened up first, so that a user
    // who is not root can empty them.
    ::nftw(path.c_str(), openDirectory, 16, FTW_PHYS);
    ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A file that does not open gives the same empty result as an empty file.
Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFileText(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

FileBaseRecord makeFileBase(std::string_view dirName, int recordIndex) {
    FileBaseRecord record;
    fillPattern(record, recordIndex);
    record.bytes[FileBaseRecord::dirNameLengthOffset] = static_cast<std::uint8_t>(dirName.size());
    std::memcpy(record.bytes + FileBaseRecord::dirNameOffset, dirName.data(),
                std::min<std::size_t>(dirName.size(), sizeof record.bytes - FileBaseRecord::dirNameOffset));
    return record;
}

DirEntryRecord makeDirEntry(std::string_view description, int recordIndex) {
    DirEntryRecord record;
    fillPattern(record, recordIndex);
    record.description.assign(description);
    return record;
}

ExtendedRecord makeExtended(const std::vector<std::string>& lines, int recordIndex) {
    ExtendedRecord record;
    fillPattern(record, recordIndex);
    for (std::size_t i = 0; i < 4; ++i) {
        // All four lines are set: with two given, the last two become empty instead of keeping a
        // pattern byte as their length, and a fifth is ignored.
        record.lines[i].assign(i < lines.size() ? std::string_view(lines[i]) : std::string_view());
    }
    return record;
}

void writeConfig(const std::string& directory, std::string_view dataPath, char caseMode) {
    // An empty path still gets its line end, so the case digit stays on the second line.
    std::string text(dataPath);
    text += "\r\n";
    text += caseMode;
    text += "\r\n";
    writeFileText(directory + "/desctidy.cfg", text);
}

void ageFiles(const std::string& directory) {
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file()) ::utimensat(AT_FDCWD, entry.path().c_str(), longAgo, 0);
    }
}

ModificationTimes modificationTimesOf(const std::string& directory) {
    ModificationTimes times;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        struct stat status {};
        if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &status) != 0) continue;
        std::string name = std::filesystem::relative(entry.path(), directory).string();
        times[name] = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
    }
    return times;
}

// Closing any descriptor of a file drops the classic locks this process holds on it, so the caller
// must not rely on such locks of its own.
std::string lockedRangeIn(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return path + " does not open: " + std::strerror(errno);
    std::string found;
    for (int command : {F_GETLK, F_OFD_GETLK}) {
        // Set up afresh for each query, because the call overwrites it with the lock it finds and
        // F_OFD_GETLK requires l_pid to be 0.
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 0;  // to the end of the file, however far
        if (::fcntl(fd, command, &range) != 0) {
            found = std::string("the query fails: ") + std::strerror(errno);
        } else if (range.l_type != F_UNLCK && found.empty()) {
            // The second number is one past the last locked byte: start 128 with length 128 reads
            // "128 to 256".
            found = std::string(command == F_GETLK ? "F_GETLK" : "F_OFD_GETLK") + " finds bytes " +
                    std::to_string(range.l_start) + " to " +
                    (range.l_len == 0 ? std::string("the end") : std::to_string(range.l_start + range.l_len)) +
                    " locked";
        }
    }
    ::close(fd);
    return found;
}
