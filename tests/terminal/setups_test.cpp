// The programs where sysops run them beyond a plain terminal: as background
// jobs of a shell, with standard output a pipe whose reader has gone, and
// with a file open that blocks (a slow network file system).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;

// The number of desctidy's call that opens extended.dat in a run over the
// small library: the one a slow file system makes wait.
long extendedOpenCall() {
    ScratchDirectory work, traces;
    writeSmallLibrary(work.path, 0);
    FaultPlan plan;
    plan.tracePath = traces.file("trace");
    ProcessResult run = runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work.path, plan), work.path);
    EXPECT_EQ(run.exitStatus, 0) << run.standardOutput;
    for (const TracedCall& call : readTrace(plan.tracePath)) {
        if (call.call == "open" && call.name == "extended.dat") return call.number;
    }
    ADD_FAILURE() << "no open of extended.dat";
    return 0;
}

FaultPlan slowExtendedOpen(int milliseconds) {
    FaultPlan plan;
    plan.at = extendedOpenCall();
    plan.kind = "delay";
    plan.delayMilliseconds = milliseconds;
    return plan;
}

// The small library as a complete run leaves it.
LibrarySnapshot cleanedSmallLibrary() {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    ProcessResult run = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
    EXPECT_EQ(run.exitStatus, 0);
    return snapshotOf(work.path);
}

}  // namespace

TEST(BackgroundJob, DesctidyRunsUndrawnAndIsNeverStoppedByTheTerminal) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    HarnessOptions options;
    options.asBackgroundJob = true;
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start({DESCTIDY_PROGRAM}, work.path, options));
    ASSERT_TRUE(terminal.waitForExit(30s)) << (terminal.programStopped() ? "stopped by the terminal" : "hangs");
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_EQ(terminal.bytesReceived(), 0u) << "drew from the background: " << terminal.transcript();
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart())) << "took the terminal's modes";
    EXPECT_EQ(describeDifference(cleanedSmallLibrary(), snapshotOf(work.path)), "");
}

TEST(BackgroundJob, DesctidyBroughtToTheForegroundDrawsTheWholeScreen) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    HarnessOptions options;
    options.asBackgroundJob = true;
    TerminalHarness terminal;
    // The open of extended.dat waits, so that fg comes in the middle of the run.
    ASSERT_TRUE(terminal.start(withFaults(DESCTIDY_PROGRAM, work.path, slowExtendedOpen(1500)), work.path,
                               options));
    terminal.pumpFor(300ms);
    ASSERT_FALSE(terminal.exited());
    EXPECT_FALSE(terminal.programStopped());
    EXPECT_EQ(terminal.bytesReceived(), 0u);

    terminal.bringToForeground();
    ASSERT_TRUE(terminal.waitForExit(30s));
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_NE(terminal.transcript().find("\033[2J"), std::string::npos) << "the screen was not drawn whole";
    // The panel was drawn whole from the foreground on; the run ends on its banner.
    EXPECT_NE(terminal.transcript().find("EXTENDED.DAT"), std::string::npos) << "no panel drawn";
    EXPECT_TRUE(terminal.screenContains("DESCTIDY V1.0")) << terminal.dump();
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart()));
}

TEST(BackgroundJob, LinesiftWaitsForTheForegroundThenShowsItsScreen) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    HarnessOptions options;
    options.asBackgroundJob = true;
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start({LINESIFT_PROGRAM}, work.path, options));
    EXPECT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s)) << "not stopped to wait";
    EXPECT_EQ(terminal.bytesReceived(), 0u);
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart()));

    terminal.bringToForeground();
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.screenContains("[1] Do you want"); }, 10s))
        << terminal.dump();
    terminal.type("yyyyyyyy");
    ASSERT_TRUE(terminal.waitForExit(30s));
    EXPECT_EQ(terminal.exitStatus(), 0) << terminal.dump();
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart()));
}

// A stop that cannot be caught (SIGSTOP), as kill -STOP gives it: the shell
// takes the terminal back with its own modes. Continued in the foreground
// (fg), the program takes the terminal again and redraws the whole screen
// over what the shell printed; continued in the background (bg), it writes
// nothing and touches no mode until it is brought back.
TEST(StopAndContinue, LinesiftAfterSigstopInTheForegroundAndInTheBackground) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    HarnessOptions options;
    options.asForegroundJob = true;
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start({LINESIFT_PROGRAM}, work.path, options));
    auto asking = [&](const char* number) { return terminal.text(10, 15, 3) == number; };
    ASSERT_TRUE(terminal.pumpUntil([&] { return asking("[1]"); }, 10s)) << terminal.dump();
    termios raw = terminal.currentModes();
    EXPECT_FALSE(sameTerminalModes(raw, terminal.modesAtStart()));

    // Stopped, then fg: drawn whole again over the shell's lines.
    terminal.sendSignal(SIGSTOP);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s));
    terminal.showShellOutput("\r\n[1]+  Stopped                 linesift\r\n$ fg\r\n");
    ASSERT_TRUE(terminal.screenContains("Stopped"));
    terminal.bringToForeground();
    // Redrawn whole: the question's text and its cursor back where they were.
    ASSERT_TRUE(terminal.pumpUntil(
        [&] {
            return !terminal.screenContains("Stopped") && asking("[1]") && terminal.cursorColumn() == 52 &&
                   terminal.cursorRow() == 15;
        },
        10s))
        << "not redrawn:\n" << terminal.dump();
    EXPECT_EQ(terminal.text(10, 5, 12), "  first LINE");
    EXPECT_EQ(terminal.cursorColumn(), 52);
    EXPECT_EQ(terminal.cursorRow(), 15);
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), raw)) << "modes not taken again";
    terminal.type("y");
    ASSERT_TRUE(terminal.pumpUntil([&] { return asking("[2]"); }, 10s));

    // Stopped, then bg: nothing written, the shell's modes left alone; the
    // key read stops it again until fg.
    terminal.sendSignal(SIGSTOP);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s));
    std::size_t sentBefore = terminal.bytesReceived();
    terminal.continueInBackground();
    EXPECT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s))
        << "not waiting for the foreground";
    EXPECT_EQ(terminal.bytesReceived(), sentBefore) << "drew from the background";
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart())) << "set modes from the background";

    terminal.showShellOutput("\r\n[1]+  Stopped                 linesift\r\n$ fg\r\n");
    terminal.bringToForeground();
    ASSERT_TRUE(terminal.pumpUntil([&] { return !terminal.screenContains("Stopped") && asking("[2]"); }, 10s))
        << terminal.dump();
    terminal.type("yyyyyyy");  // lines 2 to 8
    ASSERT_TRUE(terminal.waitForExit(20s)) << terminal.dump();
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart())) << "modes not restored";
}

// desctidy stopped mid-run and continued in the background runs to its end
// there: no byte drawn after the continue, the shell's modes untouched, and
// never stopped by the terminal (SIGTTOU) on the way out.
TEST(StopAndContinue, DesctidyContinuedInTheBackgroundEndsUndrawn) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    HarnessOptions options;
    options.asForegroundJob = true;
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start(withFaults(DESCTIDY_PROGRAM, work.path, slowExtendedOpen(1500)), work.path,
                               options));
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.screenContains("EXTENDED.DAT"); }, 30s))
        << terminal.dump();
    terminal.sendSignal(SIGSTOP);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s));
    terminal.pumpFor(100ms);
    std::size_t sentBefore = terminal.bytesReceived();
    terminal.continueInBackground();
    ASSERT_TRUE(terminal.waitForExit(30s)) << (terminal.programStopped() ? "stopped by the terminal" : "hangs");
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_EQ(terminal.bytesReceived(), sentBefore)
        << "drew from the background: " << terminal.transcript().substr(sentBefore);
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart()));
    EXPECT_EQ(describeDifference(cleanedSmallLibrary(), snapshotOf(work.path)), "");
}

// Where nobody restored the modes while it was stopped (continued in the
// background by a plain kill -CONT), the program puts them back as found at
// its end, from the background, without being stopped for it.
TEST(StopAndContinue, ModesRestoredFromTheBackgroundWhenStillOurs) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    HarnessOptions options;
    options.asForegroundJob = true;
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start(withFaults(DESCTIDY_PROGRAM, work.path, slowExtendedOpen(1500)), work.path,
                               options));
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.screenContains("EXTENDED.DAT"); }, 30s));
    termios raw = terminal.currentModes();
    terminal.sendSignal(SIGSTOP);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.programStopped(); }, 10s));
    terminal.pumpFor(100ms);
    // The stand-in shell put its modes back: the program's are set again
    // behind its back, as if the shell had never touched them.
    ASSERT_EQ(::tcsetattr(terminal.masterFd(), TCSANOW, &raw), 0);
    terminal.continueInBackground();
    ASSERT_TRUE(terminal.waitForExit(30s)) << (terminal.programStopped() ? "stopped by the terminal" : "hangs");
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart())) << "left its modes behind";
}

TEST(ScreenUpToDate, BeforeAFileOpenThatBlocks) {
    // The stage-two label is drawn just before extended.dat is opened, within
    // a frame's time of the last description: the open must not hold it back.
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    TerminalHarness terminal;
    // Timed from the label's arrival to the end, so a slow start under load
    // does not matter: shown before the open, it comes the delay before the end.
    ASSERT_TRUE(terminal.start(withFaults(DESCTIDY_PROGRAM, work.path, slowExtendedOpen(4000)), work.path));
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.screenContains("EXTENDED.DAT"); }, 30s))
        << terminal.dump();
    auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(terminal.waitForExit(30s));
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_GT(std::chrono::steady_clock::now() - shown, 2s) << "the label waited for the open";
}

TEST(BrokenPipe, ReportLineStillExitsWithTheCode) {
    // desctidy.cfg is missing: the stop writes its line into a pipe whose
    // reader has gone. No terminal: the line is all the program writes.
    ScratchDirectory work;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        ::close(pipeEnds[0]);
        ::dup2(pipeEnds[1], 1);
        int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, 0);
        ::dup2(none, 2);
        if (::chdir(work.path.c_str()) != 0) ::_exit(126);
        ::signal(SIGPIPE, SIG_DFL);
        ::execl(DESCTIDY_PROGRAM, DESCTIDY_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
