// The one way a program ends, and the one list of what must be done however
// it ends: what a stop must leave behind outlives the run that set it up (the
// undo log marked finished, the terminal's modes given back).
//
// Each step is registered by the module that owns it, once it has something
// to undo, and runs at most once, in the order of `EndStep`, whether the
// process ends through `endProcess` or through a plain `exit` (a return from
// main, the command line's --help). A crash signal does not come here: the
// terminal's handler gives the modes back itself, and the log is left for
// the rerun that repairs it.
#pragma once

enum class EndStep {
    FinishUndoLog,     // the log's pending block dropped, the finished mark flushed
    GiveBackTerminal,  // the terminal's modes as they were found
};

// Makes `action(context)` the step's work at the end of the process
// (replacing an earlier one). `context` must live until the process ends or
// the step is cancelled: a run that registers its own object cancels the
// step before the object goes. Not for signal handlers.
void atProcessEnd(EndStep step, void (*action)(void* context), void* context = nullptr);

// Forgets the step's work: what it would undo is already undone.
void cancelAtProcessEnd(EndStep step);

// Runs every registered step, in order, then exits with `status`.
[[noreturn]] void endProcess(int status);
