// The command line of the three programs. Options are handled before anything
// else, so --help, --version and a wrong option open no file and leave the
// terminal alone. Arguments that do not begin with "-" are ignored (event
// schedulers may pass a node number); "--" ends the options, and a lone "-"
// is such an ordinary argument. Every program takes --charset=NAME (or
// --charset NAME): the terminal's charset (charsets.h) instead of the
// locale's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ProgramDescription {
    std::string_view name;      // "desctidy"
    std::string_view version;   // programVersion
    std::string_view help;      // the whole --help text
    bool offersPreview = false; // -n, --preview, --dry-run
    bool offersUndoLog = false; // --undo-log=FILE
    bool offersUndo = false;    // --undo=FILE
};

enum class ProgramAction { Run, Preview, Undo };

// The files named by --undo-log=FILE (also --undo-log FILE) and --undo=FILE;
// empty when not given.
struct UndoOptions {
    std::string_view undoLog;
    std::string_view undo;
};

// Prints the help or the version on standard output and exits with 0, or
// prints a one-line error and the usage hint on standard error and exits
// with 64; otherwise returns what to do, and the undo files in `undo`.
ProgramAction handleOptions(const ProgramDescription& program, int argc, const char* const* argv,
                            UndoOptions* undo = nullptr);

inline constexpr int usageErrorStatus = 64;

// The arguments that are not options, in order: those that do not begin with
// "-" (but the name after "--charset" or "--undo-log"), a lone "-", and
// everything after "--" (for desctidy-dump's libraries).
std::vector<std::string_view> operandsOf(int argc, const char* const* argv);

// Prints "name: problem" and the usage hint on standard error and exits
// with usageErrorStatus, as a wrong option does.
[[noreturn]] void usageError(const ProgramDescription& program, const std::string& problem);
