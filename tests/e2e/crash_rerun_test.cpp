// desctidy stopped from outside: killed, or sent the interrupt signals, at
// every file call of a small run and at random moments of a large one. No
// record may be torn, every record written before the stop stays written,
// and a second run must leave the library exactly as one uninterrupted run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>
#include <unistd.h>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "undo_log.h"

namespace {

using Clock = std::chrono::steady_clock;

using CompleteRun = TracedRun<ProcessResult>;

CompleteRun completeSmallRun(int variant) {
    return tracedSmallRun(variant, [](const std::string& work, const FaultPlan& plan) {
        return runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work, plan), work);
    });
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGKILL: return "SIGKILL";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

class SignalAtEveryCall : public testing::TestWithParam<std::tuple<int, int>> {};

// The signal arrives just before the k-th file call, for every k. SIGKILL
// stops the run there; an interrupt signal stops it at the next console
// output with status 255 and no report, or at the end of the run.
TEST_P(SignalAtEveryCall, LeavesNoTornRecordAndASecondRunCompletesTheJob) {
    auto [variant, signal] = GetParam();
    CompleteRun run = completeSmallRun(variant);
    ASSERT_FALSE(run.trace.empty());
    int stops = 0, passed = 0;
    for (const TracedCall& call : run.trace) {
        ++stops;
        ScratchDirectory work;
        writeSmallLibrary(work.path, variant);
        FaultPlan plan;
        plan.at = call.number;
        plan.kind = "signal";
        plan.signal = signal;
        ProcessResult stopped = runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work.path, plan), work.path);
        LibrarySnapshot files = snapshotOf(work.path);
        std::string problem;
        if (signal == SIGKILL) {
            if (stopped.termSignal != SIGKILL) problem = "not killed";
            else problem = describeDifference(
                     filesStoppedAt(run.original, run.completed, run.trace, call.number), files);
        } else if (stopped.exitStatus != 255) {
            problem = "exit status " + std::to_string(stopped.exitStatus) + ", not 255";
        } else if (!stopped.standardOutput.empty()) {
            problem = "standard output \"" + stopped.standardOutput + "\"";
        } else if (stopPointOf(files, run.original, run.completed, run.trace, call.number) < 0) {
            problem = "the files are not as the run left them at any call from this one on: " +
                      checkNoTornRecord(files, run.original, run.completed);
        }
        if (problem.empty()) {
            ProcessResult rerun = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
            if (rerun.exitStatus != run.result.exitStatus) {
                problem = "the second run ended with " + std::to_string(rerun.exitStatus);
            } else {
                problem = describeDifference(run.completed, snapshotOf(work.path));
                if (!problem.empty()) problem = "after the second run: " + problem;
            }
        }
        EXPECT_EQ(problem, "") << signalName(signal) << " before call " << call.number << " ("
                               << call.call << " " << call.name << ")";
        if (problem.empty()) ++passed;
    }
    std::printf("[ signals  ] library %d, %s before each call: %d stops, %d passed\n", variant,
                signalName(signal), stops, passed);
    RecordProperty("stops", stops);
    RecordProperty("passed", passed);
}

// SIGTERM and SIGHUP take the same way as SIGINT; they are sent at random
// moments below and in a terminal (terminal/faults_in_terminal_test).
INSTANTIATE_TEST_SUITE_P(EverySignal, SignalAtEveryCall,
                         testing::Combine(testing::Range(0, smallLibraryCount),
                                          testing::Values(SIGKILL, SIGINT)),
                         [](const testing::TestParamInfo<SignalAtEveryCall::ParamType>& instance) {
                             return "library" + std::to_string(std::get<0>(instance.param)) + "_" +
                                    signalName(std::get<1>(instance.param));
                         });

// The large run: big enough that a stop at a random moment lands anywhere
// in it, small enough for the test command. RELIABILITY_STOPS sets the
// number of stops of each test (the long runs use it).
constexpr int largeBases = 6;
constexpr int largeRecordsPerBase = 800;
constexpr int largeExtendedRecords = 1200;

int stopsPerTest(int usual) {
    const char* configured = std::getenv("RELIABILITY_STOPS");
    int stops = configured != nullptr ? std::atoi(configured) : 0;
    return stops > 0 ? stops : usual;
}

struct LargeRun {
    ScratchDirectory pristine;
    LibrarySnapshot original;
    LibrarySnapshot completed;
    std::chrono::microseconds duration{0};
};

void prepareLargeRun(LargeRun& run, unsigned seed) {
    writeLargeLibrary(run.pristine.path, largeBases, largeRecordsPerBase, largeExtendedRecords, seed);
    run.original = snapshotOf(run.pristine.path);
    ScratchDirectory work;
    restoreSnapshot(work.path, run.original);
    // The run's own work, from the moment its signal handlers are in place.
    pid_t pid = startWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
    ASSERT_TRUE(waitUntilHandling(pid, SIGINT));
    Clock::time_point start = Clock::now();
    int termSignal = 0;
    ASSERT_EQ(waitForEnd(pid, termSignal), 0);
    run.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    run.completed = snapshotOf(work.path);
}

class StopAtRandomMoments : public testing::TestWithParam<std::tuple<int, unsigned>> {};

// Stops a large run at a random moment of its work (after its start-up,
// which a signal would end before any file is opened), runs desctidy again
// to its end and compares with one uninterrupted run. A caught signal
// tears no record. A SIGKILL may land inside a write whose field crosses a
// page of its file and tear it, which only an undo log can repair: the
// killed runs keep one, and their rerun goes on with it.
TEST_P(StopAtRandomMoments, SecondRunEqualsOneUninterruptedRun) {
    auto [signal, seed] = GetParam();
    LargeRun run;
    prepareLargeRun(run, seed);
    if (HasFatalFailure()) return;
    long totalRecords = recordsDone(run.completed, run.original, run.completed);
    std::mt19937 random(seed);
    // A little past the measured run, so some stops find it finished.
    std::uniform_int_distribution<long> moment(0, run.duration.count() * 11 / 10);

    int stops = stopsPerTest(signal == SIGKILL ? 13 : 6);
    int passed = 0, midRun = 0;
    for (int i = 0; i < stops; ++i) {
        ScratchDirectory work, logs;
        restoreSnapshot(work.path, run.original);
        std::vector<std::string> argv = {DESCTIDY_PROGRAM};
        const std::string undoLog = "--undo-log=" + logs.file("undo.log");
        if (signal == SIGKILL) argv.push_back(undoLog);
        pid_t pid = startWithoutTerminal(argv, work.path);
        EXPECT_TRUE(waitUntilHandling(pid, SIGINT));
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, signal);
        int termSignal = 0;
        int status = waitForEnd(pid, termSignal);
        LibrarySnapshot files = snapshotOf(work.path);
        long done = recordsDone(files, run.original, run.completed);
        if (done > 0 && done < totalRecords) ++midRun;

        std::string problem;
        if (signal == SIGKILL && termSignal != SIGKILL && status != 0) {
            problem = "ended with status " + std::to_string(status);
        } else if (signal != SIGKILL && status != 255 && status != 0) {
            // 0 only when the signal came after the process had ended.
            problem = "ended with status " + std::to_string(status) + " (signal " +
                      std::to_string(termSignal) + ")";
        }
        if (problem.empty() && signal != SIGKILL) problem = checkNoTornRecord(files, run.original, run.completed);
        // A kill that lands after the log was marked finished (on the way
        // out) leaves a finished log: the run was complete, and the log is
        // refused (80) with nothing touched. Any other killed run's log is
        // given to the rerun, which goes on with it.
        bool logFinished = false;
        if (signal == SIGKILL) {
            UndoLogContents log;
            const std::string logPath = logs.file("undo.log");
            logFinished = ::access(logPath.c_str(), F_OK) == 0 && readUndoLog(logPath, log) && log.finished;
        }
        if (problem.empty() && logFinished) {
            problem = describeDifference(run.completed, files);
            ProcessResult refused = runWithoutTerminal({DESCTIDY_PROGRAM, undoLog}, work.path);
            if (problem.empty() && refused.exitStatus != undoLogExists) {
                problem = "a finished log given again ended with " + std::to_string(refused.exitStatus);
            }
        }
        if (problem.empty()) {
            std::vector<std::string> rerunArgv = {DESCTIDY_PROGRAM};
            if (termSignal == SIGKILL && !logFinished) rerunArgv.push_back(undoLog);
            ProcessResult rerun = runWithoutTerminal(rerunArgv, work.path);
            problem = rerun.exitStatus != 0 ? "the second run ended with " + std::to_string(rerun.exitStatus)
                                            : describeDifference(run.completed, snapshotOf(work.path));
        }
        EXPECT_EQ(problem, "") << signalName(signal) << " after " << done << " of " << totalRecords
                               << " records";
        if (problem.empty()) ++passed;
    }
    std::printf("[ stops    ] %s at random moments of a %ld-record run (%ld ms): %d stops, "
                "%d in mid-run, %d passed\n",
                signalName(signal), totalRecords, static_cast<long>(run.duration.count() / 1000),
                stops, midRun, passed);
    RecordProperty("stops", stops);
    RecordProperty("midRun", midRun);
    RecordProperty("passed", passed);
}

// SIGKILL in four tests of 13 stops (52), each interrupt signal in two of 6.
INSTANTIATE_TEST_SUITE_P(Signals, StopAtRandomMoments,
                         testing::Values(std::tuple{SIGKILL, 1u}, std::tuple{SIGKILL, 2u},
                                         std::tuple{SIGKILL, 3u}, std::tuple{SIGKILL, 4u},
                                         std::tuple{SIGINT, 5u}, std::tuple{SIGINT, 6u},
                                         std::tuple{SIGTERM, 7u}, std::tuple{SIGTERM, 8u},
                                         std::tuple{SIGHUP, 9u}, std::tuple{SIGHUP, 10u}),
                         [](const testing::TestParamInfo<StopAtRandomMoments::ParamType>& instance) {
                             return std::string(signalName(std::get<0>(instance.param))) + "_seed" +
                                    std::to_string(std::get<1>(instance.param));
                         });

}  // namespace
