#include "preview_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cleanup_rules.h"
#include "config.h"
#include "io_result.h"
#include "library_walk.h"
#include "platform_write.h"
#include "process_end.h"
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

// Prints the file's heading before its first change.
struct FileChanges {
    std::string heading;
    bool any = false;
};

template <std::size_t N>
void preview(const BoundedString<N>& field, CaseMode caseMode, Tally& tally, FileChanges& changes,
             const std::string& label) {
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

constexpr LibraryWalkSites previewSites = {
    {CheckSite::PreviewBasesOpen, CheckSite::PreviewBasesAtEnd, CheckSite::PreviewBasesRead,
     CheckSite::PreviewBasesRead, CheckSite::PreviewBasesClose},
    {CheckSite::PreviewListingOpen, CheckSite::PreviewListingAtEnd, CheckSite::PreviewListingBlock,
     CheckSite::PreviewListingRelease, CheckSite::PreviewListingClose},
    {CheckSite::PreviewExtendedOpen, CheckSite::PreviewExtendedAtEnd, CheckSite::PreviewExtendedBlock,
     CheckSite::PreviewExtendedRelease, CheckSite::PreviewExtendedClose},
};

// The run's own walk, with every file opened for reading only. The walker
// is the preview's state, built by PreviewRun::run for the preview.
struct PreviewWalker {
    CaseMode caseMode = CaseMode::Unchanged;
    Tally tally;
    FileChanges changes;

    bool check(CheckSite site) {
        checkIo(site);
        return true;
    }
    void basesRead() {}
    void listingOpened(const BoundedString<12>&, const RecordFile& file) { startFile(file); }
    void listingRecords(RecordBlock& block, DirEntryRecord* records) {
        for (std::uint32_t i = 0; i < block.count; ++i) {
            preview(records[i].description, caseMode, tally, changes, recordLabel(block.firstRecord + i + 1ul));
        }
    }
    void listingDone(const BoundedString<12>&, bool) {}
    void extendedStarting() {}
    void extendedOpened(const RecordFile& file) { startFile(file); }
    void extendedRecords(RecordBlock& block, ExtendedRecord* records) {
        for (std::uint32_t i = 0; i < block.count; ++i) {
            for (int line = 1; line <= 4; ++line) {
                preview(records[i].lines[line - 1], caseMode, tally, changes,
                        recordLabel(block.firstRecord + i + 1ul, line));
            }
        }
    }

    void startFile(const RecordFile& file) {
        ++tally.files;
        changes = FileChanges{visibleName(file.name)};
    }
};

}  // namespace

void PreviewRun::run() {
    Config config = readConfig(ConfigLines::DataPathAndCaseMode);
    PreviewWalker walker{caseModeFor(config.caseMode), {}, {}};
    walkLibrary(config.dataPath, RecordAccess::ReadOnly, previewSites, walker);
    const Tally& tally = walker.tally;
    // Apart from the listing above it by a blank line, when there is one.
    std::printf("%s%lu of %lu texts would change, in %lu of %lu files\n", tally.changed != 0 ? "\n" : "",
                tally.changed, tally.texts, tally.changedFiles, tally.files);
    // A listing that did not reach its reader (a full disk, a closed pipe
    // ignored) must not end as a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::string line = "desctidy: standard output: " + std::string(std::strerror(errno)) + "\n";
        writeAll(STDERR_FILENO, line);
        endProcess(previewNotWritten);
    }
}
