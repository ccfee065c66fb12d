// desctidy --preview: the whole cleaning over the library with every file
// opened for reading only. Nothing is written and no panel is drawn; each
// text that a run would change is printed on standard output, where it is
// and before and after, then one summary line.
#pragma once

namespace PreviewRun {

// Returns after the summary line; a failed file operation ends the program
// through runtimeErrorStop, as a run does.
void run();

}  // namespace PreviewRun
