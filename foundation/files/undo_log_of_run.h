// The undo log of a run (desctidy --undo-log=FILE, linesift --undo-log=FILE):
// FILE is a new log, or the unfinished log of a killed run of the same
// program over the same library, which is repaired first and then appended
// to. Either way every end of the process marks it finished.
#pragma once

#include <string_view>

#include "undo_log.h"
#include "undo_log_writer.h"
#include "undo_repair.h"

// The log FILE as checkUndoLogForRun found it, kept by the run for
// startUndoLogForRun.
struct ExistingUndoLog {
    UndoLogReader reader;
    UndoLogIndex index;
    bool found = false;
};

// Before anything else is opened: stops the program when FILE exists and
// is a finished log or another program's or damaged (80), or no undo log
// (11).
void checkUndoLogForRun(std::string_view fileName, ExistingUndoLog& existing);

// Once the configuration is read: an unfinished log of another library is
// refused (80), and so is one that names anything but the texts of this
// library; one of this library has every field it names checked under its
// record's lock, and each torn one written whole with its after bytes;
// then the log is opened to append to, or created. Stops the program on a
// failure.
RepairOutcome startUndoLogForRun(UndoLog& log, ExistingUndoLog& existing, std::string_view fileName,
                                 const UndoLogIdentity& identity);

// The identity of a run in the working directory with this data path.
UndoLogIdentity identityOfRun(std::string_view program, std::string_view dataPath);
