#include "cleaning_run.h"

#include <array>
#include <cstddef>
#include <vector>

#include "cleanup_rules.h"
#include "config.h"
#include "io_result.h"
#include "library_walk.h"
#include "record_file.h"
#include "record_layouts.h"
#include "undo_log.h"
#include "undo_log_of_run.h"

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
constexpr std::size_t extendedLineSize = sizeof(BoundedString<50>);

// The bytes of a field at `fieldOffset` of record `index` that differ from
// the field as read: the only bytes a run writes, so a board's update of any
// other byte is never lost.
template <std::size_t N>
void writeChangedBytes(RecordBlock& block, std::uint32_t index, const BoundedString<N>& asRead,
                       std::size_t fieldOffset) {
    const std::uint8_t* now = block.records + std::size_t{index} * block.file.recordSize + fieldOffset;
    ChangedRange range = changedRange(&asRead, now, sizeof asRead);
    block.writeBytes(index, fieldOffset + range.from, range.to - range.from);
}

// A changed field into the block of the undo log, when the run keeps one.
template <std::size_t N>
void logChange(UndoLog& undoLog, const RecordBlock& block, std::uint32_t index,
               const BoundedString<N>& asRead, std::size_t fieldOffset) {
    if (!undoLog.isOpen()) return;
    const std::uint8_t* now = block.records + std::size_t{index} * block.file.recordSize + fieldOffset;
    long long at = static_cast<long long>(block.firstRecord + index) * block.file.recordSize +
                   static_cast<long long>(fieldOffset);
    addUndoChange(undoLog, block.file.name, at, &asRead, now, sizeof asRead);
}

// Each block is read afresh under its lock and every field of it cleaned;
// with an undo log the block's changes go to the log (one write, flushed to
// the disk) before any of them is written; then each record is reported
// and, where a field changed, only its bytes that changed are written
// before the lock is given up. A clean library is therefore only read.
// The walker is the run's state, built by CleaningRun::run for the run.
struct CleaningWalker {
    ProgressSink& sink;
    CaseMode caseMode;
    UndoLog& undoLog;
    // The fields of a block that changed, as they were read: for the bytes
    // that changed, and for the log. Sized for the run's blocks at its start.
    std::vector<BoundedString<60>> descriptionAsRead;
    std::vector<std::array<BoundedString<50>, 4>> linesAsRead;
    std::vector<std::uint8_t> descriptionChanged;
    std::vector<std::array<bool, 4>> lineChanged;

    bool check(CheckSite site) {
        checkIo(site);
        return true;
    }
    void basesRead() { sink.baseStageStarted(); }
    void listingOpened(const BoundedString<12>& name, const RecordFile&) { sink.baseStarted(name.text()); }
    void listingRecords(RecordBlock& block, DirEntryRecord* records) {
        for (std::uint32_t i = 0; i < block.count; ++i) {
            descriptionChanged[i] = cleanFieldKeeping(records[i].description, caseMode, descriptionAsRead[i]);
            if (descriptionChanged[i]) logChange(undoLog, block, i, descriptionAsRead[i], descriptionOffset);
        }
        writeUndoBlock(undoLog);
        checkIo(CheckSite::CleaningListingLog);
        for (std::uint32_t i = 0; i < block.count; ++i) {
            // Drawn before the write: a stop during it leaves this record
            // as it was and every earlier one written.
            sink.descriptionCleaned(records[i].description.text());
            if (!descriptionChanged[i]) continue;
            writeChangedBytes(block, i, descriptionAsRead[i], descriptionOffset);
            checkIo(CheckSite::CleaningListingWrite);
        }
    }
    void listingDone(const BoundedString<12>&, bool) {}
    void extendedStarting() { sink.extendedStageStarted(); }
    void extendedOpened(const RecordFile&) { sink.extendedFileOpened(); }
    void extendedRecords(RecordBlock& block, ExtendedRecord* records) {
        for (std::uint32_t i = 0; i < block.count; ++i) {
            for (std::size_t line = 0; line < 4; ++line) {
                lineChanged[i][line] = cleanFieldKeeping(records[i].lines[line], caseMode, linesAsRead[i][line]);
                if (lineChanged[i][line]) {
                    logChange(undoLog, block, i, linesAsRead[i][line], line * extendedLineSize);
                }
            }
        }
        writeUndoBlock(undoLog);
        checkIo(CheckSite::CleaningExtendedLog);
        for (std::uint32_t i = 0; i < block.count; ++i) {
            for (std::size_t line = 0; line < 4; ++line) {
                sink.extendedLineCleaned(static_cast<int>(line) + 1, records[i].lines[line].text());
                // Written after each line that changed, in record order.
                if (!lineChanged[i][line]) continue;
                writeChangedBytes(block, i, linesAsRead[i][line], line * extendedLineSize);
                checkIo(CheckSite::CleaningExtendedWrite);
            }
        }
    }
};

}  // namespace

void CleaningRun::run(ProgressSink& sink, std::string_view undoLogName) {
    // An undo log that may not be taken is refused before anything else is
    // opened, desctidy.cfg included.
    ExistingUndoLog existingLog;
    if (!undoLogName.empty()) checkUndoLogForRun(undoLogName, existingLog);
    Config config = readConfig(ConfigLines::DataPathAndCaseMode);
    // A stop before finishUndoLog finishes it through the process's end.
    UndoLog undoLog;
    if (!undoLogName.empty()) {
        startUndoLogForRun(undoLog, existingLog, undoLogName, identityOfRun("desctidy", config.dataPath.text()));
    }
    CleaningWalker walker{sink, caseModeFor(config.caseMode), undoLog, {}, {}, {}, {}};
    std::uint32_t blockRecords = walker.undoLog.isOpen() ? loggedBlockRecords : libraryBlockRecords;
    walker.descriptionAsRead.resize(blockRecords);
    walker.linesAsRead.resize(blockRecords);
    walker.descriptionChanged.resize(blockRecords);
    walker.lineChanged.resize(blockRecords);
    sink.runStarted();
    walkLibrary(config.dataPath, RecordAccess::ReadWrite, cleaningSites, walker, blockRecords);
    finishUndoLog(walker.undoLog);
    checkIo(CheckSite::CleaningLogFinish);
    sink.runFinished();
}
