// The cleaning run over listing and extended records of arbitrary bytes,
// length bytes above the fields' capacities included: every byte outside the
// description and the four lines stays, each field holds the cleaned text of
// what it held (read from inside the field), the characters past the new
// length keep their old bytes, and the events match the records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cleaning_run.h"
#include "cleanup_rules.h"
#include "record_layouts.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void require(bool condition) {
    if (!condition) std::abort();
}

void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    require(fd >= 0);
    require(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

Bytes readFile(const char* name) {
    Bytes bytes;
    int fd = ::open(name, O_RDONLY);
    require(fd >= 0);
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    ::close(fd);
    return bytes;
}

struct CountingSink final : ProgressSink {
    int descriptions = 0;
    int lines = 0;
    int expectedLine = 1;
    void runStarted() override {}
    void baseStageStarted() override {}
    void baseStarted(std::string_view name) override { require(name == "A.DIR"); }
    void descriptionShown(std::string_view text) override {
        require(text.size() <= 60);
        ++descriptions;
    }
    void extendedStageStarted() override {}
    void extendedFileOpened() override {}
    void extendedLineShown(int lineNumber, std::string_view text) override {
        require(lineNumber == expectedLine && text.size() <= 50);
        expectedLine = lineNumber == 4 ? 1 : lineNumber + 1;
        ++lines;
    }
    void runFinished() override {}
};

// A field after the run: the cleaned text of what it held, the rest as it was.
template <std::size_t N>
void requireCleaned(const std::uint8_t* before, const std::uint8_t* after, CaseMode mode) {
    BoundedString<N> old, now;
    std::memcpy(&old, before, sizeof old);
    std::memcpy(&now, after, sizeof now);
    require(now.length <= N);
    Text cleaned = cleanText(makeText(old.text()), mode);
    require(now.text() == cleaned.text());
    require(std::memcmp(now.chars + now.length, old.chars + now.length, N - now.length) == 0);
}

// The files of the work directory, removed when the fuzzer ends.
void removeWorkDirectory() {
    char directory[4096];
    if (::getcwd(directory, sizeof directory) == nullptr) return;
    for (const char* name : {"desctidy.cfg", "fbases.dat", "A.DIR", "extended.dat"}) ::unlink(name);
    if (::chdir("/") == 0) ::rmdir(directory);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char directory[] = "/tmp/record-fuzz-XXXXXX";
    require(::mkdtemp(directory) != nullptr);
    require(::chdir(directory) == 0);
    std::atexit(removeWorkDirectory);
    FileBaseRecord base = {};
    base.bytes[FileBaseRecord::dirNameLengthOffset] = 1;
    base.bytes[FileBaseRecord::dirNameOffset] = 'A';
    writeFile("fbases.dat", base.bytes, sizeof base.bytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0: the case rule, by the character of one of the rules or, for
    // the rule that no character names, byte 0 itself; byte 1: how the rest
    // is shared out between the listing file and extended.dat (whole
    // records only).
    const CaseRule& rule = caseRules[data[0] % caseRuleCount];
    std::uint8_t caseCharacter =
        rule.character != anyOtherCharacter ? static_cast<std::uint8_t>(rule.character) : data[0];
    std::size_t rest = size - 2;
    std::size_t listingSize = rest * data[1] / 255 / sizeof(DirEntryRecord) * sizeof(DirEntryRecord);
    std::size_t extendedSize = (rest - listingSize) / sizeof(ExtendedRecord) * sizeof(ExtendedRecord);
    const std::uint8_t* listing = data + 2;
    const std::uint8_t* extended = listing + listingSize;
    std::uint8_t config[] = {'\r', '\n', caseCharacter, '\r', '\n'};
    writeFile("desctidy.cfg", config, sizeof config);
    writeFile("A.DIR", listing, listingSize);
    writeFile("extended.dat", extended, extendedSize);

    // desctidy.cfg stays open for the life of the process: the fuzzer closes
    // it after each run, the lowest free descriptor when it was opened.
    int configDescriptor = ::dup(0);
    ::close(configDescriptor);
    CountingSink sink;
    CleaningRun::run(sink);
    ::close(configDescriptor);

    CaseMode mode = caseModeFor(caseCharacter);
    Bytes listingAfter = readFile("A.DIR");
    Bytes extendedAfter = readFile("extended.dat");
    require(listingAfter.size() == listingSize && extendedAfter.size() == extendedSize);
    require(sink.descriptions == static_cast<int>(listingSize / sizeof(DirEntryRecord)));
    require(sink.lines == static_cast<int>(4 * extendedSize / sizeof(ExtendedRecord)));
    for (std::size_t at = 0; at < listingSize; at += sizeof(DirEntryRecord)) {
        const std::uint8_t* before = listing + at;
        const std::uint8_t* after = listingAfter.data() + at;
        require(std::memcmp(before, after, 13) == 0);
        require(std::memcmp(before + 74, after + 74, 72) == 0);
        requireCleaned<60>(before + 13, after + 13, mode);
    }
    for (std::size_t at = 0; at < extendedSize; at += sizeof(ExtendedRecord)) {
        for (std::size_t line = 0; line < 4; ++line) {
            std::size_t offset = at + line * 51;
            requireCleaned<50>(extended + offset, extendedAfter.data() + offset, mode);
        }
    }
    return 0;
}
