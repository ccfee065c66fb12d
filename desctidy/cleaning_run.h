// The whole work of desctidy: every description of every listing file named
// in fbases.dat, then every line of extended.dat, cleaned in place.
#pragma once

#include <string_view>

#include "progress_sink.h"

namespace CleaningRun {

// Returns after runFinished; a failed file operation ends the program
// through runtimeErrorStop instead. With `undoLogName`, every change is
// logged there first (a new file, or the unfinished log of a killed run,
// which is repaired first).
void run(ProgressSink& sink, std::string_view undoLogName = {});

}  // namespace CleaningRun
