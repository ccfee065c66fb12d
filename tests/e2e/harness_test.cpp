// The test support itself: the harness must show what a program writes,
// with colours, and report how it ended.
#include <gtest/gtest.h>

#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

TEST(TerminalHarness, ShowsTextColoursAndExitStatus) {
    ScratchDirectory scratch;
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start({"/bin/sh", "-c", "printf '\\033[3;5H\\033[5;94;41mHi\\342\\226\\210'; exit 7"},
                               scratch.path));
    ASSERT_TRUE(terminal.waitForExit());
    EXPECT_EQ(terminal.exitStatus(), 7);
    EXPECT_EQ(terminal.text(5, 3, 3), "Hi\xE2\x96\x88");
    ScreenCell cell = terminal.cell(5, 3);
    EXPECT_EQ(cell.foreground, 9);  // light blue in PC numbering
    EXPECT_EQ(cell.background, 4);  // red
    EXPECT_TRUE(cell.blink);
    EXPECT_EQ(terminal.cell(1, 1).foreground, -1);
    EXPECT_EQ(terminal.cursorColumn(), 8);
    EXPECT_EQ(terminal.cursorRow(), 3);
}

TEST(Processes, RunWithoutTerminalHasNoControllingTerminal) {
    ScratchDirectory scratch;
    ProcessResult result = runWithoutTerminal(
        {"/bin/sh", "-c", "if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi; echo err >&2; exit 3"},
        scratch.path);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardOutput, "none\n");
    EXPECT_EQ(result.standardError, "err\n");
}
