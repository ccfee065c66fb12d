// The programs on a terminal (linesift runs only there): a FIFO in a file's
// place stops them with 5 instead of keeping them waiting, and a signal
// during a file call that hangs stops them with 255, "^C" and the
// terminal's modes given back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(RefusedInTerminal, AFifoInLinesiftsFilesStopsItWith5) {
    struct Case {
        const char* fifo;
        std::vector<std::string> arguments;
    } cases[] = {
        {"desctidy.cfg", {}},
        {"extended.dat", {}},
        {"review.log", {"--undo-log=review.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        ScratchDirectory work, output;
        writeSmallLibrary(work.path, 0);
        fs::remove(work.file(c.fifo));
        ASSERT_EQ(::mkfifo(work.file(c.fifo).c_str(), 0644), 0);
        LibrarySnapshot files = snapshotOf(work.path);
        HarnessOptions options;
        options.standardOutputFile = output.file("stdout");
        TerminalHarness terminal;
        std::vector<std::string> argv = {LINESIFT_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ASSERT_TRUE(terminal.start(argv, work.path, options));
        ASSERT_TRUE(terminal.waitForExit(60s)) << terminal.dump();
        EXPECT_EQ(terminal.exitStatus(), 5);
        Bytes report = readFileBytes(options.standardOutputFile);
        EXPECT_EQ(reportLineOf(std::string(report.begin(), report.end())).code, 5);
        EXPECT_TRUE(terminal.screenContains(std::string(c.fifo) + ": not a regular file but a FIFO"))
            << terminal.dump();
        EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart()));
        EXPECT_EQ(describeDifference(files, snapshotOf(work.path)), "");
    }
}

// The open of extended.dat hangs (the fault library makes it wait until a
// signal comes); SIGTERM stops the program as the interrupt key would.
TEST(RefusedInTerminal, SigtermDuringAnOpenThatHangsGives255) {
    for (const char* program : {LINESIFT_PROGRAM, DESCTIDY_PROGRAM}) {
        SCOPED_TRACE(program);
        ScratchDirectory work, traces;
        writeSmallLibrary(work.path, 0);
        LibrarySnapshot files = snapshotOf(work.path);
        // The number of extended.dat's open among the file calls, the same
        // in every run: counted in a complete run.
        FaultPlan counting;
        counting.tracePath = traces.file("counting");
        {
            ScratchDirectory copy;
            restoreSnapshot(copy.path, files);
            TerminalHarness terminal;
            ASSERT_TRUE(terminal.start(withFaults(program, copy.path, counting), copy.path));
            if (std::string(program) == LINESIFT_PROGRAM) {
                terminal.pumpUntil([&] { return terminal.exited() || terminal.screenContains("[1] Do you want"); });
                terminal.type("nnnnnnnn");
            }
            ASSERT_TRUE(terminal.waitForExit(60s)) << terminal.dump();
        }
        FaultPlan plan;
        for (const TracedCall& call : readTrace(counting.tracePath)) {
            if (call.call == "open" && call.name == "extended.dat") {
                plan.at = call.number;
                break;
            }
        }
        ASSERT_GT(plan.at, 0);
        plan.kind = "block";
        plan.tracePath = traces.file("blocked");
        ScratchDirectory output;
        HarnessOptions options;
        options.standardOutputFile = output.file("stdout");
        TerminalHarness terminal;
        ASSERT_TRUE(terminal.start(withFaults(program, work.path, plan), work.path, options));
        bool waiting = terminal.pumpUntil(
            [&] {
                std::vector<TracedCall> sofar = readTrace(plan.tracePath);
                return !sofar.empty() && sofar.back().call == "block";
            },
            60s);
        ASSERT_TRUE(waiting) << terminal.dump();
        terminal.sendSignal(SIGTERM);
        ASSERT_TRUE(terminal.waitForExit(60s)) << terminal.dump();
        EXPECT_EQ(terminal.exitStatus(), 255);
        EXPECT_TRUE(terminal.screenContains("^C")) << terminal.dump();
        EXPECT_TRUE(readFileBytes(options.standardOutputFile).empty());
        EXPECT_TRUE(sameTerminalModes(terminal.currentModes(), terminal.modesAtStart()));
    }
}

}  // namespace
