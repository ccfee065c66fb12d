// The whole work of linesift: every line of every record of extended.dat is
// shown on its own screen with a question; a rejected line becomes fifty
// spaces and its record is written back in place at once.
#pragma once

namespace ReviewRun {

// Returns after the closing banner; a failed file operation ends the program
// through runtimeErrorStop instead, and the interrupt key through the console.
void run();

}  // namespace ReviewRun
