#include "undo_run.h"

#include <cstring>

#include "io_failure.h"
#include "io_result.h"
#include "platform_files.h"
#include "record_file.h"
#include "record_layouts.h"
#include "text_display.h"
#include "undo_log.h"
#include "undo_repair.h"

namespace {

constexpr std::size_t extendedLineSize = sizeof(BoundedString<50>);

constexpr UndoWalkSites undoSites = {CheckSite::UndoLogRead,   CheckSite::UndoFileOpen,
                                     CheckSite::UndoFileAtEnd, CheckSite::UndoFileBlock,
                                     CheckSite::UndoFileWrite, CheckSite::UndoFileRelease,
                                     CheckSite::UndoFileClose};

constexpr ShapeSites undoShapeSites = {CheckSite::UndoBasesOpen, CheckSite::UndoBasesAtEnd,
                                       CheckSite::UndoBasesRead, CheckSite::UndoBasesClose};

enum class Stage { None, Bases, Extended };

// The text of a field as it stands: its length byte and characters.
std::string_view fieldText(const std::uint8_t* field, std::size_t capacity) {
    std::size_t length = field[0] < capacity ? field[0] : capacity;
    return {reinterpret_cast<const char*>(field + 1), length};
}

// Takes back each field that holds its after bytes, or a mix of its before
// and after bytes (a write of a run or of an undo cut short), and reports
// every field as a run reports its texts.
struct UndoWalker {
    ProgressSink& sink;
    const std::string& dataPath;
    UndoRun::Outcome outcome;
    Stage stage = Stage::None;

    // The stage markers and the file's name as a run shows them.
    void fileOpened(const UndoChange& change, const LoggedField& field) {
        if (field.kind == LoggedFileKind::Extended) {
            if (stage != Stage::Extended) sink.extendedStageStarted();
            stage = Stage::Extended;
            sink.extendedFileOpened();
            return;
        }
        if (stage != Stage::Bases) sink.baseStageStarted();
        stage = Stage::Bases;
        std::string_view name = change.file;
        if (name.starts_with(dataPath)) name.remove_prefix(dataPath.size());
        sink.baseStarted(name);
    }
    FieldWrite fieldFound(FieldState state) {
        switch (state) {
            case FieldState::Done:
            case FieldState::Torn: ++outcome.undone; return FieldWrite::Before;
            case FieldState::ChangedSince: ++outcome.leftAsChanged; return FieldWrite::Nothing;
            case FieldState::NotYetWritten: return FieldWrite::Nothing;
        }
        return FieldWrite::Nothing;
    }
    void fieldLeft(const UndoChange&, const LoggedField& field, const std::uint8_t* now) {
        if (field.kind == LoggedFileKind::Extended) {
            sink.extendedLineShown(static_cast<int>(field.inRecord / extendedLineSize) + 1,
                                     fieldText(now, BoundedString<50>::capacity));
        } else {
            sink.descriptionShown(fieldText(now, BoundedString<60>::capacity));
        }
    }
    void fieldGone() { ++outcome.leftAsChanged; }
};

}  // namespace

namespace UndoRun {

Outcome run(std::string_view logName, ProgressSink& sink) {
    UndoLogReader logReader;
    UndoLogIndex logIndex;
    bool exists = false;
    openUndoLog(logName, logReader, false, exists);
    checkIo(CheckSite::UndoLogRead);
    // The log's file names are relative to the directory of its run.
    PlatformFailure failure;
    // A log cut short in its header holds no change and names no directory.
    if (logReader.headerWhole && !platformChangeDirectory(logReader.identity.directory.c_str(), failure)) {
        failOnPlatform(logReader.identity.directory, failure);
    }
    checkIo(CheckSite::UndoDirectory);
    // Every block and entry checked against the library before anything
    // is written: a log that names anything but its texts is refused whole.
    UndoLibraryShape shape;
    if (logReader.headerWhole) shape = libraryShapeOf(logReader.identity, undoShapeSites);
    if (!indexUndoLog(logReader, &shape, logIndex)) {
        checkIo(logReader.failed ? CheckSite::UndoLogRead : CheckSite::UndoLogRefused);
    }
    UndoWalker walker{sink, logReader.identity.dataPath, {}};
    sink.runStarted();
    walkLoggedChanges(logReader, logIndex, shape, undoSites, walker);
    closeUndoLog(logReader);
    sink.runFinished();
    return walker.outcome;
}

std::string outcomeLine(std::string_view logName, const Outcome& outcome) {
    auto changes = [](long count) { return std::to_string(count) + (count == 1 ? " change" : " changes"); };
    return "desctidy: " + visibleName(logName) + ": " + changes(outcome.undone) + " undone, " +
           changes(outcome.leftAsChanged) +
           (outcome.leftAsChanged == 1 ? " left as it changed since\n" : " left as they changed since\n");
}

}  // namespace UndoRun
