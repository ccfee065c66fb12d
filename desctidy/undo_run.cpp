#include "undo_run.h"

#include <cstring>

#include "io_result.h"
#include "platform_files.h"
#include "record_file.h"
#include "record_layouts.h"
#include "text_display.h"
#include "undo_log.h"

namespace {

constexpr std::uint16_t dirEntryRecordSize = sizeof(DirEntryRecord);
constexpr std::uint16_t extendedRecordSize = sizeof(ExtendedRecord);
constexpr std::size_t extendedLineSize = sizeof(BoundedString<50>);

UndoLogContents logContents;
RecordFile dataFile;
std::uint8_t record[sizeof(DirEntryRecord) > sizeof(ExtendedRecord) ? sizeof(DirEntryRecord)
                                                                     : sizeof(ExtendedRecord)];

bool isExtended(std::string_view file) { return file.ends_with("extended.dat"); }

enum class Stage { None, Bases, Extended };

// The stage markers and the file's name as a run shows them.
void announceFile(const std::string& file, Stage& stage, ProgressSink& sink) {
    if (isExtended(file)) {
        if (stage != Stage::Extended) sink.extendedStageStarted();
        stage = Stage::Extended;
        sink.extendedFileOpened();
        return;
    }
    if (stage != Stage::Bases) sink.baseStageStarted();
    stage = Stage::Bases;
    std::string_view name = file;
    const std::string& dataPath = logContents.identity.dataPath;
    if (name.starts_with(dataPath)) name.remove_prefix(dataPath.size());
    sink.baseStarted(name);
}

// The text of a field as it stands: its length byte and characters.
std::string_view fieldText(const std::uint8_t* field, std::size_t capacity) {
    std::size_t length = field[0] < capacity ? field[0] : capacity;
    return {reinterpret_cast<const char*>(field + 1), length};
}

}  // namespace

namespace UndoRun {

Outcome run(std::string_view logName, ProgressSink& sink) {
    Outcome outcome;
    readUndoLog(logName, logContents);
    checkIo(CheckSite::UndoLogRead);
    // The log's file names are relative to the directory of its run.
    PlatformFailure failure;
    // A log cut short in its header holds no change and names no directory.
    if (logContents.headerWhole && !platformChangeDirectory(logContents.identity.directory.c_str(), failure)) {
        ioResult = failure.code;
        noteFailure(logContents.identity.directory, std::strerror(failure.error));
    }
    checkIo(CheckSite::UndoDirectory);
    sink.runStarted();
    Stage stage = Stage::None;
    std::string openFile;
    for (auto change = logContents.changes.rbegin(); change != logContents.changes.rend(); ++change) {
        bool extended = isExtended(change->file);
        std::uint16_t recordSize = extended ? extendedRecordSize : dirEntryRecordSize;
        std::size_t fieldSize = change->after.size();
        if (change->file != openFile) {
            if (!openFile.empty()) {
                dataFile.close();
                checkIo(CheckSite::UndoFileClose);
            }
            dataFile.open(change->file, recordSize);
            checkIo(CheckSite::UndoFileOpen);
            openFile = change->file;
            announceFile(openFile, stage, sink);
        }
        auto recordNumber = static_cast<std::uint32_t>(change->offset / recordSize);
        auto inRecord = static_cast<std::size_t>(change->offset % recordSize);
        dataFile.seek(recordNumber);
        bool gone = dataFile.atEnd();
        checkIo(CheckSite::UndoFileAtEnd);
        if (gone || inRecord + fieldSize > recordSize) {
            // The file was shortened since: nothing of the field is left.
            ++outcome.leftAsChanged;
            continue;
        }
        RecordBlock block(dataFile, recordNumber, record, 1);
        checkIo(CheckSite::UndoFileBlock);
        if (block.count == 0) {
            ++outcome.leftAsChanged;  // shortened meanwhile
            continue;
        }
        std::uint8_t* field = record + inRecord;
        FieldState state = classifyField(*change, field);
        // A field torn by a kill of the run (the log of a run killed and
        // never rerun) holds the run's own bytes too: it is taken back whole.
        if (state == FieldState::Done || state == FieldState::Torn) {
            ChangedRange range = changedRange(change->after.data(), change->before.data(), fieldSize);
            std::memcpy(field, change->before.data(), fieldSize);
            block.writeBytes(0, inRecord + range.from, range.to - range.from);
            checkIo(CheckSite::UndoFileWrite);
            ++outcome.undone;
        } else if (state != FieldState::NotYetWritten) {
            ++outcome.leftAsChanged;
        }
        if (extended) {
            sink.extendedLineCleaned(static_cast<int>(inRecord / extendedLineSize) + 1,
                                     fieldText(field, BoundedString<50>::capacity));
        } else {
            sink.descriptionShown(fieldText(field, BoundedString<60>::capacity));
        }
        block.release();
        checkIo(CheckSite::UndoFileRelease);
    }
    if (!openFile.empty()) {
        dataFile.close();
        checkIo(CheckSite::UndoFileClose);
    }
    sink.runFinished();
    return outcome;
}

std::string outcomeLine(std::string_view logName, const Outcome& outcome) {
    auto changes = [](long count) { return std::to_string(count) + (count == 1 ? " change" : " changes"); };
    return "desctidy: " + visibleName(logName) + ": " + changes(outcome.undone) + " undone, " +
           changes(outcome.leftAsChanged) + " left as they changed since\n";
}

}  // namespace UndoRun
