// What the programs leave on the terminal: the modes as they were found,
// after any stop, as the terminal itself reports them (DECRQM); and after a
// stop with lines below the screen, no row partly in the terminal's own
// colours and partly in the console's (a stripe on a light terminal).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;

constexpr int altSendsEscape = 1036;
constexpr int autowrap = 7;

std::size_t countOf(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Rows that are partly in the terminal's default colours and partly not;
// empty when there is none.
std::string rowsInStripes(const TerminalHarness& terminal) {
    std::string stripes;
    for (int row = 1; row <= 25; ++row) {
        int plain = 0;
        for (int column = 1; column <= 80; ++column) {
            ScreenCell cell = terminal.cell(column, row);
            plain += cell.background == -1 && cell.foreground == -1;
        }
        if (plain != 0 && plain != 80) stripes.append(" ").append(std::to_string(row));
    }
    return stripes;
}

}  // namespace

// A stop that the program cannot see (SIGSTOP) and one it can (SIGTSTP),
// each continued in the foreground: xterm's Alt setting (and, under cp437,
// the wrap) is the program's while it runs and as found once it has ended,
// set or not.
TEST(TerminalModes, AsFoundAfterEveryKindOfStop) {
    struct Case {
        const char* charset;
        bool altSendsEscapeFound;
    };
    for (const Case& c : {Case{"utf-8", false}, Case{"cp437", true}}) {
        SCOPED_TRACE(c.charset);
        ScratchDirectory work;
        writeSmallLibrary(work.path, 0);
        // Started in the background, where it leaves the terminal alone, so
        // the shell's setting comes first; then fg.
        HarnessOptions options;
        options.asBackgroundJob = true;
        TerminalHarness terminal;
        ASSERT_TRUE(terminal.start({LINESIFT_PROGRAM, std::string("--charset=") + c.charset}, work.path, options));
        ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s));
        if (c.altSendsEscapeFound) terminal.showShellOutput("\033[?1036h");
        EXPECT_EQ(terminal.requestMode(altSendsEscape), c.altSendsEscapeFound ? 1 : 2);
        terminal.bringToForeground();
        const int found = c.altSendsEscapeFound ? 1 : 2;
        bool cp437 = std::string(c.charset) == "cp437";
        auto asking = [&](const char* number) { return terminal.text(10, 15, 3) == number; };
        ASSERT_TRUE(terminal.pumpUntil([&] { return asking("[1]"); }, 10s)) << terminal.dump();
        EXPECT_EQ(terminal.requestMode(altSendsEscape), 1);
        EXPECT_EQ(terminal.requestMode(autowrap), cp437 ? 2 : 1);

        terminal.sendSignal(SIGSTOP);
        ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s));
        terminal.bringToForeground();
        // Taken again: the setting sent once more, the screen redrawn.
        ASSERT_TRUE(terminal.pumpUntil([&] { return countOf(terminal.transcript(), "\033[?1036h") == 2; }, 10s));
        terminal.type("y");
        ASSERT_TRUE(terminal.pumpUntil([&] { return asking("[2]"); }, 10s)) << terminal.dump();
        EXPECT_EQ(terminal.requestMode(altSendsEscape), 1);

        terminal.sendSignal(SIGTSTP);
        ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s));
        terminal.pumpFor(50ms);
        EXPECT_EQ(terminal.requestMode(altSendsEscape), found) << "not given back on the stop";
        EXPECT_EQ(terminal.requestMode(autowrap), 1);
        terminal.bringToForeground();
        ASSERT_TRUE(terminal.pumpUntil([&] { return countOf(terminal.transcript(), "\033[?1036h") == 3; }, 10s));
        terminal.type("yyyyyyy");  // lines 2 to 8
        ASSERT_TRUE(terminal.waitForExit(20s)) << terminal.dump();
        EXPECT_EQ(terminal.exitStatus(), 0);
        EXPECT_EQ(terminal.requestMode(altSendsEscape), found) << "the setting not as found";
        EXPECT_EQ(terminal.requestMode(autowrap), 1);
        EXPECT_EQ(countOf(terminal.transcript(), "\033[?1036s"), 1u) << "saved more than once";
        EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart()));
    }
}

// The stops that write below the screen, in a terminal whose own colours
// are not the console's: the run-time error's lines on standard error, and
// the row after "^C"; then the shell's prompt. Every row is wholly the
// terminal's or wholly the program's.
TEST(NoStripe, RowsBelowAStopAreWhollyTheTerminalsColours) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    Bytes extended = readFileBytes(work.file("extended.dat"));
    extended.resize(extended.size() - 100);  // the second record cut short: 100
    writeFileBytes(work.file("extended.dat"), extended);
    TerminalHarness failed;
    ASSERT_TRUE(failed.start({DESCTIDY_PROGRAM}, work.path));
    ASSERT_TRUE(failed.waitForExit(20s));
    ASSERT_EQ(failed.exitStatus(), 100) << failed.dump();
    ASSERT_TRUE(failed.screenContains("Runtime error 100")) << failed.dump();
    ASSERT_TRUE(failed.screenContains("PROCESSING EXTENDED")) << "the panel gone:\n" << failed.dump();
    failed.showShellOutput("$ ");
    EXPECT_EQ(rowsInStripes(failed), "") << failed.dump();

    ScratchDirectory again;
    writeSmallLibrary(again.path, 0);
    TerminalHarness interrupted;
    ASSERT_TRUE(interrupted.start({LINESIFT_PROGRAM}, again.path));
    ASSERT_TRUE(interrupted.pumpUntil([&] { return interrupted.screenContains("[1] Do you want"); }, 10s));
    interrupted.type("\x1C");
    ASSERT_TRUE(interrupted.waitForExit(20s));
    ASSERT_EQ(interrupted.exitStatus(), 255);
    interrupted.showShellOutput("$ ");
    EXPECT_EQ(rowsInStripes(interrupted), "") << interrupted.dump();
    EXPECT_TRUE(interrupted.screenContains("^C"));
}
