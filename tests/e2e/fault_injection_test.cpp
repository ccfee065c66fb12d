// desctidy under injected file faults: for small libraries, one run for every
// file call of a complete run and every kind of failure. Each run must stop
// at that call with the mapped code as exit status and in its report line,
// with every record written before the failure written, the failing record
// as far as the platform wrote it, and everything else as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>

#include "fault_runs.h"
#include "library_files.h"
#include "platform_files.h"
#include "processes.h"

namespace {

using CompleteRun = TracedRun<ProcessResult>;

CompleteRun completeRun(int variant) {
    return tracedSmallRun(variant, [](const std::string& work, const FaultPlan& plan) {
        return runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work, plan), work);
    });
}

struct Expectation {
    bool applies = true;
    bool stopsAtTheFault = true;  // rather than going on as without it
    int exitStatus = 0;
    std::string standardOutput;  // compared exactly when the run completes
    LibrarySnapshot files;
};

// What the run with this fault must end with, from the failure rules: the
// mapped code at the failing call, records written up to it.
Expectation expectationFor(const CompleteRun& run, std::size_t index, const std::string& kind,
                           int variant) {
    Expectation expected;
    const TracedCall& call = run.trace[index];
    bool transfer = call.call == "read" || call.call == "write";
    if (errnoOf(kind) != 0 && failureChangesNothing(run.trace, index, kind)) {
        expected.stopsAtTheFault = false;
        expected.exitStatus = run.result.exitStatus;
        expected.standardOutput = run.result.standardOutput;
        expected.files = run.completed;
    } else if (int error = errnoOf(kind)) {
        expected.exitStatus = resultCodeFor(error, operationOf(call));
        expected.files = filesStoppedAt(run.original, run.completed, run.trace, call.number);
    } else if (kind == "partial") {
        // A transfer in pieces is no failure: the run goes on as if whole.
        expected.applies = transfer;
        expected.stopsAtTheFault = false;
        expected.exitStatus = run.result.exitStatus;
        expected.standardOutput = run.result.standardOutput;
        expected.files = run.completed;
    } else if (kind == "short" && call.call == "write") {
        expected.exitStatus = 101;
        expected.files = filesStoppedAt(run.original, run.completed, run.trace, call.number, true);
    } else if (kind == "short" && call.call == "read" && call.name.ends_with("desctidy.cfg")) {
        // A text file cut short is a shorter text file: the run goes on as
        // over one that ends where the read ended.
        ScratchDirectory equivalent;
        writeSmallLibrary(equivalent.path, variant);
        Bytes config = run.original.at(call.name);
        std::size_t delivered = std::min<std::size_t>(static_cast<std::size_t>(call.count / 2),
                                                      config.size() - static_cast<std::size_t>(call.offset));
        config.resize(static_cast<std::size_t>(call.offset) + delivered);
        writeFileBytes(equivalent.file(call.name), config);
        ProcessResult result = runWithoutTerminal({DESCTIDY_PROGRAM}, equivalent.path);
        expected.stopsAtTheFault = false;
        expected.exitStatus = result.exitStatus;
        expected.standardOutput = result.standardOutput;
        expected.files = snapshotOf(equivalent.path);
        expected.files[call.name] = run.original.at(call.name);
    } else if (kind == "short" && call.call == "read") {
        expected.exitStatus = statusAfterShortRead(run.trace, index);
        // 101 comes from the write of a record it still delivered.
        expected.stopsAtTheFault = expected.exitStatus == 100;
        expected.files = filesStoppedAt(run.original, run.completed, run.trace, call.number);
    } else {
        expected.applies = false;
    }
    return expected;
}

// The record-file operation that a traced call belongs to, named with its
// file's kind: "listing read", "extended atEnd", ... A lock belongs to the
// read of the records it covers. Reads of the configuration are left out:
// which text operation meets a block boundary depends on the file's length.
std::string operationLabel(const std::vector<TracedCall>& trace, std::size_t index) {
    const TracedCall& call = trace[index];
    std::string file = call.name.ends_with("desctidy.cfg") ? "configuration"
                       : call.name.ends_with("fbases.dat") ? "fbases"
                       : call.name.ends_with("extended.dat") ? "extended"
                                                             : "listing";
    if (file == "configuration") return call.call == "open" ? "configuration open" : "";
    std::string operation = call.call;
    if (call.call == "fstat") operation = "atEnd";
    // The size asked again after a read that found less than it promised
    // belongs to that read.
    if (call.call == "fstat" && index > 0 && trace[index - 1].call == "read" &&
        trace[index - 1].name == call.name && trace[index - 1].result < trace[index - 1].count) {
        operation = "read";
    }
    // The write-protection check is part of the open.
    if (call.call == "fstatat") operation = "open";
    if (call.call == "lock") operation = "read";
    return file + " " + operation;
}

const char* const faultKinds[] = {"ENOENT", "EACCES", "EIO", "ENOSPC", "EBADF", "partial", "short"};

class FaultAtEveryCall : public testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(FaultAtEveryCall, StopsWithTheMappedCodeAndLeavesTheFilesAsFarAsWritten) {
    auto [variant, kindName] = GetParam();
    std::string kind = kindName;
    CompleteRun run = completeRun(variant);
    ASSERT_FALSE(run.trace.empty()) << "the fault injection library saw no file call";
    ASSERT_EQ(run.result.exitStatus, variant == 0 ? 0 : 100) << run.result.standardOutput;
    ASSERT_NE(run.completed, run.original);

    int injected = 0, passed = 0;
    // Where each failing operation was reported: one place per operation,
    // and a place of its own, since each check follows its operation at once.
    std::map<std::string, std::set<std::string>> placesOf;
    for (std::size_t index = 0; index < run.trace.size(); ++index) {
        const TracedCall& call = run.trace[index];
        Expectation expected = expectationFor(run, index, kind, variant);
        if (!expected.applies) continue;
        ++injected;
        ScratchDirectory work;
        writeSmallLibrary(work.path, variant);
        FaultPlan plan;
        plan.at = call.number;
        plan.kind = kind;
        ProcessResult result = runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work.path, plan), work.path);
        LibrarySnapshot files = snapshotOf(work.path);

        std::string where = kind + " at call " + std::to_string(call.number) + " (" + call.call +
                            " " + call.name + ")";
        std::string problem;
        if (result.exitStatus != expected.exitStatus) {
            problem = "exit status " + std::to_string(result.exitStatus) + " (signal " +
                      std::to_string(result.termSignal) + "), not " +
                      std::to_string(expected.exitStatus);
        } else if (expected.exitStatus == 0 || !expected.standardOutput.empty()) {
            if (result.standardOutput != expected.standardOutput) {
                problem = "standard output \"" + result.standardOutput + "\"";
            }
        } else {
            problem = checkErrorReport(result.standardOutput, expected.exitStatus);
        }
        if (problem.empty()) problem = describeDifference(expected.files, files);
        // Standard error carries the one line naming what failed, only after a
        // failure.
        bool failed = result.exitStatus != 0;
        if (problem.empty() && failed != result.standardError.starts_with("desctidy: ")) {
            problem = "standard error: " + result.standardError;
        }
        EXPECT_EQ(problem, "") << where;
        if (problem.empty()) ++passed;
        std::string label = operationLabel(run.trace, index);
        if (problem.empty() && expected.stopsAtTheFault && !label.empty()) {
            placesOf[label].insert(result.standardOutput.substr(21, 9));
        }
    }
    std::map<std::string, std::string> operationAt;
    for (const auto& [label, places] : placesOf) {
        EXPECT_EQ(places.size(), 1u) << label << " is reported at more than one place";
        for (const std::string& place : places) {
            auto [other, isNew] = operationAt.emplace(place, label);
            EXPECT_TRUE(isNew) << label << " and " << other->second << " are both reported at " << place;
        }
    }
    std::printf("[ faults   ] library %d, %s: %d injected, %d passed\n", variant, kind.c_str(),
                injected, passed);
    RecordProperty("injected", injected);
    RecordProperty("passed", passed);
    EXPECT_GT(injected, 0);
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
// written, in place, each under a lock of its range taken before its read,
// at most the configuration and one library file open at a time.
TEST(FaultInjectionTrace, CompleteRunWritesOnlyChangedBytesInPlaceUnderTheirLocks) {
    for (int variant = 0; variant < smallLibraryCount; ++variant) {
        CompleteRun run = completeRun(variant);
        int open = 0, writes = 0;
        // The write-protection check of an open for writing, which the
        // library must see whatever the build flags (fstatat).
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
                if ((call.flags & O_ACCMODE) == O_RDWR) ++unchecked;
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
        EXPECT_EQ(writes, changedRecordsAndLines(run));
        EXPECT_EQ(unchecked, 0) << "an open for writing without its write-protection check";
        EXPECT_EQ(run.completed.at(variant == 0 ? "extended.dat" : "lib/extended.dat").size(),
                  run.original.at(variant == 0 ? "extended.dat" : "lib/extended.dat").size());
    }
}

}  // namespace
