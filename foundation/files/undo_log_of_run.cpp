#include "undo_log_of_run.h"

#include <string>

#include "io_failure.h"
#include "platform_files.h"

namespace {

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

constexpr ShapeSites repairShapeSites = {CheckSite::RepairBasesOpen, CheckSite::RepairBasesAtEnd,
                                         CheckSite::RepairBasesRead, CheckSite::RepairBasesClose};

}  // namespace

void checkUndoLogForRun(std::string_view fileName, ExistingUndoLog& existing) {
    existing.found = false;
    openUndoLog(fileName, existing.reader, true, existing.found);
    checkIo(CheckSite::RunLogRead);
    if (!existing.found) return;
    checkIndexed(indexUndoLog(existing.reader, nullptr, existing.index), existing.reader);
    if (existing.index.finished) {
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

RepairOutcome startUndoLogForRun(UndoLog& log, ExistingUndoLog& existing, std::string_view fileName,
                                 const UndoLogIdentity& identity) {
    RepairOutcome outcome;
    if (!existing.found) {
        createUndoLog(log, fileName, identity);
        checkIo(CheckSite::RunLogCreate);
    } else if (!existing.reader.headerWhole) {
        // Its creation was cut short by a kill: nothing to repair, the
        // header is written anew.
        closeUndoLog(existing.reader);
        restartUndoLog(log, fileName, identity);
        checkIo(CheckSite::RunLogCreate);
    } else {
        const UndoLogIdentity& of = existing.reader.identity;
        if (of.program != identity.program) {
            refuse(fileName, "the undo log is " + of.program + "'s; give this run a new file");
        }
        if (of.directory != identity.directory || of.dataPath != identity.dataPath) {
            refuse(fileName, "the undo log is of another library (" + of.directory + ", data path \"" +
                                 of.dataPath + "\"); give this run a new file");
        }
        // Every entry checked against this library before any is used.
        UndoLibraryShape shape = libraryShapeOf(identity, repairShapeSites);
        checkIndexed(indexUndoLog(existing.reader, &shape, existing.index), existing.reader);
        outcome = repairFromUndoLog(existing.reader, existing.index, shape);
        closeUndoLog(existing.reader);
        resumeUndoLog(log, fileName, existing.index.wholeBytes);
        checkIo(CheckSite::RunLogResume);
        // The files of the run before, repaired or not, are flushed with
        // this run's before the log is marked finished.
        for (const std::string& file : existing.index.files) noteFileToSync(log.syncer, file);
        existing.index = UndoLogIndex();
    }
    finishUndoLogAtExit(log);
    return outcome;
}
