/*
 * Turns a command line into one action for the program to carry out, or ends the process itself
 * for help, version and wrong usage. handleOptions walks the arguments, looks names up in two
 * tables filtered by what the given program offers, collects the results in locals, and acts on
 * them only once the walk is through. operandsOf is a separate walk over the same arguments that
 * keeps what is not an option. The two must agree on which options take the next argument, or a
 * file name would turn up as an operand.
 */
#include "program_options.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "charsets.h"
#include "platform_write.h"
#include "process_end.h"
#include "text_display.h"

namespace {

enum class Option { None, Help, Version, Preview, Charset, UndoLog, Undo };

struct OptionName {
    std::string_view name;
    Option option;
};

// Names carry their dashes, since the lookup compares the argument up to any "=". Two names may
// share one option, as --preview and --dry-run do.
constexpr OptionName longOptions[] = {
    {"--help", Option::Help},
    {"--version", Option::Version},
    {"--preview", Option::Preview},
    {"--dry-run", Option::Preview},
    {"--charset", Option::Charset},  // =NAME or NAME in the next argument
    {"--undo-log", Option::UndoLog},
    {"--undo", Option::Undo},
};

// Names are bare letters, because a group is looked up one letter at a time.
constexpr OptionName shortOptions[] = {
    {"h", Option::Help},
    {"V", Option::Version},
    {"n", Option::Preview},
};

// An option switched off here is not found by find, so the user sees it reported as unknown.
bool offers(const ProgramDescription& program, Option option) {
    switch (option) {
        case Option::Preview: return program.offersPreview;
        case Option::UndoLog: return program.offersUndoLog;
        case Option::Undo: return program.offersUndo;
        default: return true;
    }
}

template <std::size_t N>
Option find(const OptionName (&table)[N], std::string_view name, const ProgramDescription& program) {
    for (const OptionName& entry : table) {
        if (entry.name == name && offers(program, entry.option)) return entry.option;
    }
    return Option::None;
}

// The options that name a file: FILE after "=" or as the next argument.
bool takesFile(Option option) { return option == Option::UndoLog || option == Option::Undo; }

// An option by its name alone, whichever program offers it.
Option named(std::string_view name) {
    for (const OptionName& entry : longOptions) {
        if (entry.name == name) return entry.option;
    }
    return Option::None;
}

}  // namespace

// Does not return: endProcess runs the registered end steps and exits, so callers go on as if the
// checked condition held.
void usageError(const ProgramDescription& program, const std::string& problem) {
    std::string name(program.name);
    writeAll(STDERR_FILENO, name + ": " + problem + "\nTry '" + name + " --help' for more information.\n");
    endProcess(usageErrorStatus);
}

// For "--undo-log run.log a -n -- -b" the result is a and -b. The views point into argv, which
// must outlive them.
std::vector<std::string_view> operandsOf(int argc, const char* const* argv) {
    std::vector<std::string_view> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Only the first "--" is dropped; a later one is an operand. The form with "=" matches no
        // name here and is skipped as a single argument.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (named(argument) == Option::Charset || takesFile(named(argument)))) {
            ++i;  // --charset NAME, --undo-log FILE: the name is the option's, not an operand
        } else if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
        }
    }
    return operands;
}

ProgramAction handleOptions(const ProgramDescription& program, int argc, const char* const* argv,
                            UndoOptions* undo) {
    bool help = false, version = false, preview = false;
    std::optional<Charset> charset;
    UndoOptions files;
    // Flags are or-ed in, so repeating one changes nothing; charset and file options pass through
    // without effect.
    auto take = [&](Option option) {
        help |= option == Option::Help;
        version |= option == Option::Version;
        preview |= option == Option::Preview;
    };
    // Every argument is looked at before anything is done, so a wrong option
    // anywhere refuses the whole command line.
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument.size() < 2 || argument[0] != '-') continue;
        std::string shown = visibleName(argument);
        if (argument[1] == '-') {
            // Without "=", equals is npos and substr(0, npos) yields the whole argument.
            std::size_t equals = argument.find('=');
            Option option = find(longOptions, argument.substr(0, equals), program);
            // A value on an option that takes none, such as --help=x, is refused as well.
            if (option == Option::None ||
                (equals != std::string_view::npos && option != Option::Charset && !takesFile(option))) {
                usageError(program, "unknown option '" + shown + "'");
            }
            if (option == Option::Charset) {
                if (equals == std::string_view::npos && i + 1 == argc) {
                    usageError(program, "option '--charset' needs a name (utf-8, cp437, latin1 or ascii)");
                }
                // The next argument is taken even if it starts with a dash: "--charset --help"
                // fails as an unknown charset.
                std::string_view name = equals != std::string_view::npos ? argument.substr(equals + 1) : argv[++i];
                charset = charsetNamed(name);
                if (!charset) {
                    usageError(program, "unknown charset '" + visibleName(name) +
                                            "' (utf-8, cp437, latin1 or ascii)");
                }
            }
            if (takesFile(option)) {
                std::string_view name = argument.substr(0, equals);
                std::string_view file;
                if (equals != std::string_view::npos) {
                    file = argument.substr(equals + 1);
                } else if (i + 1 < argc) {
                    file = argv[++i];
                }
                // Catches both "--undo=" and a missing next argument. If the option is repeated,
                // the last file wins.
                if (file.empty()) usageError(program, "option '" + std::string(name) + "' needs a file name");
                (option == Option::UndoLog ? files.undoLog : files.undo) = file;
            }
            take(option);
        } else {
            // Short options may be grouped: -nV is -n -V.
            for (char letter : argument.substr(1)) {
                Option option = find(shortOptions, std::string_view(&letter, 1), program);
                if (option == Option::None) {
                    usageError(program, "unknown option '-" + visibleName(std::string_view(&letter, 1)) +
                                            "'" + (argument.size() > 2 ? " in '" + shown + "'" : ""));
                }
                take(option);
            }
        }
    }
    if (charset) chooseCharset(*charset);
    // Help comes before version and before the conflict checks below, so --help with clashing
    // options still prints and exits with 0.
    if (help) {
        writeAll(STDOUT_FILENO, program.help);
        endProcess(0);
    }
    if (version) {
        writeAll(STDOUT_FILENO, std::string(program.name) + " " + std::string(program.version) + "\n");
        endProcess(0);
    }
    // A preview writes nothing, so it has nothing to log or take back; an
    // undo writes the log's before bytes and no log of its own.
    if (preview && !files.undoLog.empty()) usageError(program, "'--preview' writes nothing: it takes no '--undo-log'");
    if (preview && !files.undo.empty()) usageError(program, "'--preview' and '--undo' cannot go together");
    if (!files.undo.empty() && !files.undoLog.empty()) {
        usageError(program, "'--undo' takes a log back and writes none: give '--undo-log' to a run");
    }
    // Reached only when the options are consistent; a caller passing null gets just the action.
    if (undo != nullptr) *undo = files;
    if (preview) return ProgramAction::Preview;
    return files.undo.empty() ? ProgramAction::Run : ProgramAction::Undo;
}
