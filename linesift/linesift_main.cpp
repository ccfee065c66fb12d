// linesift: shows every extended-description line of the library and blanks
// the ones the operator rejects.
#include <unistd.h>

#include <string_view>

#include "console.h"
#include "console_data_hooks.h"
#include "io_result.h"
#include "platform_write.h"
#include "program_options.h"
#include "version.h"
#include "review_run.h"

namespace {

constexpr ProgramDescription linesiftProgram{
    .name = "linesift",
    .version = programVersion,
    .help = "Usage: linesift [--undo-log=FILE] [--charset=NAME] [-h | --help]\n"
    "                [-V | --version]\n"
    "\n"
    "Shows every line of the extended descriptions in extended.dat, one at a\n"
    "time, and asks whether to keep it: N rejects the line, any other key keeps\n"
    "it. A rejected line becomes fifty spaces, written in place at once.\n"
    "Ctrl-\\ stops the review.\n"
    "\n"
    "The data path is line 1 of desctidy.cfg in the current directory (lines\n"
    "end with CR LF; the path keeps its trailing \"/\"). It needs a terminal.\n"
    "\n"
    "  --undo-log=FILE  log every rejection in FILE (a new file), so that\n"
    "                   desctidy can take them back\n"
    "  --charset=NAME   the terminal's charset: utf-8, cp437, latin1 or ascii\n"
    "                   (without it, the locale's; C and POSIX mean utf-8)\n"
    "  -h, --help       show this help\n"
    "  -V, --version    show the version\n"
    "\n"
    "Exit status: 0 done; the result code of a failed file operation (the\n"
    "report line on standard output, what failed on standard error); 255\n"
    "interrupted; 1 no terminal; 64 a wrong option. See linesift(1).\n",
    .offersUndoLog = true,
};

}  // namespace

int main(int argc, char** argv) {
    // Options first: --help, --version and a wrong option touch nothing.
    setFailureProgramName(linesiftProgram.name);
    UndoOptions undo;
    handleOptions(linesiftProgram, argc, argv, &undo);
    startConsole();
    installConsoleDataHooks();
    // Every answer comes from the keyboard: without a terminal nothing could
    // be asked, so nothing is opened, desctidy.cfg included.
    if (!consoleHasTerminal()) {
        constexpr std::string_view message = "linesift needs a terminal: it asks about each line at the keyboard\n";
        writeAll(STDERR_FILENO, message);
        endProgram(1);
    }
    // The line reaches column 59 of row 5, the question row 15: a smaller
    // window would ask what the operator cannot see.
    requireWindow(linesiftProgram.name, 59, 15);
    ReviewRun::run(undo.undoLog);
    endProgram(0);
}
