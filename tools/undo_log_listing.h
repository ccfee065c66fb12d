// desctidy-dump --undo-log=FILE: every change of an undo log, by file, each
// with its record and field and the text before and after, as the preview
// shows them.
#pragma once

#include <string_view>

// Prints the listing on standard output; returns the exit status (1 when
// the log cannot be read, with the reason on standard error).
int listUndoLog(std::string_view fileName);
