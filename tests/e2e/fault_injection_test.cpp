// desctidy under injected file faults: for small libraries, one run for every
// file call of a complete run and every kind of failure. Each run must stop
// at that call with the mapped code as exit status and in its report line,
// with every record written before the failure written, the failing record
// as far as the platform wrote it, and everything else as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

#include "check_sites.h"
#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "undo_log_format.h"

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

// ------------------------------------------------------------ places

const std::string logFile = "undo.log";

struct PlaceScenario {
    const char* name;
    const char* program;  // for placeLabel and documentedPlaceOf
    std::vector<std::string> arguments;
    std::function<void(const std::string&)> prepare;
    bool walkToo = true;  // false: the calls of the log and the repair only
};

ProcessResult runDesctidy(const std::string& work, const FaultPlan& plan, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = withFaults(DESCTIDY_PROGRAM, work, plan);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runWithoutTerminal(argv, work);
}

// The crossing library and the log of a run torn at its first crossing
// write of a description: the rerun repairs that text first.
void prepareTornRun(const std::string& directory) {
    ScratchDirectory model, traces;
    writeCrossingLibrary(model.path);
    FaultPlan tracing;
    tracing.tracePath = traces.file("trace");
    ASSERT_EQ(runDesctidy(model.path, tracing, {"--undo-log=" + logFile}).exitStatus, 0);
    std::vector<TracedCall> trace = readTrace(tracing.tracePath);
    auto torn = std::find_if(trace.begin(), trace.end(),
                             [](const TracedCall& c) { return crossesPage(c) && c.name == "BIG.DIR"; });
    ASSERT_NE(torn, trace.end());
    writeCrossingLibrary(directory);
    FaultPlan tear;
    tear.at = torn->number;
    tear.kind = "tear";
    ASSERT_EQ(runDesctidy(directory, tear, {"--undo-log=" + logFile}).termSignal, SIGKILL);
}

const std::vector<PlaceScenario>& placeScenarios() {
    static const std::vector<PlaceScenario> scenarios = {
        {"a run with a new log", "desctidy", {"--undo-log=" + logFile},
         [](const std::string& d) { writeSmallLibrary(d, 0); }},
        {"the rerun of a torn run with its log", "desctidy", {"--undo-log=" + logFile}, prepareTornRun, false},
        {"an undo", "undo", {"--undo=" + logFile},
         [](const std::string& d) {
             writeSmallLibrary(d, 0);
             ASSERT_EQ(runDesctidy(d, {}, {"--undo-log=" + logFile}).exitStatus, 0);
         }},
        {"a preview", "preview", {"-n"}, [](const std::string& d) { writeSmallLibrary(d, 0); }},
    };
    return scenarios;
}

// An I/O error at every file call of a run with an undo log, of the rerun
// of a torn run (its repair first), of an undo and of a preview: each stops
// with the code of the failing operation (a flush of the log is a write's)
// at the place the table of places gives its check. Together they reach
// every place of the log, the repair, the undo and the preview.
TEST(FaultPlaces, AnErrorAtEveryCallOfTheLogsUndosAndPreviewsRunsStopsAtItsPlace) {
    std::set<std::string> reached;
    for (const PlaceScenario& scenario : placeScenarios()) {
        SCOPED_TRACE(scenario.name);
        // Every run in the one directory: a log names its library's.
        ScratchDirectory work, traces;
        scenario.prepare(work.path);
        if (testing::Test::HasFatalFailure()) return;
        LibrarySnapshot start = snapshotOf(work.path);
        auto restart = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(work.path)) {
                std::filesystem::remove_all(entry.path());
            }
            restoreSnapshot(work.path, start);
        };
        FaultPlan tracing;
        tracing.tracePath = traces.file("trace");
        ProcessResult completed = runDesctidy(work.path, tracing, scenario.arguments);
        ASSERT_EQ(completed.exitStatus, 0) << completed.standardError;
        std::vector<TracedCall> trace = readTrace(tracing.tracePath);
        int injected = 0;
        for (std::size_t index = 0; index < trace.size(); ++index) {
            const TracedCall& call = trace[index];
            std::string label = placeLabel(scenario.program, trace, index);
            if (!scenario.walkToo && !label.starts_with("log ") && !label.starts_with("repair ")) continue;
            restart();
            FaultPlan plan;
            plan.at = call.number;
            plan.kind = "EIO";
            ProcessResult result = runDesctidy(work.path, plan, scenario.arguments);
            std::string where = "EIO at call " + std::to_string(call.number) + " (" + call.call + " " + call.name +
                                ", " + (label.empty() ? "a hint's query" : label) + ")";
            // The configuration's reads: their check depends on where its
            // blocks end (the runs of their own below).
            if (label.empty() && call.name.ends_with("desctidy.cfg")) continue;
            if (label.empty()) {
                EXPECT_EQ(result.exitStatus, 0) << where << ": " << result.standardError;
                continue;
            }
            // The directory is opened for its flush, a write's part.
            TracedCall flush;
            flush.call = "sync";
            int code = expectedCodeFor("EIO", call.name == "." ? flush : call);
            EXPECT_EQ(result.exitStatus, code) << where << ": " << result.standardError;
            // A preview's report line follows what it has shown.
            std::string report = result.standardOutput;
            if (std::size_t at = report.rfind("\nRuntime error "); at != std::string::npos) report.erase(0, at + 1);
            EXPECT_EQ(checkErrorReport(report, code), "") << where;
            std::string documented = documentedPlaceOf(scenario.program, label);
            EXPECT_NE(documented, "") << where << ": no place in the table";
            std::string shown = report.size() >= 30 ? report.substr(21, 9) : "";
            EXPECT_EQ(shown, documented) << where;
            if (shown == documented) reached.insert(documented);
            ++injected;
        }
        std::printf("[ faults   ] %s: EIO at %d calls\n", scenario.name, injected);
    }
    const char* const mustReach[] = {
        "0002:0036", "0002:0037", "0002:0038", "0008:0080", "0008:0082", "0008:0083", "0008:0084", "0008:0085",
        "0008:0086", "0008:0087", "0009:0090", "0009:0093", "0009:0094", "0009:0095", "0009:0096", "0009:0097",
        "0009:0098", "0009:0099", "0009:009A", "0008:0089", "0008:008A", "0008:008B", "0008:008C", "0009:009B",
        "0009:009C", "0009:009D", "0009:009E", "0007:0050", "0007:0051", "0007:0052", "0007:0053", "0007:0054",
        "0007:0055", "0007:0056", "0007:0058", "0007:0059", "0007:005A", "0007:005B", "0007:005D",
    };
    for (const char* place : mustReach) EXPECT_TRUE(reached.contains(place)) << place << " is never reached";
}

// The places that need a run of their own: the configuration's lines in
// blocks of their own, a finished log given to a run, an undo log whose
// directory is gone, an undo log that names a file outside the library's
// texts.
TEST(FaultPlaces, TheRunsOfTheirOwnStopAtTheirPlaces) {
    struct Row {
        const char* what;
        const char* program;
        const char* label;
        int status;
    };
    const Row rows[] = {
        {"an error at the configuration's first block, which holds line 1", "desctidy", "configuration data path",
         161},
        {"an error at the configuration's second block, which holds line 2", "desctidy", "configuration case rule",
         161},
        {"a finished log given to a run", "desctidy", "log refused", 80},
        {"the log of a library since moved", "undo", "directory", 3},
        {"a log that names fbases.dat given to an undo", "undo", "log refused", 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDirectory scratch;
        std::string work = scratch.file("library");
        std::filesystem::create_directory(work);
        writeSmallLibrary(work, 0);
        ProcessResult result;
        if (std::string(row.label).starts_with("configuration")) {
            // Line 1 fills the first 128-byte block with its line end
            // (the path is its first 80 characters): line 2 is the second
            // block's.
            writeFileText(work + "/desctidy.cfg", std::string(126, 'x') + "\r\n1\r\n");
            FaultPlan tracing;
            tracing.tracePath = scratch.file("trace");
            runDesctidy(work, tracing, {});
            int block = std::string(row.label) == "configuration data path" ? 1 : 2;
            long failing = 0;
            int reads = 0;
            for (const TracedCall& call : readTrace(tracing.tracePath)) {
                if (call.call == "read" && call.name.ends_with("desctidy.cfg") && ++reads == block) failing = call.number;
            }
            ASSERT_GT(failing, 0);
            FaultPlan plan;
            plan.at = failing;
            plan.kind = "EIO";
            result = runDesctidy(work, plan, {});
        } else if (std::string(row.program) == "desctidy" && std::string(row.label) == "log refused") {
            ASSERT_EQ(runDesctidy(work, {}, {"--undo-log=" + logFile}).exitStatus, 0);
            result = runDesctidy(work, {}, {"--undo-log=" + logFile});
        } else if (std::string(row.program) == "undo" && std::string(row.label) == "log refused") {
            // Whole as a run writes a block, but of a file no run changes.
            char resolved[4096];
            std::string log = undoLogHeader({"desctidy", ::realpath(work.c_str(), resolved), ""});
            std::vector<std::uint8_t> before = {5, 'h', 'e', 'l', 'l', 'o'}, after = {5, 'H', 'e', 'l', 'l', 'o'};
            std::string block = undoBlockStart("fbases.dat");
            appendUndoEntry(block, 41, before.data(), after.data(), before.size());
            writeFileText(work + "/" + logFile, log + block + undoBlockEnd(block, 1) + "finished\n");
            result = runDesctidy(work, {}, {"--undo=" + logFile});
        } else {
            ASSERT_EQ(runDesctidy(work, {}, {"--undo-log=" + logFile}).exitStatus, 0);
            std::string moved = scratch.file("moved");
            std::filesystem::rename(work, moved);
            result = runDesctidy(moved, {}, {"--undo=" + logFile});
        }
        EXPECT_EQ(result.exitStatus, row.status) << result.standardError;
        EXPECT_EQ(checkErrorReport(result.standardOutput, row.status), "");
        std::string shown = result.standardOutput.size() >= 30 ? result.standardOutput.substr(21, 9) : "";
        EXPECT_EQ(shown, documentedPlaceOf(row.program, row.label));
    }
}

// The places no test can reach, and why. check_sites.h says the same on
// each site's line.
const std::map<std::string, std::string>& unreachablePlaces() {
    static const std::map<std::string, std::string> places = [] {
        std::map<std::string, std::string> every = {
            {"0004:0040", "the console sets no result code"}, {"0004:0041", "the console sets no result code"},
            {"0003:0063", "the console sets no result code"}, {"0003:0064", "the console sets no result code"},
            {"0003:0065", "the console sets no result code"}, {"0003:0069", "the console sets no result code"},
            {"0003:006A", "the console sets no result code"}, {"0003:006B", "the console sets no result code"},
            {"0003:006E", "the position is kept by the program, no call"},
            {"0007:0057", "the preview holds no lock, its release makes no call"},
            {"0007:005C", "the preview holds no lock, its release makes no call"},
            {"0009:0092", "the working directory is asked after desctidy.cfg was read from it"},
        };
        // desctidy-dump's places, 000A:00A0 to 000A:00AD.
        for (unsigned offset = 0xA0; offset <= 0xAD; ++offset) {
            char place[16];
            std::snprintf(place, sizeof place, "000A:%04X", offset);
            every[place] = "desctidy-dump's walk goes on past a failure and shows no place";
        }
        return every;
    }();
    return places;
}

// Every site of the code's table (checkSites) is in the fault tests' copy of
// it (and so reached by a fault test) or is one that cannot be reached, and
// then its line in check_sites.h says why.
TEST(FaultPlaces, EveryPlaceOfTheTableIsReachedOrSaysWhyNot) {
    std::ifstream header(std::string(SAMPLE_LIBRARY_DIRECTORY) + "/../../foundation/common/check_sites.h");
    ASSERT_TRUE(header);
    // The offsets whose enumerator's line says that no fault reaches it.
    std::set<unsigned> saysWhyNot;
    for (std::string line; std::getline(header, line);) {
        std::size_t number = line.find(" = 0x");
        if (number == std::string::npos || line.find("no fault reaches it: ") == std::string::npos) continue;
        saysWhyNot.insert(static_cast<unsigned>(std::stoul(line.substr(number + 3), nullptr, 16)));
    }
    std::set<std::string> copied = everyDocumentedPlace();
    for (const CheckSiteEntry& entry : checkSites) {
        Place at = placeOf(entry.site);
        char text[16];
        std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(at.segment),
                      static_cast<unsigned>(at.offset));
        std::string place = text;
        auto unreachable = unreachablePlaces().find(place);
        if (unreachable == unreachablePlaces().end()) {
            EXPECT_TRUE(copied.contains(place)) << place << " is reached by no fault test";
            EXPECT_FALSE(saysWhyNot.contains(at.offset)) << place << ": reached, yet check_sites.h says not";
        } else {
            EXPECT_FALSE(copied.contains(place)) << place;
            EXPECT_TRUE(saysWhyNot.contains(at.offset))
                << place << ": check_sites.h does not say that no fault reaches it (" << unreachable->second << ")";
        }
    }
    EXPECT_EQ(std::size(checkSites), copied.size() + unreachablePlaces().size());
}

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
