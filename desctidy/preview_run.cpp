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
#include "platform_write.h"
#include "record_file.h"
#include "record_layouts.h"
#include "text_display.h"

namespace {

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
    RecordFile file;
    file.open(concat(config.dataPath.text(), "fbases.dat").text(), sizeof(FileBaseRecord),
              RecordAccess::ReadOnly);
    checkIo();
    FileBaseRecord record;
    while (!file.atEnd()) {
        checkIo();
        file.read(&record);
        checkIo();
        names.push_back(listingFileName(record));
    }
    file.close();
    checkIo();
    return names;
}

void previewListingFile(const BoundedString<12>& name) {
    RecordFile file;
    file.open(concat(config.dataPath.text(), name.text()).text(), sizeof(DirEntryRecord), RecordAccess::ReadOnly);
    checkIo();
    ++tally.files;
    FileChanges changes{visibleName(file.name)};
    DirEntryRecord record;
    for (unsigned long number = 1; !file.atEnd(); ++number) {
        checkIo();
        file.read(&record);
        checkIo();
        preview(record.description, changes, recordLabel(number));
    }
    file.close();
    checkIo();
}

void previewExtendedFile() {
    RecordFile file;
    file.open(concat(config.dataPath.text(), "extended.dat").text(), sizeof(ExtendedRecord), RecordAccess::ReadOnly);
    checkIo();
    ++tally.files;
    FileChanges changes{visibleName(file.name)};
    ExtendedRecord record;
    for (unsigned long number = 1; !file.atEnd(); ++number) {
        checkIo();
        file.read(&record);
        checkIo();
        for (int line = 1; line <= 4; ++line) {
            preview(record.lines[line - 1], changes, recordLabel(number, line));
        }
    }
    file.close();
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
        writeAll(STDERR_FILENO, line);
        std::exit(previewNotWritten);
    }
}
