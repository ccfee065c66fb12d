// Both programs in a terminal under injected file faults and stops: the exit
// status and report line carry the code, the files are as far as the run
// wrote them, and the terminal's modes are given back as they were found.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;

enum class Program { Desctidy, Linesift };

const char* programName(Program program) { return program == Program::Desctidy ? "desctidy" : "linesift"; }

// The answers typed to linesift, one key per line of the two records of each
// small library: lines 1 and 3 of the first record rejected, 2 and 3 of the
// second.
constexpr const char* answers = "nynyynny";

struct TerminalRun {
    int exitStatus = -1;
    int termSignal = 0;
    std::string standardOutput;
    bool modesRestored = false;
    std::string screen;
};

// One run in the terminal harness; linesift gets its answers once it asks
// its first question (typed ahead, each prompt takes the next).
TerminalRun runInTerminal(Program program, const std::string& library, const FaultPlan& plan,
                          const std::vector<std::string>& arguments = {}) {
    TerminalRun run;
    ScratchDirectory output;
    HarnessOptions options;
    options.standardOutputFile = output.file("stdout");
    TerminalHarness terminal;
    std::string path = program == Program::Desctidy ? DESCTIDY_PROGRAM : LINESIFT_PROGRAM;
    std::vector<std::string> argv = withFaults(path, library, plan);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!terminal.start(argv, library, options)) return run;
    if (program == Program::Linesift) {
        terminal.pumpUntil([&] { return terminal.exited() || terminal.screenContains("[1] Do you want"); });
        if (!terminal.exited()) terminal.type(answers);
    }
    if (!terminal.waitForExit(30s)) return run;
    run.exitStatus = terminal.exitStatus();
    run.termSignal = terminal.termSignal();
    Bytes standardOutput = readFileBytes(options.standardOutputFile);
    run.standardOutput.assign(standardOutput.begin(), standardOutput.end());
    run.modesRestored = sameTerminalModes(terminal.currentModes(), terminal.modesAtStart());
    run.screen = terminal.dump();
    return run;
}

using CompleteRun = TracedRun<TerminalRun>;

CompleteRun completeRun(Program program, int variant) {
    return tracedSmallRun(variant, [program](const std::string& work, const FaultPlan& plan) {
        return runInTerminal(program, work, plan);
    });
}

class FaultInTerminal : public testing::TestWithParam<std::tuple<Program, int, const char*>> {};

TEST_P(FaultInTerminal, StopsWithTheCodeLeavesTheFilesAndGivesTheTerminalBack) {
    auto [program, variant, kindName] = GetParam();
    std::string kind = kindName;
    CompleteRun complete = completeRun(program, variant);
    ASSERT_FALSE(complete.trace.empty());
    ASSERT_EQ(complete.result.exitStatus, smallLibraryStatus[variant]) << complete.result.screen;
    ASSERT_TRUE(complete.result.modesRestored);
    ASSERT_NE(complete.completed, complete.original);
    EXPECT_EQ(checkLockPairing(complete.trace), "");

    Program which = program;  // a structured binding is not captured by clang 14
    FaultTally tally = faultAtEveryCall(
        complete, programName(program), variant, kind,
        [which](const std::string& work, const FaultPlan& plan) { return runInTerminal(which, work, plan); },
        [](const TerminalRun& run, const FaultExpectation&, std::size_t, std::string problem) {
            if (problem.empty() && !run.modesRestored) problem = "the terminal's modes were not restored";
            if (!problem.empty()) problem += "\n" + run.screen;
            return problem;
        });
    std::printf("[ faults   ] %s in a terminal, library %d, %s: %d injected, %d passed\n",
                programName(program), variant, kind.c_str(), tally.injected, tally.passed);
    RecordProperty("injected", tally.injected);
    RecordProperty("passed", tally.passed);
}

// What the trace of a complete linesift run shows: a rejection writes the
// 51 bytes of its line (its length byte and its 50 characters) and nothing
// else of the record, in place, under the lock of its record taken before
// the record's read; one write for each line that the answers rejected.
TEST(LinesiftTrace, ARejectionWritesItsLineAloneUnderTheRecordsLock) {
    constexpr long long lineSize = 51, recordSize = 4 * lineSize;
    for (int variant = 0; variant < smallLibraryCount; ++variant) {
        SCOPED_TRACE("library " + std::to_string(variant));
        CompleteRun run = completeRun(Program::Linesift, variant);
        ASSERT_EQ(run.result.exitStatus, smallLibraryStatus[variant]) << run.result.screen;
        std::string extended = variant == 1 ? "lib/extended.dat" : "extended.dat";
        const Bytes& before = run.original.at(extended);
        const Bytes& after = run.completed.at(extended);
        int changedLines = 0;
        for (std::size_t at = 0; at + lineSize <= before.size(); at += lineSize) {
            changedLines += !std::equal(before.begin() + static_cast<long>(at),
                                        before.begin() + static_cast<long>(at + lineSize),
                                        after.begin() + static_cast<long>(at));
        }
        int writes = 0;
        long long lockedFrom = -1, lockedTo = -1;
        bool readUnderLock = false;
        for (const TracedCall& call : run.trace) {
            if (call.call == "lock") {
                lockedFrom = call.offset;
                lockedTo = call.offset + call.count;
                readUnderLock = false;
            } else if (call.call == "unlock") {
                lockedFrom = lockedTo = -1;
            } else if (call.call == "read" && lockedFrom >= 0) {
                readUnderLock = true;
            } else if (call.call == "write") {
                ++writes;
                EXPECT_EQ(call.name, extended);
                EXPECT_EQ(call.count, lineSize) << "a write at " << call.offset;
                EXPECT_EQ(call.offset % lineSize, 0) << "a write that is not one line";
                EXPECT_TRUE(readUnderLock && lockedFrom == call.offset / recordSize * recordSize &&
                            lockedTo == lockedFrom + recordSize)
                    << "a write at " << call.offset << " outside the lock of its record";
            }
        }
        EXPECT_EQ(checkLockPairing(run.trace), "");
        EXPECT_GT(changedLines, 0);
        EXPECT_EQ(writes, changedLines);
    }
}

// An I/O error at every call of linesift on its undo log stops it with the
// code of the failing operation (a flush is a write's) at the place the
// table gives the log's check: its creation, a rejection's change, its
// finish.
TEST(LinesiftLogFaults, AnErrorAtEveryCallOfItsLogStopsAtItsPlace) {
    ScratchDirectory traces;
    const std::vector<std::string> arguments = {"--undo-log=undo.log"};
    TracedRun<TerminalRun> complete = tracedSmallRun(0, [&](const std::string& work, const FaultPlan& plan) {
        return runInTerminal(Program::Linesift, work, plan, arguments);
    });
    ASSERT_EQ(complete.result.exitStatus, 0) << complete.result.screen;
    std::set<std::string> reached;
    for (std::size_t index = 0; index < complete.trace.size(); ++index) {
        const TracedCall& call = complete.trace[index];
        if (call.name != "undo.log" && call.name != ".") continue;
        std::string label = placeLabel("linesift", complete.trace, index);
        if (label.empty()) continue;
        ScratchDirectory work;
        writeSmallLibrary(work.path, 0);
        FaultPlan plan;
        plan.at = call.number;
        plan.kind = "EIO";
        TerminalRun run = runInTerminal(Program::Linesift, work.path, plan, arguments);
        TracedCall flush;
        flush.call = "sync";
        int code = expectedCodeFor("EIO", call.name == "." ? flush : call);
        std::string where = "EIO at call " + std::to_string(call.number) + " (" + call.call + " " + call.name +
                            ", " + label + ")";
        EXPECT_EQ(run.exitStatus, code) << where << "\n" << run.screen;
        EXPECT_EQ(checkErrorReport(run.standardOutput, code), "") << where;
        std::string shown = run.standardOutput.size() >= 30 ? run.standardOutput.substr(21, 9) : "";
        EXPECT_EQ(shown, documentedPlaceOf("linesift", label)) << where;
        EXPECT_TRUE(run.modesRestored) << where;
        reached.insert(shown);
    }
    for (const char* place : {"0009:0093", "0003:0071", "0003:0072"}) {
        EXPECT_TRUE(reached.contains(place)) << place << " is never reached";
    }
}

// linesift meets every kind of fault here only. desctidy's files and codes
// under every kind are checked without a terminal (e2e/fault_injection_test);
// here an I/O error and a write cut short at every call show the screen and
// the terminal's modes through its stops.
const char* const desctidyKindsInTerminal[] = {"EIO", "short"};

INSTANTIATE_TEST_SUITE_P(
    Desctidy, FaultInTerminal,
    testing::Combine(testing::Values(Program::Desctidy), testing::Range(0, smallLibraryCount),
                     testing::ValuesIn(desctidyKindsInTerminal)),
    [](const testing::TestParamInfo<FaultInTerminal::ParamType>& instance) {
        return std::string(programName(std::get<0>(instance.param))) + "_library" +
               std::to_string(std::get<1>(instance.param)) + "_" + std::get<2>(instance.param);
    });

INSTANTIATE_TEST_SUITE_P(
    Linesift, FaultInTerminal,
    testing::Combine(testing::Values(Program::Linesift), testing::Range(0, smallLibraryCount),
                     testing::ValuesIn(faultKinds)),
    [](const testing::TestParamInfo<FaultInTerminal::ParamType>& instance) {
        return std::string(programName(std::get<0>(instance.param))) + "_library" +
               std::to_string(std::get<1>(instance.param)) + "_" + std::get<2>(instance.param);
    });

// desctidy stopped in a terminal at random moments of a large run, by the
// interrupt key or a signal: status 255, "^C" on the screen, no report, the
// terminal's modes back, no record torn, and a second run completes the job.
class InterruptInTerminal : public testing::TestWithParam<int> {};

TEST_P(InterruptInTerminal, StopsWithStatus255AndASecondRunCompletes) {
    int signal = GetParam();  // 0: the interrupt key Ctrl-\ typed
    ScratchDirectory pristine;
    writeLargeLibrary(pristine.path, 4, 1500, 1500, static_cast<unsigned>(signal + 20));
    LibrarySnapshot original = snapshotOf(pristine.path);
    LibrarySnapshot completed;
    {
        ScratchDirectory work;
        restoreSnapshot(work.path, original);
        ASSERT_EQ(runWithoutTerminal({DESCTIDY_PROGRAM}, work.path).exitStatus, 0);
        completed = snapshotOf(work.path);
    }
    long totalRecords = recordsDone(completed, original, completed);
    // How long the run takes in the terminal once its panel is up.
    auto panelShown = [](TerminalHarness& terminal) {
        return terminal.pumpUntil([&] { return terminal.screenContains("DESCRIPTIONS :"); });
    };
    std::chrono::milliseconds duration{0};
    {
        ScratchDirectory work;
        restoreSnapshot(work.path, original);
        TerminalHarness terminal;
        ASSERT_TRUE(terminal.start({DESCTIDY_PROGRAM}, work.path));
        ASSERT_TRUE(panelShown(terminal));
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(terminal.waitForExit(30s));
        duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
    std::mt19937 random(static_cast<unsigned>(signal + 1));
    std::uniform_int_distribution<long> moment(0, duration.count() * 8 / 10);
    int stops = 5, passed = 0, midRun = 0;
    for (int i = 0; i < stops; ++i) {
        ScratchDirectory work, output;
        restoreSnapshot(work.path, original);
        HarnessOptions options;
        options.standardOutputFile = output.file("stdout");
        TerminalHarness terminal;
        ASSERT_TRUE(terminal.start({DESCTIDY_PROGRAM}, work.path, options));
        // Under way once the panel is up; then a random moment of the run.
        ASSERT_TRUE(panelShown(terminal)) << terminal.dump();
        terminal.pumpFor(std::chrono::milliseconds(moment(random)));
        if (signal == 0) {
            terminal.type("\x1c");
        } else {
            terminal.sendSignal(signal);
        }
        ASSERT_TRUE(terminal.waitForExit(30s)) << terminal.dump();
        LibrarySnapshot files = snapshotOf(work.path);
        long done = recordsDone(files, original, completed);
        if (done > 0 && done < totalRecords) ++midRun;

        std::string problem;
        if (terminal.exitStatus() == 0 && files == completed) {
            // The run was faster this time and had ended: nothing to stop.
        } else if (terminal.exitStatus() != 255) {
            problem = "exit status " + std::to_string(terminal.exitStatus());
        } else if (!terminal.screenContains("^C")) {
            problem = "no ^C on the screen";
        } else if (!readFileBytes(options.standardOutputFile).empty()) {
            problem = "something on standard output";
        } else if (!sameTerminalModes(terminal.currentModes(), terminal.modesAtStart())) {
            problem = "the terminal's modes were not restored";
        } else {
            problem = checkNoTornRecord(files, original, completed);
        }
        if (problem.empty()) {
            ProcessResult rerun = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
            problem = rerun.exitStatus != 0 ? "the second run ended with " + std::to_string(rerun.exitStatus)
                                            : describeDifference(completed, snapshotOf(work.path));
        }
        EXPECT_EQ(problem, "") << "after " << done << " of " << totalRecords << " records\n"
                               << terminal.dump();
        if (problem.empty()) ++passed;
    }
    std::printf("[ stops    ] %s in a terminal at random moments of a %ld ms run: %d stops, "
                "%d in mid-run, %d passed\n",
                signal == 0 ? "Ctrl-\\" : strsignal(signal), static_cast<long>(duration.count()),
                stops, midRun, passed);
    RecordProperty("stops", stops);
    RecordProperty("passed", passed);
}

INSTANTIATE_TEST_SUITE_P(KeyAndSignals, InterruptInTerminal, testing::Values(0, SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& instance) {
                             switch (instance.param) {
                             case SIGINT: return std::string("SIGINT");
                             case SIGTERM: return std::string("SIGTERM");
                             case SIGHUP: return std::string("SIGHUP");
                             default: return std::string("InterruptKey");
                             }
                         });

}  // namespace
