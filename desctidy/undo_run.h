// desctidy --undo=FILE: takes back every change an undo log holds, newest
// first, under the same record locks as a run: each field that still holds
// exactly its after bytes (or, after a kill, its after bytes up to a page
// boundary and its before bytes from it) gets its before bytes back; a
// field changed since (by the sysop, by the board) is left as it is.
#pragma once

#include <string>
#include <string_view>

#include "progress_sink.h"

namespace UndoRun {

struct Outcome {
    long undone = 0;
    long leftAsChanged = 0;
};

// Reports the changes to `sink` as a run reports its texts, each as the
// field now stands; a failed file operation ends the program through
// runtimeErrorStop.
Outcome run(std::string_view logName, ProgressSink& sink);

// The one line printed after an undo.
std::string outcomeLine(std::string_view logName, const Outcome& outcome);

}  // namespace UndoRun
