#include "cleaning_run.h"

#include "cleanup_rules.h"
#include "config.h"
#include "io_result.h"
#include "library_walk.h"
#include "record_file.h"
#include "record_layouts.h"

namespace {

constexpr LibraryWalkSites cleaningSites = {
    {CheckSite::CleaningBasesOpen, CheckSite::CleaningBasesAtEnd, CheckSite::CleaningBasesRead,
     CheckSite::CleaningBasesRead, CheckSite::CleaningBasesClose},
    {CheckSite::CleaningListingOpen, CheckSite::CleaningListingAtEnd, CheckSite::CleaningListingBlock,
     CheckSite::CleaningListingRelease, CheckSite::CleaningListingClose},
    {CheckSite::CleaningExtendedOpen, CheckSite::CleaningExtendedAtEnd, CheckSite::CleaningExtendedBlock,
     CheckSite::CleaningExtendedRelease, CheckSite::CleaningExtendedClose},
};

// Each block is read afresh under its lock; each record is cleaned and,
// when its bytes changed, written back before the lock is given up. A clean
// library is therefore only read.
struct CleaningWalker {
    ProgressSink& sink;
    CaseMode caseMode;

    bool check(CheckSite site) {
        checkIo(site);
        return true;
    }
    void basesRead() { sink.baseStageStarted(); }
    void listingOpened(const BoundedString<12>& name, const RecordFile&) { sink.baseStarted(name.text()); }
    void listingRecords(RecordBlock& block, DirEntryRecord* records) {
        for (std::uint32_t i = 0; i < block.count; ++i) {
            DirEntryRecord& record = records[i];
            bool changed = cleanField(record.description, caseMode);
            // Drawn before the write: a stop during it leaves this record
            // as it was and every earlier one written.
            sink.descriptionCleaned(record.description.text());
            if (!changed) continue;
            block.write(i);
            checkIo(CheckSite::CleaningListingWrite);
        }
    }
    void listingDone(const BoundedString<12>&, bool) {}
    void extendedStarting() { sink.extendedStageStarted(); }
    void extendedOpened(const RecordFile&) { sink.extendedFileOpened(); }
    void extendedRecords(RecordBlock& block, ExtendedRecord* records) {
        for (std::uint32_t i = 0; i < block.count; ++i) {
            ExtendedRecord& record = records[i];
            for (int line = 1; line <= 4; ++line) {
                BoundedString<50>& field = record.lines[line - 1];
                bool changed = cleanField(field, caseMode);
                sink.extendedLineCleaned(line, field.text());
                // Written after each line that changed: the record on disk
                // always holds the lines cleaned so far.
                if (!changed) continue;
                block.write(i);
                checkIo(CheckSite::CleaningExtendedWrite);
            }
        }
    }
};

}  // namespace

void CleaningRun::run(ProgressSink& sink) {
    Config config = readConfig(ConfigLines::DataPathAndCaseMode);
    CleaningWalker walker{sink, caseModeFor(config.caseMode)};
    sink.runStarted();
    walkLibrary(config.dataPath, RecordAccess::ReadWrite, cleaningSites, walker);
    sink.runFinished();
}
