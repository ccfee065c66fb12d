// The command line of both programs: --help and --version print and exit,
// a wrong option is refused with status 64, and none of them opens a file,
// writes one or touches the terminal; any other argument is ignored.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"
#include "version.h"

namespace {

using namespace std::chrono_literals;

// Puts the program path in front as argv[0], because runWithoutTerminal and the terminal harness
// take a whole argument vector. With no arguments the result holds the program alone, which is how
// the viewer's "no library given" case is run.
std::vector<std::string> withArguments(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// Takes the version from programVersion, so the expectations follow version.h without an edit
// here. The result includes the line end, because callers compare it with the whole of standard
// output.
std::string versionLine(const std::string& name) { return name + " " + std::string(programVersion) + "\n"; }

// Builds both lines of a refusal as one string, compared in full with standard error. For
// "linesift" and "unknown option '-n'" it gives "linesift: unknown option '-n'", then "Try
// 'linesift --help' for more information.", each with its line end.
std::string refusal(const std::string& name, const std::string& problem) {
    return name + ": " + problem + "\nTry '" + name + " --help' for more information.\n";
}

struct OptionCase {
    bool linesift;
    // Must hold at least one argument, since the test reads arguments[0] for its trace.
    std::vector<std::string> arguments;
    int exitStatus;
    // A text starting with "Usage: " is compared as a prefix; any other, the empty one included,
    // must equal the whole output.
    std::string standardOutput;  // for --help: what it begins with
    std::string standardError;
};

// The table also fixes how options combine. "--help" followed by "-x" still gives 64 and prints no
// help, so a later wrong option wins over an earlier valid one. In a cluster such as "-nx" the
// message names both the letter and the cluster, while "-nV" reaches the V. A line feed in an
// option is reported as "^J" (0x0A + 0x40 is 'J'), which keeps the message on its line.
std::vector<OptionCase> optionCases() {
    const std::string d = "desctidy", l = "linesift";
    return {
        {false, {"--help"}, 0, "Usage: desctidy ", ""},
        {false, {"-h"}, 0, "Usage: desctidy ", ""},
        {false, {"3", "--help", "--preview"}, 0, "Usage: desctidy ", ""},
        {false, {"--version"}, 0, versionLine(d), ""},
        {false, {"-V"}, 0, versionLine(d), ""},
        {false, {"-nV"}, 0, versionLine(d), ""},
        {false, {"--hlep"}, 64, "", refusal(d, "unknown option '--hlep'")},
        {false, {"--help", "-x"}, 64, "", refusal(d, "unknown option '-x'")},
        {false, {"-nx"}, 64, "", refusal(d, "unknown option '-x' in '-nx'")},
        {false, {"--preview=yes"}, 64, "", refusal(d, "unknown option '--preview=yes'")},
        {false, {"--\n"}, 64, "", refusal(d, "unknown option '--^J'")},
        {true, {"--help"}, 0, "Usage: linesift ", ""},
        {true, {"-h"}, 0, "Usage: linesift ", ""},
        {true, {"--version"}, 0, versionLine(l), ""},
        {true, {"-V"}, 0, versionLine(l), ""},
        {true, {"--preview"}, 64, "", refusal(l, "unknown option '--preview'")},
        {true, {"-n"}, 64, "", refusal(l, "unknown option '-n'")},
        {false, {"--charset=latin1", "--version"}, 0, versionLine(d), ""},
        {true, {"--charset", "cp437", "-V"}, 0, versionLine(l), ""},
        {true, {"--charset=koi8", "--version"}, 64, "",
         refusal(l, "unknown charset 'koi8' (utf-8, cp437, latin1 or ascii)")},
        {false, {"--charset"}, 64, "",
         refusal(d, "option '--charset' needs a name (utf-8, cp437, latin1 or ascii)")},
        {false, {"--version=1"}, 64, "", refusal(d, "unknown option '--version=1'")},
    };
}

TEST(Arguments, OptionsPrintOrRefuseAndTouchNothing) {
    for (const OptionCase& c : optionCases()) {
        std::string program = c.linesift ? LINESIFT_PROGRAM : DESCTIDY_PROGRAM;
        SCOPED_TRACE(program + " " + c.arguments[0]);
        // In a library (nothing may be written) and in a directory without
        // desctidy.cfg (nothing may be opened: no report line, same status).
        ScratchDirectory library, empty;
        writeSmallLibrary(library.path, 0);
        // Ageing comes after the writing and before modificationTimesOf, so that the recorded
        // times are the ones the files have when the programs start.
        ageFiles(library.path);
        LibrarySnapshot files = snapshotOf(library.path);
        // Kept beside the snapshot because a file rewritten with the same bytes would differ only
        // in its time.
        ModificationTimes times = modificationTimesOf(library.path);
        // Both directories share one set of expected values, so a result that depended on the
        // presence of a library would fail in one of them.
        for (const std::string& directory : {library.path, empty.path}) {
            ProcessResult result = runWithoutTerminal(withArguments(program, c.arguments), directory);
            EXPECT_EQ(result.exitStatus, c.exitStatus);
            if (c.standardOutput.starts_with("Usage: ")) {
                EXPECT_TRUE(result.standardOutput.starts_with(c.standardOutput)) << result.standardOutput;
                // The help of linesift has to mention desctidy.cfg too, as this check runs for
                // both programs.
                EXPECT_NE(result.standardOutput.find("desctidy.cfg"), std::string::npos);
            } else {
                EXPECT_EQ(result.standardOutput, c.standardOutput);
            }
            EXPECT_EQ(result.standardError, c.standardError);
        }
        // Compared once after both runs; an empty description means that no difference was found.
        EXPECT_EQ(describeDifference(files, snapshotOf(library.path)), "");
        EXPECT_EQ(modificationTimesOf(library.path), times);
    }
}

// Not options: a node number from an event scheduler, an empty argument, a
// lone "-" (an ordinary argument by convention), and whatever follows "--".
const std::vector<std::vector<std::string>> ordinaryArguments = {
    {"3"}, {""}, {"-"}, {"--", "--help"}, {"extra", "--", "-x"},
};

// Runs desctidy without arguments once for each library variant and takes that run's status,
// output and resulting files as the expected values, so no result is written out here.
TEST(Arguments, DesctidyIgnoresOrdinaryArguments) {
    for (int variant = 0; variant < smallLibraryCount; ++variant) {
        ScratchDirectory plain;
        writeSmallLibrary(plain.path, variant);
        ProcessResult expected = runWithoutTerminal({DESCTIDY_PROGRAM}, plain.path);
        for (const auto& arguments : ordinaryArguments) {
            SCOPED_TRACE("library " + std::to_string(variant) + ", " + arguments[0]);
            // A new copy for each run: in a shared directory, whatever one run did to the files
            // would become the input of the next.
            ScratchDirectory work;
            writeSmallLibrary(work.path, variant);
            ProcessResult result = runWithoutTerminal(withArguments(DESCTIDY_PROGRAM, arguments), work.path);
            EXPECT_EQ(result.exitStatus, expected.exitStatus);
            EXPECT_EQ(result.standardOutput, expected.standardOutput);
            EXPECT_EQ(result.standardError, expected.standardError);
            // Both sides are read after their runs, so this compares the two results, not a result
            // with the library as first written.
            EXPECT_EQ(describeDifference(snapshotOf(plain.path), snapshotOf(work.path)), "");
        }
    }
}

// The library viewer takes the same options through the same parser; its
// operands are the one or two libraries, and a wrong count is refused as a
// wrong option is.
TEST(Arguments, TheLibraryViewerTakesTheSameOptions) {
    const std::string v = "desctidy-dump";
    ScratchDirectory library;
    // Has to exist before the table below, whose arguments and messages contain its path.
    writeSmallLibrary(library.path, 0);
    struct ViewerCase {
        // May be empty here, unlike in OptionCase, so the trace below tests for that before it
        // reads the first element.
        std::vector<std::string> arguments;
        int exitStatus;
        std::string standardOutput;  // what it begins with
        std::string standardError;
    } cases[] = {
        {{"--help"}, 0, "Usage: desctidy-dump ", ""},
        {{library.path, "-h"}, 0, "Usage: desctidy-dump ", ""},
        {{"--version"}, 0, versionLine(v), ""},
        {{"-V", library.path}, 0, versionLine(v), ""},
        {{"--hlep", library.path}, 64, "", refusal(v, "unknown option '--hlep'")},
        {{"-n", library.path}, 64, "", refusal(v, "unknown option '-n'")},
        {{}, 64, "", refusal(v, "no library given")},
        {{library.path, library.path, library.path}, 64, "", refusal(v, "more than two libraries given")},
        {{"--", library.path}, 0, "\n", ""},
        {{"--charset", "ascii", library.path}, 0, "\n", ""},
        {{"--charset=ascii", library.path}, 0, "\n", ""},
        {{library.path, library.path}, 0, "\n", ""},
        {{library.path + "/nowhere"}, 1, "",
         "desctidy-dump: no readable desctidy.cfg in " + library.path + "/nowhere\n"},
    };
    for (const ViewerCase& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        // Started in "/", so the library has to be found through the operand and not through the
        // current directory.
        ProcessResult result = runWithoutTerminal(withArguments(DUMP_PROGRAM, c.arguments), "/");
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        // For a listing the expected text is just "\n", so only its first byte is checked.
        EXPECT_TRUE(result.standardOutput.starts_with(c.standardOutput)) << result.standardOutput;
        if (c.exitStatus != 0) {
            // Needed because every string starts with the empty one, so the prefix check above
            // would let output through on a failure.
            EXPECT_EQ(result.standardOutput, "");
        }
        EXPECT_EQ(result.standardError, c.standardError);
    }
}

// Status 1 instead of 64 shows that the arguments passed the parser and that the missing terminal
// ended the run. For "--" followed by "--help", an option still honoured after "--" would have
// given status 0 and the usage text.
TEST(Arguments, LinesiftWithoutATerminalStillRefuses) {
    for (const auto& arguments : ordinaryArguments) {
        SCOPED_TRACE(arguments[0]);
        ScratchDirectory work;
        writeSmallLibrary(work.path, 0);
        LibrarySnapshot before = snapshotOf(work.path);
        ProcessResult result = runWithoutTerminal(withArguments(LINESIFT_PROGRAM, arguments), work.path);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_NE(result.standardError.find("terminal"), std::string::npos);
        EXPECT_EQ(describeDifference(before, snapshotOf(work.path)), "");
    }
}

// In a terminal, --version and --help only print: the terminal receives
// their text and nothing else (no mode change, no clearing, no colours).
TEST(Arguments, OptionsLeaveTheTerminalAlone) {
    for (bool linesift : {false, true}) {
        for (const char* option : {"--version", "-h"}) {
            std::string program = linesift ? LINESIFT_PROGRAM : DESCTIDY_PROGRAM;
            SCOPED_TRACE(program + " " + option);
            ScratchDirectory work;
            writeSmallLibrary(work.path, 0);
            LibrarySnapshot before = snapshotOf(work.path);
            TerminalHarness terminal;
            ASSERT_TRUE(terminal.start({program, option}, work.path));
            // The exit comes first, so that the transcript and the modes read below are those of a
            // finished run.
            ASSERT_TRUE(terminal.waitForExit(30s));
            EXPECT_EQ(terminal.exitStatus(), 0);
            const std::string& received = terminal.transcript();
            // Terminal control sequences begin with ESC, so its absence rules out clearing,
            // colours and cursor movement together.
            EXPECT_EQ(received.find('\x1b'), std::string::npos) << received;
            // The second character tells the two options apart: '-' in "--version", 'h' in "-h".
            if (option[1] == '-') {
                std::string name = linesift ? "linesift" : "desctidy";
                // versionLine does not fit here, because the terminal's output processing turns
                // "\n" into "\r\n".
                EXPECT_EQ(received, name + " " + std::string(programVersion) + "\r\n");
            } else {
                EXPECT_TRUE(received.starts_with("Usage: ")) << received;
            }
            // Compares the modes left after the exit with those before the start, which covers
            // settings that leave no bytes in the transcript, such as echo and line editing in
            // c_lflag.
            termios now = terminal.currentModes(), atStart = terminal.modesAtStart();
            EXPECT_EQ(now.c_lflag, atStart.c_lflag);
            EXPECT_EQ(now.c_iflag, atStart.c_iflag);
            EXPECT_EQ(now.c_oflag, atStart.c_oflag);
            EXPECT_EQ(describeDifference(before, snapshotOf(work.path)), "");
        }
    }
}

}  // namespace
