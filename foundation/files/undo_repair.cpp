/*
 * Decides what becomes of the log named for a run, and brings a killed run's library to a state
 * that can be appended to. checkUndoLogForRun must come first: it reads the log into existingLog,
 * which startUndoLogForRun then uses to create, restart, or repair and resume. Failures go through
 * ioResult and checkIo, which ends the process, so the code after a check runs only on success.
 */
#include "undo_repair.h"

#include <cstring>
#include <string>

#include "io_result.h"
#include "platform_files.h"
#include "record_file.h"
#include "record_layouts.h"

namespace {

// The log read by checkUndoLogForRun, kept for the start of the run.
UndoLogContents existingLog;
bool existingLogFound = false;

RecordFile repairFile;
// Sized for the larger of the two record types, since one buffer serves both kinds of file.
std::uint8_t repairRecord[sizeof(DirEntryRecord) > sizeof(ExtendedRecord) ? sizeof(DirEntryRecord)
                                                                           : sizeof(ExtendedRecord)];

// The name's ending alone decides, case included; every other file is taken to hold
// DirEntryRecord.
std::uint16_t recordSizeOf(std::string_view file) {
    return file.ends_with("extended.dat") ? sizeof(ExtendedRecord) : sizeof(DirEntryRecord);
}

// Does not return: ioResult is nonzero by the time checkIo looks at it, so callers need no return
// after it. The note has to come before the check.
void refuse(std::string_view fileName, std::string_view reason) {
    ioResult = undoLogExists;
    noteFailure(fileName, reason);
    checkIo(CheckSite::RunLogRefused);
}

}  // namespace

void checkUndoLogForRun(std::string_view fileName) {
    existingLogFound = false;
    readUndoLogIfAny(fileName, existingLog, existingLogFound);
    checkIo(CheckSite::RunLogRead);
    if (!existingLogFound) return;
    if (existingLog.finished) {
        refuse(fileName, "the undo log is finished, of a run that ended; give this run a new file "
                         "(--undo takes that one back)");
    }
}

// The directory comes from the platform, and a failure to get it stops the program, so no identity
// without one is compared or logged.
UndoLogIdentity identityOfRun(std::string_view program, std::string_view dataPath) {
    UndoLogIdentity identity;
    identity.program = program;
    identity.dataPath = dataPath;
    PlatformFailure failure;
    if (!platformWorkingDirectory(identity.directory, failure)) {
        ioResult = failure.code;
        noteFailure(".", std::strerror(failure.error));
    }
    checkIo(CheckSite::RunLogDirectory);
    return identity;
}

RepairOutcome repairFromUndoLog(const UndoLogContents& contents) {
    RepairOutcome outcome;
    std::string openFile;
    for (const UndoChange& change : contents.changes) {
        std::uint16_t recordSize = recordSizeOf(change.file);
        std::size_t fieldSize = change.after.size();
        // Consecutive changes of one file share one opening; a file that comes up again after
        // another is opened again.
        if (change.file != openFile) {
            if (!openFile.empty()) {
                repairFile.close();
                checkIo(CheckSite::RepairFileClose);
            }
            repairFile.open(change.file, recordSize);
            checkIo(CheckSite::RepairFileOpen);
            openFile = change.file;
        }
        // The log holds byte offsets in the file, while locking and reading go by record. With
        // records of 100 bytes, offset 213 would be byte 13 of record 2.
        auto recordNumber = static_cast<std::uint32_t>(change.offset / recordSize);
        auto inRecord = static_cast<std::size_t>(change.offset % recordSize);
        repairFile.seek(recordNumber);
        bool gone = repairFile.atEnd();
        // One check covers both the seek and the end test, as neither resets ioResult.
        checkIo(CheckSite::RepairFileAtEnd);
        if (gone || inRecord + fieldSize > recordSize) {
            ++outcome.leftAsChanged;  // the file was shortened since
            continue;
        }
        RecordBlock block(repairFile, recordNumber, repairRecord, 1);
        checkIo(CheckSite::RepairFileBlock);
        // The end test above ran before the block was taken, so the record can have gone in
        // between.
        if (block.count == 0) {
            ++outcome.leftAsChanged;  // shortened meanwhile
            continue;
        }
        switch (classifyField(change, repairRecord + inRecord)) {
            case FieldState::Done: ++outcome.done; break;
            case FieldState::NotYetWritten: ++outcome.notYetWritten; break;
            case FieldState::ChangedSince: ++outcome.leftAsChanged; break;
            case FieldState::Torn: {
                ChangedRange range = changedRange(change.before.data(), change.after.data(), fieldSize);
                std::memcpy(repairRecord + inRecord, change.after.data(), fieldSize);
                // Only the differing bytes are written; the rest of the field is the same before
                // and after. If just byte 1 differs, the range is [1, 2) and one byte goes out.
                block.writeBytes(0, inRecord + range.from, range.to - range.from);
                checkIo(CheckSite::RepairFileWrite);
                ++outcome.repaired;
                break;
            }
        }
        block.release();
        checkIo(CheckSite::RepairFileRelease);
    }
    if (!openFile.empty()) {
        repairFile.close();
        checkIo(CheckSite::RepairFileClose);
    }
    return outcome;
}

RepairOutcome startUndoLogForRun(UndoLog& log, std::string_view fileName, const UndoLogIdentity& identity) {
    RepairOutcome outcome;
    if (!existingLogFound) {
        createUndoLog(log, fileName, identity);
        checkIo(CheckSite::RunLogCreate);
    } else if (!existingLog.headerWhole) {
        // Its creation was cut short by a kill: nothing to repair, the
        // header is written anew.
        restartUndoLog(log, fileName, identity);
        checkIo(CheckSite::RunLogCreate);
    } else {
        const UndoLogIdentity& of = existingLog.identity;
        if (of.program != identity.program) {
            refuse(fileName, "the undo log is " + of.program + "'s; give this run a new file");
        }
        // Must precede the repair: the logged file names are composed from the data path, so in
        // another directory they could name other files.
        if (of.directory != identity.directory || of.dataPath != identity.dataPath) {
            refuse(fileName, "the undo log is of another library (" + of.directory + ", data path \"" +
                                 of.dataPath + "\"); give this run a new file");
        }
        // Repair comes before the log is opened for appending, so a stop during it leaves the log
        // unfinished and the next run can repair again.
        outcome = repairFromUndoLog(existingLog);
        resumeUndoLog(log, fileName, existingLog.wholeBytes);
        checkIo(CheckSite::RunLogResume);
        existingLog = UndoLogContents();
    }
    // Registered last, so that a refusal or a failed repair above does not mark the log finished.
    finishUndoLogAtExit(log);
    return outcome;
}
