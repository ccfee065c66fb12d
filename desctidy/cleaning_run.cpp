#include "cleaning_run.h"

#include <cstring>
#include <vector>

#include "cleanup_rules.h"
#include "config.h"
#include "io_result.h"
#include "record_file.h"
#include "record_layouts.h"
#include "undo_log.h"
#include "undo_repair.h"

namespace {

constexpr std::uint16_t fileBaseRecordSize = sizeof(FileBaseRecord);
constexpr std::uint16_t dirEntryRecordSize = sizeof(DirEntryRecord);
constexpr std::uint16_t extendedRecordSize = sizeof(ExtendedRecord);

// Records are cleaned in blocks: a block's byte range is locked, the block
// read afresh under the lock and every field cleaned; with an undo log the
// block's changes go to the log (one write, flushed to the disk) before any
// of them is written; then each record is reported and, where a field
// changed, only the bytes that changed are written; then the lock is given
// up. A clean library is therefore only read, and no byte outside a
// description is ever written. A block is done in a millisecond or two at
// most (a write for each of its records), so another program waiting for
// one of its records waits a moment only; fewer, larger blocks cost fewer
// calls.
constexpr std::uint32_t blockRecords = 1024;

constexpr std::size_t descriptionOffset = offsetof(DirEntryRecord, description);
constexpr std::size_t descriptionSize = sizeof(BoundedString<60>);
constexpr std::size_t extendedLineSize = sizeof(BoundedString<50>);

// Module-level state of the one run of the process.
Config config;
CaseMode caseMode = CaseMode::Unchanged;
// Grows past 1000 bases, so no base of a large fbases.dat is skipped.
std::vector<BoundedString<12>> baseNameTable;
FileBaseRecord fileBaseRecord;
DirEntryRecord listingBlock[blockRecords];
ExtendedRecord extendedBlock[blockRecords];
// The blocks as read, for the bytes that changed.
DirEntryRecord listingAsRead[blockRecords];
ExtendedRecord extendedAsRead[blockRecords];
bool descriptionChanged[blockRecords];
bool lineChanged[blockRecords][4];
RecordFile dataFile;
UndoLog undoLog;

// Writes the bytes of one field that differ from the record as read.
void writeChangedBytes(std::uint32_t recordNumber, const void* record, const void* asRead, std::size_t fieldOffset,
                       std::size_t fieldSize) {
    const auto* now = static_cast<const std::uint8_t*>(record) + fieldOffset;
    const auto* before = static_cast<const std::uint8_t*>(asRead) + fieldOffset;
    ChangedRange range = changedRange(before, now, fieldSize);
    long long at = static_cast<long long>(recordNumber) * dataFile.recordSize + static_cast<long long>(fieldOffset);
    dataFile.writeBytesAt(at + static_cast<long long>(range.from), now + range.from, range.to - range.from);
}

// Logs a changed field, when the run keeps a log.
void logChange(const char* file, std::uint32_t recordNumber, const void* record, const void* asRead,
               std::size_t fieldOffset, std::size_t fieldSize) {
    if (!undoLog.isOpen()) return;
    long long at = static_cast<long long>(recordNumber) * dataFile.recordSize + static_cast<long long>(fieldOffset);
    addUndoChange(undoLog, file, at, static_cast<const std::uint8_t*>(asRead) + fieldOffset,
                  static_cast<const std::uint8_t*>(record) + fieldOffset, fieldSize);
}

void readBaseNames() {
    dataFile.open(concat(config.dataPath.text(), "fbases.dat").text(), fileBaseRecordSize);
    checkIo();
    while (!dataFile.atEnd()) {
        checkIo();
        dataFile.read(&fileBaseRecord);
        checkIo();
        baseNameTable.push_back(listingFileName(fileBaseRecord));
    }
    dataFile.close();
    checkIo();
}

void cleanListingFile(const BoundedString<12>& name, ProgressSink& sink) {
    dataFile.open(concat(config.dataPath.text(), name.text()).text(), dirEntryRecordSize);
    checkIo();
    sink.baseStarted(name.text());
    while (!dataFile.atEnd()) {
        checkIo();
        std::uint32_t first = dataFile.position();
        checkIo();
        std::uint32_t count = dataFile.lockAndRead(listingBlock, blockRecords);
        checkIo();
        std::memcpy(listingAsRead, listingBlock, count * sizeof(DirEntryRecord));
        for (std::uint32_t i = 0; i < count; ++i) {
            descriptionChanged[i] = cleanField(listingBlock[i].description, caseMode);
            if (descriptionChanged[i]) {
                logChange(dataFile.name, first + i, &listingBlock[i], &listingAsRead[i], descriptionOffset,
                          descriptionSize);
            }
        }
        writeUndoBlock(undoLog);
        checkIo();
        for (std::uint32_t i = 0; i < count; ++i) {
            // Drawn before the write: a stop during it leaves this record
            // as it was and every earlier one written.
            sink.descriptionCleaned(listingBlock[i].description.text());
            if (!descriptionChanged[i]) continue;
            writeChangedBytes(first + i, &listingBlock[i], &listingAsRead[i], descriptionOffset, descriptionSize);
            checkIo();
        }
        dataFile.unlock();
        checkIo();
    }
    dataFile.close();
    checkIo();
}

void cleanExtendedFile(ProgressSink& sink) {
    dataFile.open(concat(config.dataPath.text(), "extended.dat").text(), extendedRecordSize);
    checkIo();
    sink.extendedFileOpened();
    while (!dataFile.atEnd()) {
        checkIo();
        std::uint32_t first = dataFile.position();
        checkIo();
        std::uint32_t count = dataFile.lockAndRead(extendedBlock, blockRecords);
        checkIo();
        std::memcpy(extendedAsRead, extendedBlock, count * sizeof(ExtendedRecord));
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::size_t line = 0; line < 4; ++line) {
                lineChanged[i][line] = cleanField(extendedBlock[i].lines[line], caseMode);
                if (lineChanged[i][line]) {
                    logChange(dataFile.name, first + i, &extendedBlock[i], &extendedAsRead[i],
                              line * extendedLineSize, extendedLineSize);
                }
            }
        }
        writeUndoBlock(undoLog);
        checkIo();
        for (std::uint32_t i = 0; i < count; ++i) {
            for (int line = 1; line <= 4; ++line) {
                sink.extendedLineCleaned(line, extendedBlock[i].lines[line - 1].text());
                // Written after each line that changed, in record order.
                if (!lineChanged[i][line - 1]) continue;
                writeChangedBytes(first + i, &extendedBlock[i], &extendedAsRead[i],
                                  static_cast<std::size_t>(line - 1) * extendedLineSize, extendedLineSize);
                checkIo();
            }
        }
        dataFile.unlock();
        checkIo();
    }
    dataFile.close();
    checkIo();
}

}  // namespace

void CleaningRun::run(ProgressSink& sink, std::string_view undoLogName) {
    // An undo log that may not be taken is refused before anything else is
    // opened, desctidy.cfg included.
    if (!undoLogName.empty()) checkUndoLogForRun(undoLogName);
    config = readConfig(true);
    caseMode = caseModeFor(config.caseMode);
    if (!undoLogName.empty()) {
        startUndoLogForRun(undoLog, undoLogName, identityOfRun("desctidy", config.dataPath.text()));
    }
    baseNameTable.clear();
    sink.runStarted();
    readBaseNames();
    sink.baseStageStarted();
    for (const BoundedString<12>& name : baseNameTable) cleanListingFile(name, sink);
    sink.extendedStageStarted();
    cleanExtendedFile(sink);
    finishUndoLog(undoLog);
    checkIo();
    sink.runFinished();
}
