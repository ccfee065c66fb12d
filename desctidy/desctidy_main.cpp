// desctidy: tidies every file description of the library in place, behind
// the progress screen.
#include "cleaning_run.h"
#include "console.h"
#include "progress_screen.h"

int main() {
    // Before anything else, so the interrupt key is armed before any file
    // is opened.
    startConsole();
    ProgressScreen screen;
    CleaningRun::run(screen);
    endProgram(0);
}
