// desctidy under injected file faults: for small libraries, one run for every
// file call of a complete run and every kind of failure. Each run must stop
// at that call with the mapped code as exit status and in its report line,
// with every record written before the failure written, the failing record
// as far as the platform wrote it, and everything else as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"

namespace {

using CompleteRun = TracedRun<ProcessResult>;

CompleteRun completeRun(int variant) {
    return tracedSmallRun(variant, [](const std::string& work, const FaultPlan& plan) {
        return runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work, plan), work);
    });
}

class FaultAtEveryCall : public testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(FaultAtEveryCall, StopsWithTheMappedCodeAndLeavesTheFilesAsFarAsWritten) {
    auto [variant, kindName] = GetParam();
    std::string kind = kindName;
    CompleteRun run = completeRun(variant);
    ASSERT_FALSE(run.trace.empty()) << "the fault injection library saw no file call";
    ASSERT_EQ(run.result.exitStatus, smallLibraryStatus[variant]) << run.result.standardOutput;
    ASSERT_NE(run.completed, run.original);

    FaultTally tally = faultAtEveryCall(
        run, "desctidy", variant, kind,
        [](const std::string& work, const FaultPlan& plan) {
            return runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work, plan), work);
        },
        [](const ProcessResult& result, const FaultExpectation&, std::size_t, std::string problem) {
            // Standard error carries the one line naming what failed, only
            // after a failure.
            bool failed = result.exitStatus != 0;
            if (problem.empty() && failed != result.standardError.starts_with("desctidy: ")) {
                problem = "standard error: " + result.standardError;
            }
            return problem;
        });
    std::printf("[ faults   ] library %d, %s: %d injected, %d passed\n", variant, kind.c_str(),
                tally.injected, tally.passed);
    RecordProperty("injected", tally.injected);
    RecordProperty("passed", tally.passed);
    EXPECT_GT(tally.injected, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FaultAtEveryCall,
                         testing::Combine(testing::Range(0, smallLibraryCount),
                                          testing::ValuesIn(faultKinds)),
                         [](const testing::TestParamInfo<FaultAtEveryCall::ParamType>& instance) {
                             return "library" + std::to_string(std::get<0>(instance.param)) +
                                    "_" + std::get<1>(instance.param);
                         });

// The writes a complete run must make: one for each listing record whose
// description changed, one for each line of extended.dat that changed.
int changedRecordsAndLines(const CompleteRun& run) {
    int changes = 0;
    for (const auto& [name, before] : run.original) {
        if (name.ends_with("desctidy.cfg") || name.ends_with("fbases.dat")) continue;
        const Bytes& after = run.completed.at(name);
        std::size_t piece = name.ends_with("extended.dat") ? sizeof(BoundedString<50>) : recordSizeOf(name);
        for (std::size_t at = 0; at + piece <= before.size(); at += piece) {
            changes += !std::equal(before.begin() + static_cast<long>(at),
                                   before.begin() + static_cast<long>(at + piece),
                                   after.begin() + static_cast<long>(at));
        }
    }
    return changes;
}

// What the trace of a complete run shows of how desctidy treats the files:
// nothing created or truncated, only the bytes of a field that change
// written, in place, each under a lock of its range taken before its read
// and given back whole (also a block of one record), at most the
// configuration and one library file open at a time.
TEST(FaultInjectionTrace, CompleteRunWritesOnlyChangedBytesInPlaceUnderTheirLocks) {
    for (int variant = 0; variant < smallLibraryCount; ++variant) {
        CompleteRun run = completeRun(variant);
        int open = 0, writes = 0;
        // The status check of every open (a regular file, and for writing
        // its write bits), which the library must see whatever the build
        // flags (fstatat).
        int unchecked = 0;
        long long lockedFrom = -1, lockedTo = -1;
        bool readUnderLock = false;
        for (const TracedCall& call : run.trace) {
            SCOPED_TRACE("library " + std::to_string(variant) + ", call " + std::to_string(call.number));
            if (call.call == "open") {
                EXPECT_EQ(call.flags & (O_CREAT | O_TRUNC | O_APPEND), 0) << call.name;
                EXPECT_EQ(call.flags & O_ACCMODE, call.name.ends_with("desctidy.cfg") ? O_RDONLY : O_RDWR);
                ++open;
                EXPECT_LE(open, 2);
                EXPECT_NE(call.flags & O_NONBLOCK, 0) << call.name << ": an open that a FIFO could block";
                ++unchecked;
            } else if (call.call == "fstatat") {
                --unchecked;
            } else if (call.call == "close") {
                --open;
                EXPECT_EQ(lockedFrom, -1) << "closed with a lock held";
            } else if (call.call == "lock") {
                EXPECT_EQ(call.result, 0);
                EXPECT_EQ(lockedFrom, -1) << "a second lock";
                EXPECT_EQ(call.offset % static_cast<long long>(recordSizeOf(call.name)), 0);
                lockedFrom = call.offset;
                lockedTo = call.offset + call.count;
                readUnderLock = false;
            } else if (call.call == "unlock") {
                EXPECT_EQ(call.offset, lockedFrom);
                EXPECT_EQ(call.offset + call.count, lockedTo) << "an unlock of another range than its lock";
                lockedFrom = lockedTo = -1;
            } else if (call.call == "read" && lockedFrom >= 0) {
                readUnderLock = true;
            } else if (call.call == "write") {
                ++writes;
                EXPECT_FALSE(call.name.ends_with("fbases.dat") || call.name.ends_with("desctidy.cfg"));
                // Exactly the bytes of one field that changed: from the
                // first that differs to the last, within the field.
                std::size_t size = recordSizeOf(call.name);
                bool extended = call.name.ends_with("extended.dat");
                std::size_t fieldSize = extended ? sizeof(BoundedString<50>) : sizeof(BoundedString<60>);
                auto from = static_cast<std::size_t>(call.offset), to = from + static_cast<std::size_t>(call.count);
                std::size_t fieldStart = from / size * size + (extended ? from % size / fieldSize * fieldSize : 13);
                EXPECT_GE(from, fieldStart) << call.name;
                EXPECT_LE(to, fieldStart + fieldSize) << call.name;
                const Bytes& before = run.original.at(call.name);
                const Bytes& after = run.completed.at(call.name);
                ASSERT_LE(to, before.size());
                EXPECT_NE(before[from], after[from]) << call.name << ": a write from a byte that did not change";
                EXPECT_NE(before[to - 1], after[to - 1]) << call.name << ": a write to a byte that did not change";
                auto at = [](const Bytes& bytes, std::size_t offset) {
                    return bytes.begin() + static_cast<long>(offset);
                };
                EXPECT_TRUE(std::equal(at(before, fieldStart), at(before, from), at(after, fieldStart)));
                EXPECT_TRUE(readUnderLock && call.offset >= lockedFrom &&
                            call.offset + call.count <= lockedTo)
                    << "a write outside the lock of the records read";
            }
        }
        EXPECT_EQ(checkLockPairing(run.trace), "") << "library " << variant;
        EXPECT_EQ(writes, changedRecordsAndLines(run));
        EXPECT_EQ(unchecked, 0) << "an open without its status check";
        EXPECT_EQ(run.completed.at(variant == 1 ? "lib/extended.dat" : "extended.dat").size(),
                  run.original.at(variant == 1 ? "lib/extended.dat" : "extended.dat").size());
    }
}

// Another program asks, after each block, whether any byte of the file is
// still locked: desctidy waits (a slow file system) at its first file call
// after each unlock, and meanwhile this process asks with a classic F_GETLK
// and with F_OFD_GETLK. Blocks of many records (three listing blocks, two of
// extended.dat), where a lock given back short leaves the block's last
// records locked.
TEST(FaultInjectionTrace, NothingStaysLockedAfterABlock) {
    ScratchDirectory pristine, traces;
    writeLargeLibrary(pristine.path, 1, 2100, 1100, 3);
    LibrarySnapshot original = snapshotOf(pristine.path);
    std::vector<TracedCall> trace;
    {
        ScratchDirectory work;
        restoreSnapshot(work.path, original);
        FaultPlan plan;
        plan.tracePath = traces.file("complete");
        ProcessResult result = runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work.path, plan), work.path);
        ASSERT_EQ(result.exitStatus, 0) << result.standardOutput;
        trace = readTrace(plan.tracePath);
        EXPECT_EQ(checkLockPairing(trace), "");
    }
    std::map<std::string, int> unlocks;  // by file
    for (const TracedCall& unlock : trace) {
        if (unlock.call != "unlock") continue;
        ++unlocks[unlock.name];
        SCOPED_TRACE("after the unlock of call " + std::to_string(unlock.number) + " (" + unlock.name + ")");
        ScratchDirectory work;
        restoreSnapshot(work.path, original);
        FaultPlan plan;
        plan.at = unlock.number + 1;
        plan.kind = "delay";
        plan.delayMilliseconds = 600;
        plan.tracePath = traces.file("after" + std::to_string(unlock.number));
        pid_t pid = startWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work.path, plan), work.path);
        // The unlock is traced once it is done; the next call then waits.
        bool reached = false;
        for (int waited = 0; waited < 20000 && !reached; ++waited) {
            std::vector<TracedCall> sofar = readTrace(plan.tracePath);
            reached = !sofar.empty() && sofar.back().number >= unlock.number;
            if (!reached) ::usleep(500);
        }
        EXPECT_TRUE(reached);
        if (reached) {
            EXPECT_EQ(lockedRangeIn(work.file(unlock.name)), "");
        }
        int termSignal = 0;
        EXPECT_EQ(waitForEnd(pid, termSignal), 0);
    }
    // Several blocks in each file, so that some block follows another.
    EXPECT_GE(unlocks["BASE0.DIR"], 2);
    EXPECT_GE(unlocks["extended.dat"], 2);
}

}  // namespace
