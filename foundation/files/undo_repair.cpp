#include "undo_repair.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "io_failure.h"
#include "platform_files.h"

namespace {

// The log opened by checkUndoLogForRun, kept for the start of the run.
UndoLogReader existingLog;
UndoLogIndex existingIndex;
bool existingLogFound = false;

void refuse(std::string_view fileName, std::string_view reason) {
    failWith(fileName, undoLogExists, reason);
    checkIo(CheckSite::RunLogRefused);
}

// Stops the program when indexing failed: a read (RunLogRead) or a log
// refused for what it holds (RunLogRefused).
void checkIndexed(bool indexed, const UndoLogReader& reader) {
    if (indexed) return;
    checkIo(reader.failed ? CheckSite::RunLogRead : CheckSite::RunLogRefused);
}

struct RepairWalker {
    RepairOutcome outcome;

    void fileOpened(const UndoChange&, const LoggedField&) {}
    FieldWrite fieldFound(FieldState state) {
        switch (state) {
            case FieldState::Done: ++outcome.done; return FieldWrite::Nothing;
            case FieldState::NotYetWritten: ++outcome.notYetWritten; return FieldWrite::Nothing;
            case FieldState::ChangedSince: ++outcome.leftAsChanged; return FieldWrite::Nothing;
            case FieldState::Torn: ++outcome.repaired; return FieldWrite::After;
        }
        return FieldWrite::Nothing;
    }
    void fieldLeft(const UndoChange&, const LoggedField&, const std::uint8_t*) {}
    void fieldGone() { ++outcome.leftAsChanged; }
};

constexpr UndoWalkSites repairSites = {CheckSite::RunLogRead,       CheckSite::RepairFileOpen,
                                       CheckSite::RepairFileAtEnd,  CheckSite::RepairFileBlock,
                                       CheckSite::RepairFileWrite,  CheckSite::RepairFileRelease,
                                       CheckSite::RepairFileClose};

constexpr ShapeSites repairShapeSites = {CheckSite::RepairBasesOpen, CheckSite::RepairBasesAtEnd,
                                         CheckSite::RepairBasesRead, CheckSite::RepairBasesClose};

}  // namespace

void checkUndoLogForRun(std::string_view fileName) {
    existingLogFound = false;
    openUndoLog(fileName, existingLog, true, existingLogFound);
    checkIo(CheckSite::RunLogRead);
    if (!existingLogFound) return;
    checkIndexed(indexUndoLog(existingLog, nullptr, existingIndex), existingLog);
    if (existingIndex.finished) {
        refuse(fileName, "the undo log is finished, of a run that ended; give this run a new file "
                         "(--undo takes that one back)");
    }
}

UndoLogIdentity identityOfRun(std::string_view program, std::string_view dataPath) {
    UndoLogIdentity identity;
    identity.program = program;
    identity.dataPath = dataPath;
    PlatformFailure failure;
    if (!platformWorkingDirectory(identity.directory, failure)) {
        failOnPlatform(".", failure);
    }
    checkIo(CheckSite::RunLogDirectory);
    return identity;
}

UndoLibraryShape libraryShapeOf(const UndoLogIdentity& identity, const ShapeSites& sites) {
    std::string_view dataPath = identity.dataPath;
    UndoLibraryShape shape;
    shape.extendedFile = concat(dataPath, "extended.dat").text();
    // linesift reviews extended.dat alone.
    if (identity.program != "desctidy") return shape;
    RecordFile bases;
    bases.open(concat(dataPath, "fbases.dat").text(), sizeof(FileBaseRecord), RecordAccess::ReadOnly);
    checkIo(sites.open);
    FileBaseRecord record;
    for (;;) {
        bool atEnd = bases.atEnd();
        checkIo(sites.atEnd);
        if (atEnd) break;
        bool read = bases.read(&record);
        checkIo(sites.read);
        if (!read) break;
        // Composed as the run composes the name it opens.
        shape.listingFiles.emplace_back(concat(dataPath, listingFileName(record).text()).text());
    }
    bases.close();
    checkIo(sites.close);
    std::sort(shape.listingFiles.begin(), shape.listingFiles.end());
    return shape;
}

RepairOutcome repairFromUndoLog(UndoLogReader& reader, const UndoLogIndex& index, const UndoLibraryShape& shape) {
    RepairWalker walker;
    walkLoggedChanges(reader, index, shape, repairSites, walker);
    return walker.outcome;
}

RepairOutcome startUndoLogForRun(UndoLog& log, std::string_view fileName, const UndoLogIdentity& identity) {
    RepairOutcome outcome;
    if (!existingLogFound) {
        createUndoLog(log, fileName, identity);
        checkIo(CheckSite::RunLogCreate);
    } else if (!existingLog.headerWhole) {
        // Its creation was cut short by a kill: nothing to repair, the
        // header is written anew.
        closeUndoLog(existingLog);
        restartUndoLog(log, fileName, identity);
        checkIo(CheckSite::RunLogCreate);
    } else {
        const UndoLogIdentity& of = existingLog.identity;
        if (of.program != identity.program) {
            refuse(fileName, "the undo log is " + of.program + "'s; give this run a new file");
        }
        if (of.directory != identity.directory || of.dataPath != identity.dataPath) {
            refuse(fileName, "the undo log is of another library (" + of.directory + ", data path \"" +
                                 of.dataPath + "\"); give this run a new file");
        }
        // Every entry checked against this library before any is used.
        UndoLibraryShape shape = libraryShapeOf(identity, repairShapeSites);
        checkIndexed(indexUndoLog(existingLog, &shape, existingIndex), existingLog);
        outcome = repairFromUndoLog(existingLog, existingIndex, shape);
        closeUndoLog(existingLog);
        resumeUndoLog(log, fileName, existingIndex.wholeBytes);
        checkIo(CheckSite::RunLogResume);
        // The files of the run before, repaired or not, are flushed with
        // this run's before the log is marked finished.
        for (const std::string& file : existingIndex.files) noteFileToSync(log.syncer, file);
        existingIndex = UndoLogIndex();
    }
    finishUndoLogAtExit(log);
    return outcome;
}
