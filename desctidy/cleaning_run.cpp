#include "cleaning_run.h"

#include <cstddef>
#include <cstring>

#include "cleanup_rules.h"
#include "config.h"
#include "io_result.h"
#include "library_walk.h"
#include "record_file.h"
#include "record_layouts.h"
#include "undo_log.h"
#include "undo_repair.h"

namespace {

constexpr LibraryWalkSites cleaningSites = {
    {CheckSite::CleaningBasesOpen, CheckSite::CleaningBasesAtEnd, CheckSite::CleaningBasesRead,
     CheckSite::CleaningBasesRead, CheckSite::CleaningBasesClose},
    {CheckSite::CleaningListingOpen, CheckSite::CleaningListingAtEnd, CheckSite::CleaningListingBlock,
     CheckSite::CleaningListingRelease, CheckSite::CleaningListingClose},
    {CheckSite::CleaningExtendedOpen, CheckSite::CleaningExtendedAtEnd, CheckSite::CleaningExtendedBlock,
     CheckSite::CleaningExtendedRelease, CheckSite::CleaningExtendedClose},
};

constexpr std::size_t descriptionOffset = offsetof(DirEntryRecord, description);
constexpr std::size_t descriptionSize = sizeof(BoundedString<60>);
constexpr std::size_t extendedLineSize = sizeof(BoundedString<50>);

// The blocks as read, for the bytes that changed, and which fields did.
DirEntryRecord listingAsRead[libraryBlockRecords];
ExtendedRecord extendedAsRead[libraryBlockRecords];
bool descriptionChanged[libraryBlockRecords];
bool lineChanged[libraryBlockRecords][4];
UndoLog undoLog;

// The bytes of one field of record `index` that differ from the record as
// read: the only bytes a run writes, so a board's update of any other byte
// is never lost.
void writeChangedBytes(RecordBlock& block, std::uint32_t index, const void* asRead, std::size_t fieldOffset,
                       std::size_t fieldSize) {
    const std::uint8_t* now = block.records + std::size_t{index} * block.file.recordSize + fieldOffset;
    ChangedRange range = changedRange(static_cast<const std::uint8_t*>(asRead) + fieldOffset, now, fieldSize);
    block.writeBytes(index, fieldOffset + range.from, range.to - range.from);
}

// A changed field into the block of the undo log, when the run keeps one.
void logChange(const RecordBlock& block, std::uint32_t index, const void* asRead, std::size_t fieldOffset,
               std::size_t fieldSize) {
    if (!undoLog.isOpen()) return;
    const std::uint8_t* now = block.records + std::size_t{index} * block.file.recordSize + fieldOffset;
    long long at = static_cast<long long>(block.firstRecord + index) * block.file.recordSize +
                   static_cast<long long>(fieldOffset);
    addUndoChange(undoLog, block.file.name, at, static_cast<const std::uint8_t*>(asRead) + fieldOffset, now,
                  fieldSize);
}

// Each block is read afresh under its lock and every field of it cleaned;
// with an undo log the block's changes go to the log (one write, flushed to
// the disk) before any of them is written; then each record is reported
// and, where a field changed, only its bytes that changed are written
// before the lock is given up. A clean library is therefore only read.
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
        std::memcpy(listingAsRead, records, block.count * sizeof(DirEntryRecord));
        for (std::uint32_t i = 0; i < block.count; ++i) {
            descriptionChanged[i] = cleanField(records[i].description, caseMode);
            if (descriptionChanged[i]) logChange(block, i, &listingAsRead[i], descriptionOffset, descriptionSize);
        }
        writeUndoBlock(undoLog);
        checkIo(CheckSite::CleaningListingLog);
        for (std::uint32_t i = 0; i < block.count; ++i) {
            // Drawn before the write: a stop during it leaves this record
            // as it was and every earlier one written.
            sink.descriptionCleaned(records[i].description.text());
            if (!descriptionChanged[i]) continue;
            writeChangedBytes(block, i, &listingAsRead[i], descriptionOffset, descriptionSize);
            checkIo(CheckSite::CleaningListingWrite);
        }
    }
    void listingDone(const BoundedString<12>&, bool) {}
    void extendedStarting() { sink.extendedStageStarted(); }
    void extendedOpened(const RecordFile&) { sink.extendedFileOpened(); }
    void extendedRecords(RecordBlock& block, ExtendedRecord* records) {
        std::memcpy(extendedAsRead, records, block.count * sizeof(ExtendedRecord));
        for (std::uint32_t i = 0; i < block.count; ++i) {
            for (std::size_t line = 0; line < 4; ++line) {
                lineChanged[i][line] = cleanField(records[i].lines[line], caseMode);
                if (lineChanged[i][line]) {
                    logChange(block, i, &extendedAsRead[i], line * extendedLineSize, extendedLineSize);
                }
            }
        }
        writeUndoBlock(undoLog);
        checkIo(CheckSite::CleaningExtendedLog);
        for (std::uint32_t i = 0; i < block.count; ++i) {
            for (int line = 1; line <= 4; ++line) {
                sink.extendedLineCleaned(line, records[i].lines[line - 1].text());
                // Written after each line that changed, in record order.
                if (!lineChanged[i][line - 1]) continue;
                writeChangedBytes(block, i, &extendedAsRead[i], static_cast<std::size_t>(line - 1) * extendedLineSize,
                                  extendedLineSize);
                checkIo(CheckSite::CleaningExtendedWrite);
            }
        }
    }
};

}  // namespace

void CleaningRun::run(ProgressSink& sink, std::string_view undoLogName) {
    // An undo log that may not be taken is refused before anything else is
    // opened, desctidy.cfg included.
    if (!undoLogName.empty()) checkUndoLogForRun(undoLogName);
    Config config = readConfig(true);
    if (!undoLogName.empty()) {
        startUndoLogForRun(undoLog, undoLogName, identityOfRun("desctidy", config.dataPath.text()));
    }
    CleaningWalker walker{sink, caseModeFor(config.caseMode)};
    sink.runStarted();
    walkLibrary(config.dataPath, RecordAccess::ReadWrite, cleaningSites, walker);
    finishUndoLog(undoLog);
    checkIo(CheckSite::CleaningLogFinish);
    sink.runFinished();
}
