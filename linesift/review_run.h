// The whole work of linesift: every line of every record of extended.dat is
// shown on its own screen with a question; a rejected line becomes fifty
// spaces, written in place at once (the line's 51 bytes only).
#pragma once

#include <string_view>

namespace ReviewRun {

// Returns after the closing banner; a failed file operation ends the program
// through runtimeErrorStop instead, and the interrupt key through the console.
// With `undoLogName`, each rejection is logged there before it is written.
void run(std::string_view undoLogName = {});

}  // namespace ReviewRun
