// Running the programs with the fault-injection library preloaded, reading
// its trace of file calls, and working out what the library's files must hold
// when a run stops at a given call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "library_files.h"

// One counted file call of a run, as the trace records it.
struct TracedCall {
    long number = 0;
    std::string call;    // open, read, write, lseek, fstat, fstatat, stat, sync, lock, unlock, close
    std::string name;    // relative to the watched directory
    long long offset = -1;
    long long count = 0;
    long long result = 0;
    int flags = 0;       // open flags, lseek whence
};

std::vector<TracedCall> readTrace(const std::string& path);

// Whether the fault kind is an errno (ENOENT, EACCES, EIO, ENOSPC, EBADF).
bool isErrnoKind(const std::string& kind);
// The result code that failing `call` with the errno `kind` must give, as
// the README lists the codes: written out in the test, never asked of the
// code under test. 0 for a kind that is no errno.
int expectedCodeFor(const std::string& kind, const TracedCall& call);

// The check that failing trace[index] reaches, named by the file and the
// operation: "listing block" (a lock, or a read under it), "extended
// release" (an unlock), "fbases atEnd" (an fstat), "configuration open",
// ... Empty for the configuration's reads, whose check depends on where the
// file's 128-byte blocks end.
std::string operationLabel(const std::vector<TracedCall>& trace, std::size_t index);
// The place ("SSSS:OOOO") that the check-site table (check_sites.h) gives the
// check of `label` in `program` ("desctidy" or "linesift"), written out
// here; empty when the table has none.
// `program` is also "undo" (desctidy --undo) or "preview" (desctidy -n);
// the labels of a run with an undo log: "log create", "log read", "log
// resume", "log listing" and "log extended" (a block's changes), "log
// finish", "repair open" (a file the log names, repaired before the run)
// and so on; of an undo "log read" and "file open" and so on.
std::string documentedPlaceOf(const std::string& program, const std::string& label);
// The label of trace[index] in a run of `program` with the undo log
// "undo.log" ("desctidy", "linesift"), of an undo of it ("undo") or of a
// preview ("preview"); empty for a call whose failure changes nothing.
std::string placeLabel(const std::string& program, const std::vector<TracedCall>& trace, std::size_t index);
// Every place the table above holds.
std::set<std::string> everyDocumentedPlace();

// The first lock of the trace that is not given back exactly: an unlock of
// another range than its lock took, a lock taken over another, a lock still
// held at the file's close or at the end. Empty when every lock pairs.
std::string checkLockPairing(const std::vector<TracedCall>& trace);

// The size of the records of a library file, by its name.
std::size_t recordSizeOf(const std::string& name);

// The exit status of a run whose record read trace[index] is cut short
// ("short": the file then ends and writes to it fail). The records it still
// delivered whole are cleaned: 101 when one of them needs a write (which
// fails), else 100 at the next read. Either way no write after it succeeds.
int statusAfterShortRead(const std::vector<TracedCall>& trace, std::size_t index);

// Whether a failing trace[index] leaves the run as it was without the
// failure: a lock refused with EACCES (as when another program holds the
// range) is tried again, and the lock given up just before the stop of a
// read short of a record is not checked, since the stop follows anyway.
bool failureChangesNothing(const std::vector<TracedCall>& trace, std::size_t index,
                           const std::string& kind);

// What the preloaded library does, and at which call.
struct FaultPlan {
    long at = 0;              // 0: no fault
    std::string kind;         // ENOENT EACCES EIO ENOSPC EBADF partial short signal delay
    int signal = 0;           // for kind "signal"
    int delayMilliseconds = 0;  // for kind "delay"
    std::string tracePath;    // empty: no trace
};

// The command line that runs `program` in `watch` with the plan's faults:
// the sanitizer runtime first when the programs are built with one.
std::vector<std::string> withFaults(const std::string& program, const std::string& watch,
                                    const FaultPlan& plan);

// Every regular file below `directory`, by relative name.
using LibrarySnapshot = std::map<std::string, Bytes>;
LibrarySnapshot snapshotOf(const std::string& directory);
void restoreSnapshot(const std::string& directory, const LibrarySnapshot& snapshot);
// The first difference, for a failure message; empty when equal.
std::string describeDifference(const LibrarySnapshot& expected, const LibrarySnapshot& actual);

// The files as a run leaves them that stops before the call numbered
// `stopBefore` of the complete run's trace: every record write before it
// done, none from it on. With `halfOfLast`, the write numbered `stopBefore`
// is done for its first half (a write cut short). A listing record, written
// once, takes its bytes from the completed run; the n-th write of an
// extended.dat record holds the first n of its lines that the completed run
// changed, and the rest as they were: both programs write such a record only
// after a line that changed it (desctidy) or was rejected (linesift).
LibrarySnapshot filesStoppedAt(const LibrarySnapshot& original, const LibrarySnapshot& completed,
                               const std::vector<TracedCall>& trace, long stopBefore,
                               bool halfOfLast = false);

// Whether `files` is what a run stopped between two calls leaves: equal to
// filesStoppedAt for some stop from `earliest` on. Gives the stop found, or -1.
long stopPointOf(const LibrarySnapshot& files, const LibrarySnapshot& original,
                 const LibrarySnapshot& completed, const std::vector<TracedCall>& trace,
                 long earliest);

// "Runtime error NNN at SSSS:OOOO.\r\n" with this code and a place in one of
// the checking source files; an empty string when the report is right,
// otherwise what is wrong.
std::string checkErrorReport(const std::string& standardOutput, int code);

// Small libraries for runs once per call: every kind of record the runs
// touch, texts that the rules change, bytes outside the texts that must stay.
//   0: desctidy.cfg with an empty data path and case rule 1; fbases.dat of
//      two bases, ALPHA.DIR of three records and an empty BETA.DIR; an
//      extended.dat of two records.
//   1: data path "lib/", case rule 3; one base GAMMA.DIR of two records; an
//      extended.dat of two records and 50 stray bytes (the run ends with 100).
//   2: an empty data path, case rule 2; one base SOLO.DIR of one record; an
//      extended.dat of one record (a block of one record: its lock is one
//      record long).
void writeSmallLibrary(const std::string& directory, int variant);
inline constexpr int smallLibraryCount = 3;
// The exit status of a complete run over each small library.
inline constexpr int smallLibraryStatus[smallLibraryCount] = {0, 100, 0};

// A complete run over a small library with every file call traced: the
// library before and after, the trace, and what `runProgram(workDirectory,
// plan)` gave back.
template <typename Result>
struct TracedRun {
    LibrarySnapshot original;
    LibrarySnapshot completed;
    std::vector<TracedCall> trace;
    Result result;
};

template <typename Runner>
auto tracedSmallRun(int variant, Runner runProgram)
    -> TracedRun<decltype(runProgram(std::string(), FaultPlan()))> {
    TracedRun<decltype(runProgram(std::string(), FaultPlan()))> run;
    ScratchDirectory work, traces;
    writeSmallLibrary(work.path, variant);
    run.original = snapshotOf(work.path);
    FaultPlan plan;
    plan.tracePath = traces.file("trace");
    run.result = runProgram(work.path, plan);
    run.completed = snapshotOf(work.path);
    run.trace = readTrace(plan.tracePath);
    return run;
}

// What a run with a fault of `kind` at trace[index] of the complete run must
// end with, from the failure rules: the code of the failing call and the
// records written up to it, or the complete run's end where the fault
// changes nothing.
struct FaultExpectation {
    bool applies = true;           // false: the kind does nothing at this call
    bool asComplete = false;       // the run goes on as without the fault
    bool stopsAtTheFault = false;  // the stop comes from the failing call's own check
    int exitStatus = 0;
    LibrarySnapshot files;
};
FaultExpectation expectationFor(const LibrarySnapshot& original, const LibrarySnapshot& completed,
                                const std::vector<TracedCall>& trace, int completeStatus,
                                std::size_t index, const std::string& kind);
template <typename Result>
FaultExpectation expectationFor(const TracedRun<Result>& complete, std::size_t index, const std::string& kind) {
    return expectationFor(complete.original, complete.completed, complete.trace, complete.result.exitStatus,
                          index, kind);
}

// The kinds of fault injected at every call.
inline const char* const faultKinds[] = {"ENOENT", "EACCES", "EIO", "ENOSPC", "EBADF", "partial", "short"};

struct FaultTally {
    int injected = 0;
    int passed = 0;
};

// One run of `runProgram(workDirectory, plan)` of `program` for each call
// of the complete run over small library `variant` where `kind` applies,
// each checked for its exit status, its report line and its place (the
// documented place of the failing operation's check, where the stop comes
// from that check), or the complete run's standard output when it goes on
// as without the fault, the files it leaves and its trace's locks, each
// given back by the program itself; then `check(result,
// expectation, index, problem)` gives the final problem (it may add its own
// checks and diagnosis). Every problem is a test failure naming the call.
template <typename Result, typename Runner, typename Check>
FaultTally faultAtEveryCall(const TracedRun<Result>& complete, const std::string& program, int variant,
                            const std::string& kind, Runner runProgram, Check check) {
    FaultTally tally;
    for (std::size_t index = 0; index < complete.trace.size(); ++index) {
        const TracedCall& call = complete.trace[index];
        FaultExpectation expected = expectationFor(complete, index, kind);
        if (!expected.applies) continue;
        ++tally.injected;
        ScratchDirectory work, traces;
        writeSmallLibrary(work.path, variant);
        FaultPlan plan;
        plan.at = call.number;
        plan.kind = kind;
        plan.tracePath = traces.file("trace");
        Result result = runProgram(work.path, plan);

        std::string problem;
        if (result.exitStatus != expected.exitStatus) {
            problem = "exit status " + std::to_string(result.exitStatus) + " (signal " +
                      std::to_string(result.termSignal) + "), not " + std::to_string(expected.exitStatus);
        } else if (expected.asComplete) {
            if (result.standardOutput != complete.result.standardOutput) {
                problem = "standard output \"" + result.standardOutput + "\"";
            }
        } else {
            problem = checkErrorReport(result.standardOutput, expected.exitStatus);
        }
        std::string label = operationLabel(complete.trace, index);
        if (problem.empty() && expected.stopsAtTheFault && !label.empty()) {
            std::string documented = documentedPlaceOf(program, label);
            std::string shown = result.standardOutput.substr(21, 9);
            if (shown != documented) {
                problem = label + " is reported at " + shown + ", documented at \"" + documented + "\"";
            }
        }
        if (problem.empty()) problem = describeDifference(expected.files, snapshotOf(work.path));
        // A stop gives every lock up itself, before its last frame and its
        // report line: the process's end would, but too late.
        if (problem.empty()) problem = checkLockPairing(readTrace(plan.tracePath));
        problem = check(result, expected, index, problem);
        EXPECT_EQ(problem, "") << kind << " at call " << call.number << " (" << call.call << " "
                               << call.name << ")";
        if (problem.empty()) ++tally.passed;
    }
    return tally;
}

// A library of `bases` listing files of `recordsPerBase` records each and an
// extended.dat of `extendedRecords` records, with texts that every rule
// changes (leading blanks and control characters, mixed case, code page 437
// letters, a few damaged length bytes), made from `seed`. Case rule 1.
void writeLargeLibrary(const std::string& directory, int bases, int recordsPerBase,
                       int extendedRecords, unsigned seed);

// A library whose field writes cross 4 KiB page boundaries of their files
// (four texts: two descriptions, the first line of one extended.dat record
// and the last line of another, 50 characters long), case rule 3.
void writeCrossingLibrary(const std::string& directory);
// Whether the traced call is a write that crosses a page boundary.
bool crossesPage(const TracedCall& call);

// Whether `files`, taken at any moment of a run over `original` that ends as
// `completed`, is whole: every record as before or as after the run (an
// extended.dat record with its first lines cleaned and the rest as before),
// and the records done forming one stretch in the order of the run. Empty
// when so; otherwise the first record that is not.
std::string checkNoTornRecord(const LibrarySnapshot& files, const LibrarySnapshot& original,
                              const LibrarySnapshot& completed);
// How far into the run `files` are: the number of records (in the order of
// the run) already as the run leaves them and different from before.
long recordsDone(const LibrarySnapshot& files, const LibrarySnapshot& original,
                 const LibrarySnapshot& completed);

// A program started without a terminal (standard input, output and error on
// /dev/null), for tests that stop it at a moment of their choosing.
pid_t startWithoutTerminal(const std::vector<std::string>& argv, const std::string& workingDirectory);
// Waits for it to end: the exit status, or -1 with the signal in `termSignal`.
int waitForEnd(pid_t pid, int& termSignal);
// Waits (at most `timeoutMilliseconds`) until the process has a handler for
// `signal`: from then on it is past its start and into its own work.
bool waitUntilHandling(pid_t pid, int signal, int timeoutMilliseconds = 5000);
