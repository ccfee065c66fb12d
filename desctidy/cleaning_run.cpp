#include "cleaning_run.h"

#include <vector>

#include "cleanup_rules.h"
#include "config.h"
#include "io_result.h"
#include "record_file.h"
#include "record_layouts.h"

namespace {

constexpr std::uint16_t fileBaseRecordSize = sizeof(FileBaseRecord);
constexpr std::uint16_t dirEntryRecordSize = sizeof(DirEntryRecord);
constexpr std::uint16_t extendedRecordSize = sizeof(ExtendedRecord);

// Records are cleaned in blocks: a block's byte range is locked, the block
// read afresh under the lock, each record cleaned and, when its bytes
// changed, written back; then the lock is given up. A clean library is
// therefore only read. A block is done in a millisecond or two at most (a
// write for each of its records), so another program waiting for one of its
// records waits a moment only; fewer, larger blocks cost fewer calls.
constexpr std::uint32_t blockRecords = 1024;

// Module-level state of the one run of the process.
Config config;
CaseMode caseMode = CaseMode::Unchanged;
// Grows past 1000 bases, so no base of a large fbases.dat is skipped.
std::vector<BoundedString<12>> baseNameTable;
FileBaseRecord fileBaseRecord;
DirEntryRecord listingBlock[blockRecords];
ExtendedRecord extendedBlock[blockRecords];
RecordFile dataFile;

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
        for (std::uint32_t i = 0; i < count; ++i) {
            DirEntryRecord& record = listingBlock[i];
            bool changed = cleanField(record.description, caseMode);
            // Drawn before the write: a stop during it leaves this record
            // as it was and every earlier one written.
            sink.descriptionCleaned(record.description.text());
            if (!changed) continue;
            dataFile.writeAt(first + i, &record);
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
        for (std::uint32_t i = 0; i < count; ++i) {
            ExtendedRecord& record = extendedBlock[i];
            for (int line = 1; line <= 4; ++line) {
                BoundedString<50>& field = record.lines[line - 1];
                bool changed = cleanField(field, caseMode);
                sink.extendedLineCleaned(line, field.text());
                // Written after each line that changed: the record on disk
                // always holds the lines cleaned so far.
                if (!changed) continue;
                dataFile.writeAt(first + i, &record);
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

void CleaningRun::run(ProgressSink& sink) {
    config = readConfig(ConfigLines::DataPathAndCaseMode);
    caseMode = caseModeFor(config.caseMode);
    baseNameTable.clear();
    sink.runStarted();
    readBaseNames();
    sink.baseStageStarted();
    for (const BoundedString<12>& name : baseNameTable) cleanListingFile(name, sink);
    sink.extendedStageStarted();
    cleanExtendedFile(sink);
    sink.runFinished();
}
