// The whole work of desctidy: every description of every listing file named
// in fbases.dat, then every line of extended.dat, cleaned in place.
#pragma once

#include "progress_sink.h"

namespace CleaningRun {

// Returns after runFinished; a failed file operation ends the program
// through runtimeErrorStop instead.
void run(ProgressSink& sink);

}  // namespace CleaningRun
