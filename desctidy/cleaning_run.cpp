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

// Module-level state of the one run of the process.
Config config;
CaseMode caseMode = CaseMode::Unchanged;
// Grows past 1000 bases, so no base of a large fbases.dat is skipped.
std::vector<BoundedString<12>> baseNameTable;
FileBaseRecord fileBaseRecord;
DirEntryRecord dirEntryRecord;
ExtendedRecord extendedRecord;
RecordFile dataFile;
// 32 bits, so files past 32,768 records are written back in place.
std::uint32_t readPosition = 0;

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
        readPosition = dataFile.position();
        checkIo();
        dataFile.read(&dirEntryRecord);
        checkIo();
        cleanField(dirEntryRecord.description, caseMode);
        sink.descriptionCleaned(dirEntryRecord.description.text());
        dataFile.seek(readPosition);
        checkIo();
        dataFile.write(&dirEntryRecord);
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
        readPosition = dataFile.position();
        checkIo();
        dataFile.read(&extendedRecord);
        checkIo();
        for (int line = 1; line <= 4; ++line) {
            BoundedString<50>& field = extendedRecord.lines[line - 1];
            cleanField(field, caseMode);
            sink.extendedLineCleaned(line, field.text());
            // Written after each line: the record on disk always holds the
            // lines cleaned so far.
            dataFile.seek(readPosition);
            checkIo();
            dataFile.write(&extendedRecord);
            checkIo();
        }
    }
    dataFile.close();
    checkIo();
}

}  // namespace

void CleaningRun::run(ProgressSink& sink) {
    config = readConfig(true);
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
