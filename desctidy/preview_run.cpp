#include "preview_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "cleanup_rules.h"
#include "config.h"
#include "io_result.h"
#include "platform_files.h"
#include "record_file.h"
#include "record_layouts.h"
#include "text_display.h"

namespace {

// One library file read record by record, opened for reading only, so a
// preview works on a library its user may only read.
struct ReadOnlyRecords {
    char name[fileNameCapacity + 1] = {};
    int fd = -1;
    std::uint16_t recordSize = 0;
    long long size = 0;
    long long at = 0;
};

void fail(const ReadOnlyRecords& file, const PlatformFailure& failure) {
    ioResult = failure.code;
    noteFailure(file.name, failure.error != 0 ? std::strerror(failure.error) : "");
}

void openForReading(ReadOnlyRecords& file, std::string_view fileName, std::uint16_t recordSize) {
    cutFileName(fileName, file.name);
    file.recordSize = recordSize;
    file.at = 0;
    PlatformFailure failure;
    file.fd = platformOpen(file.name, false, failure);
    if (file.fd < 0) return fail(file, failure);
    file.size = platformSize(file.fd, failure);
    if (file.size < 0) fail(file, failure);
}

// The next whole record; false at the end of the file or on a failure. A
// piece shorter than a record at the end is a short read (100), as in a run.
bool nextRecord(ReadOnlyRecords& file, void* record) {
    if (file.at >= file.size) return false;
    PlatformFailure failure;
    long got = platformRead(file.fd, record, file.recordSize, failure);
    if (got < 0) return fail(file, failure), false;
    file.at += got;
    if (got < file.recordSize) {
        ioResult = 100;
        // In the words the record layer uses for a run's short read.
        std::string reason = std::to_string(file.size) + " bytes: " + std::to_string(got) +
                             " bytes after the last whole " + std::to_string(file.recordSize) +
                             "-byte record";
        noteFailure(file.name, reason);
        return false;
    }
    return true;
}

void close(ReadOnlyRecords& file) {
    PlatformFailure failure;
    if (!platformClose(file.fd, failure)) fail(file, failure);
    file.fd = -1;
}

// What the preview found, for the summary line.
struct Tally {
    unsigned long texts = 0;
    unsigned long changed = 0;
    unsigned long files = 0;
    unsigned long changedFiles = 0;
};

constexpr int previewNotWritten = 1;

Config config;
CaseMode caseMode = CaseMode::Unchanged;
Tally tally;

// Prints the file's heading before its first change.
struct FileChanges {
    std::string heading;
    bool any = false;
};

template <std::size_t N>
void preview(const BoundedString<N>& field, FileChanges& changes, const std::string& label) {
    ++tally.texts;
    BoundedString<N> cleaned = field;
    // The run's own test of a change, so the preview shows exactly the
    // texts a run writes.
    if (!cleanField(cleaned, caseMode)) return;
    ++tally.changed;
    if (!changes.any) {
        changes.any = true;
        ++tally.changedFiles;
        // A blank line between files, none before the first.
        std::fputs(((tally.changedFiles > 1 ? "\n" : "") + changes.heading + "\n").c_str(), stdout);
    }
    std::fputs(changeLines(label, field.text(), cleaned.text()).c_str(), stdout);
}

std::vector<BoundedString<12>> readBaseNames() {
    std::vector<BoundedString<12>> names;
    ReadOnlyRecords file;
    openForReading(file, concat(config.dataPath.text(), "fbases.dat").text(), sizeof(FileBaseRecord));
    checkIo();
    FileBaseRecord record;
    for (;;) {
        bool more = nextRecord(file, &record);
        checkIo();
        if (!more) break;
        names.push_back(listingFileName(record));
    }
    close(file);
    checkIo();
    return names;
}

void previewListingFile(const BoundedString<12>& name) {
    ReadOnlyRecords file;
    openForReading(file, concat(config.dataPath.text(), name.text()).text(), sizeof(DirEntryRecord));
    checkIo();
    ++tally.files;
    FileChanges changes{visibleName(file.name)};
    DirEntryRecord record;
    for (unsigned long number = 1;; ++number) {
        bool more = nextRecord(file, &record);
        checkIo();
        if (!more) break;
        preview(record.description, changes, recordLabel(number));
    }
    close(file);
    checkIo();
}

void previewExtendedFile() {
    ReadOnlyRecords file;
    openForReading(file, concat(config.dataPath.text(), "extended.dat").text(), sizeof(ExtendedRecord));
    checkIo();
    ++tally.files;
    FileChanges changes{visibleName(file.name)};
    ExtendedRecord record;
    for (unsigned long number = 1;; ++number) {
        bool more = nextRecord(file, &record);
        checkIo();
        if (!more) break;
        for (int line = 1; line <= 4; ++line) {
            preview(record.lines[line - 1], changes, recordLabel(number, line));
        }
    }
    close(file);
    checkIo();
}

}  // namespace

void PreviewRun::run() {
    config = readConfig(true);
    caseMode = caseModeFor(config.caseMode);
    tally = Tally{};
    for (const BoundedString<12>& name : readBaseNames()) previewListingFile(name);
    previewExtendedFile();
    // Apart from the listing above it by a blank line, when there is one.
    std::printf("%s%lu of %lu texts would change, in %lu of %lu files\n", tally.changed != 0 ? "\n" : "",
                tally.changed, tally.texts, tally.changedFiles, tally.files);
    // A listing that did not reach its reader (a full disk, a closed pipe
    // ignored) must not end as a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::string line = "desctidy: standard output: " + std::string(std::strerror(errno)) + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
        std::exit(previewNotWritten);
    }
}
