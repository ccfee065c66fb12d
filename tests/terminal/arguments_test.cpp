// Neither program takes options: whatever arguments they are given, they do
// exactly what they do without any, with and without a terminal.
#include <gtest/gtest.h>

#include <chrono>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;

const std::vector<std::vector<std::string>> argumentLists = {
    {"--help"}, {"-h", "-v", "--version"}, {"/nonexistent/desctidy.cfg"}, {"", "extra", "-"}, {"3"},
};

std::vector<std::string> withArguments(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

TEST(Arguments, DesctidyIgnoresThemWithoutATerminal) {
    for (int variant = 0; variant < smallLibraryCount; ++variant) {
        ScratchDirectory plain;
        writeSmallLibrary(plain.path, variant);
        ProcessResult expected = runWithoutTerminal({DESCTIDY_PROGRAM}, plain.path);
        for (const auto& arguments : argumentLists) {
            SCOPED_TRACE("library " + std::to_string(variant) + ", " + arguments[0]);
            ScratchDirectory work;
            writeSmallLibrary(work.path, variant);
            ProcessResult result = runWithoutTerminal(withArguments(DESCTIDY_PROGRAM, arguments), work.path);
            EXPECT_EQ(result.exitStatus, expected.exitStatus);
            EXPECT_EQ(result.standardOutput, expected.standardOutput);
            EXPECT_EQ(result.standardError, "");
            EXPECT_EQ(describeDifference(snapshotOf(plain.path), snapshotOf(work.path)), "");
        }
    }
}

// The screen a run leaves and the files, for one command line.
struct TerminalOutcome {
    int exitStatus = -1;
    std::string screen;
    LibrarySnapshot files;
};

TerminalOutcome runInTerminal(const std::vector<std::string>& argv, bool answers) {
    TerminalOutcome outcome;
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    TerminalHarness terminal;
    if (!terminal.start(argv, work.path)) return outcome;
    if (answers) {
        terminal.pumpUntil([&] { return terminal.exited() || terminal.screenContains("[1] Do you want"); });
        terminal.type("nynyynny");
    }
    if (!terminal.waitForExit(30s)) return outcome;
    outcome.exitStatus = terminal.exitStatus();
    outcome.screen = terminal.dump();
    outcome.files = snapshotOf(work.path);
    return outcome;
}

TEST(Arguments, BothProgramsIgnoreThemInATerminal) {
    for (bool linesift : {false, true}) {
        std::string program = linesift ? LINESIFT_PROGRAM : DESCTIDY_PROGRAM;
        TerminalOutcome expected = runInTerminal({program}, linesift);
        ASSERT_EQ(expected.exitStatus, 0) << expected.screen;
        for (const auto& arguments : argumentLists) {
            SCOPED_TRACE(program + " " + arguments[0]);
            TerminalOutcome outcome = runInTerminal(withArguments(program, arguments), linesift);
            EXPECT_EQ(outcome.exitStatus, 0);
            EXPECT_EQ(outcome.screen, expected.screen);
            EXPECT_EQ(describeDifference(expected.files, outcome.files), "");
        }
    }
}

TEST(Arguments, LinesiftWithoutATerminalStillRefuses) {
    for (const auto& arguments : argumentLists) {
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

}  // namespace
