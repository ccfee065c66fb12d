// desctidy: tidies every file description of the library in place, behind
// the progress screen; with --preview, shows what it would change instead.
#include "cleaning_run.h"
#include "console.h"
#include "console_data_hooks.h"
#include "io_result.h"
#include "preview_run.h"
#include "program_options.h"
#include "progress_screen.h"
#include "undo_run.h"
#include "platform_write.h"
#include "version.h"

#include <unistd.h>

namespace {

constexpr ProgramDescription desctidyProgram{
    .name = "desctidy",
    .version = programVersion,
    .help = "Usage: desctidy [-n | --preview | --dry-run] [--undo-log=FILE | --undo=FILE]\n"
    "                [--charset=NAME] [-h | --help] [-V | --version]\n"
    "\n"
    "Tidies every file description of the file library: strips the leading\n"
    "spaces, backspaces, line feeds, form feeds and carriage returns and applies\n"
    "the case rule, in every listing file named in fbases.dat and in every line\n"
    "of extended.dat. The files are rewritten in place: preview it first.\n"
    "\n"
    "Settings are read from desctidy.cfg in the current directory, whose lines\n"
    "end with CR LF: line 1 the data path put before every file name (with its\n"
    "trailing \"/\"), line 2 the case rule (1 title case, 2 sentence case,\n"
    "3 upper case, 4 lower-case vowels; anything else leaves the case alone).\n"
    "\n"
    "  -n, --preview, --dry-run  show every text that would change, before and\n"
    "                            after, and change nothing\n"
    "  --undo-log=FILE           log every change in FILE, a new file (or the log\n"
    "                            of a killed run, repaired first and continued)\n"
    "  --undo=FILE               take back the changes of the undo log FILE,\n"
    "                            newest first; a text changed since stays\n"
    "  --charset=NAME            the terminal's charset: utf-8, cp437, latin1\n"
    "                            or ascii (without it, the locale's; C and\n"
    "                            POSIX mean utf-8)\n"
    "  -h, --help                show this help\n"
    "  -V, --version             show the version\n"
    "\n"
    "Exit status: 0 done; the result code of a failed file operation (the\n"
    "report line on standard output, what failed on standard error); 255\n"
    "interrupted; 64 a wrong option. See desctidy(1).\n",
    .offersPreview = true,
    .offersUndoLog = true,
    .offersUndo = true,
};

}  // namespace

int main(int argc, char** argv) {
    // Options first: --help, --version and a wrong option touch nothing.
    setFailureProgramName(desctidyProgram.name);
    UndoOptions undo;
    ProgramAction action = handleOptions(desctidyProgram, argc, argv, &undo);
    if (action == ProgramAction::Preview) {
        // Standard output only: no panel, so no console.
        PreviewRun::run();
        endProgram(0);
    }
    // Before anything else, so the interrupt key is armed before any file
    // is opened.
    startConsole();
    installConsoleDataHooks();
    ProgressScreen screen;
    if (action == ProgramAction::Undo) {
        UndoRun::Outcome outcome = UndoRun::run(undo.undo, screen);
        // Below the banner once the console is closed, or alone under cron.
        closeConsole();
        std::string line = UndoRun::outcomeLine(undo.undo, outcome);
        writeAll(STDOUT_FILENO, line);
        endProgram(0);
    }
    CleaningRun::run(screen, undo.undoLog);
    endProgram(0);
}
