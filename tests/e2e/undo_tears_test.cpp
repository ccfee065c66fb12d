// What an undo log must mend and what it must refuse: a field torn in any
// shape (a run's write cut short, an undo's, the pages and 512-byte sectors
// of a write that a power cut kept in any order) is made exact by a rerun
// with the log and by an undo; an undo killed inside a write is finished by
// another; every state a power cut can leave of a logged run is made exact;
// and a log that names anything but the library's texts is refused whole,
// with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <random>
#include <set>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"
#include "undo_log.h"

namespace {

const std::string logFile = "undo.log";

LibrarySnapshot libraryIn(const std::string& directory) {
    LibrarySnapshot files = snapshotOf(directory);
    files.erase(logFile);
    return files;
}

ProcessResult desctidy(const std::string& directory, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), DESCTIDY_PROGRAM);
    return runWithoutTerminal(arguments, directory);
}

// Texts that change from their length byte on, so their writes are whole
// fields: in BIG.DIR of 90 records and extended.dat of 25 many of them cross
// a 512-byte sector, some a 4 KiB page. The fault tests' writeCrossingLibrary
// without its clean tail of extended.dat, so a traced run has fewer writes
// and the power-cut states stay few.
void writeTearLibrary(const std::string& directory) {
    writeConfig(directory, "", '3');
    writeFileBytes(directory + "/fbases.dat", recordBytes(std::vector{makeFileBase("BIG", 0)}));
    std::vector<DirEntryRecord> entries;
    for (int i = 0; i < 90; ++i) {
        entries.push_back(makeDirEntry("  contact the author on the support board " + std::to_string(i), i));
    }
    writeFileBytes(directory + "/BIG.DIR", recordBytes(entries));
    std::vector<ExtendedRecord> extended;
    for (int i = 0; i < 25; ++i) {
        extended.push_back(makeExtended({"  rip graphics viewer and editor", "  line two", "three", " four"}, i));
    }
    writeFileBytes(directory + "/extended.dat", recordBytes(extended));
}

// The library before and after a logged run, and the run's finished log.
struct LoggedRun {
    ScratchDirectory work;
    LibrarySnapshot original;
    LibrarySnapshot completed;
    Bytes log;
    UndoLogContents contents;

    explicit LoggedRun(const FaultPlan* tracing = nullptr) {
        writeTearLibrary(work.path);
        original = libraryIn(work.path);
        std::vector<std::string> argv = {DESCTIDY_PROGRAM};
        if (tracing != nullptr) argv = withFaults(DESCTIDY_PROGRAM, work.path, *tracing);
        argv.push_back("--undo-log=" + logFile);
        ProcessResult run = runWithoutTerminal(argv, work.path);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        completed = libraryIn(work.path);
        log = readFileBytes(work.file(logFile));
        EXPECT_TRUE(readUndoLog(work.file(logFile), contents));
        EXPECT_TRUE(contents.finished);
    }
};

Bytes unfinished(Bytes log) {
    const std::string mark = "finished\n";
    EXPECT_TRUE(log.size() >= mark.size() && std::equal(mark.begin(), mark.end(), log.end() - 9));
    log.resize(log.size() - mark.size());
    return log;
}

// A tear: the field split at a boundary of `unit` bytes of its file, one
// side holding the new text, the other the old.
struct TearShape {
    const char* what;
    long long unit;
    bool newFirst;
};

constexpr TearShape tearShapes[] = {
    {"a run's write cut at a page", 4096, true},
    {"an undo's write cut at a page", 4096, false},
    {"a later sector kept, an earlier lost", 512, false},
    {"an earlier sector kept, a later lost", 512, true},
};

// Every logged field that crosses a boundary of the shape is torn so; of the
// rest, every third is left as before the run (not yet written) and the
// others as after it. Gives the number of fields torn.
int tearFields(LibrarySnapshot& files, const UndoLogContents& contents, const TearShape& shape) {
    int torn = 0, other = 0;
    for (const UndoChange& change : contents.changes) {
        Bytes& file = files[change.file];
        auto size = static_cast<long long>(change.after.size());
        long long boundary = (change.offset / shape.unit + 1) * shape.unit;
        auto at = file.begin() + change.offset;
        if (boundary < change.offset + size) {
            auto cut = static_cast<std::size_t>(boundary - change.offset);
            const auto& first = shape.newFirst ? change.after : change.before;
            const auto& second = shape.newFirst ? change.before : change.after;
            std::copy(first.begin(), first.begin() + static_cast<long>(cut), at);
            std::copy(second.begin() + static_cast<long>(cut), second.end(), at + static_cast<long>(cut));
            ++torn;
        } else if (other++ % 3 == 0) {
            std::copy(change.before.begin(), change.before.end(), at);
        }
    }
    return torn;
}

TEST(TearShapes, EachIsMadeExactByARerunWithTheLogAndByAnUndo) {
    LoggedRun run;
    ASSERT_FALSE(HasFailure());
    for (const TearShape& shape : tearShapes) {
        for (bool undo : {false, true}) {
            // In the directory of the run: the log names it.
            const ScratchDirectory& work = run.work;
            LibrarySnapshot files = run.completed;
            int torn = tearFields(files, run.contents, shape);
            ASSERT_GE(torn, 2) << shape.what << ": the library has too few crossing fields";
            restoreSnapshot(work.path, files);
            writeFileBytes(work.file(logFile), undo ? run.log : unfinished(run.log));
            ProcessResult result = desctidy(work.path, {undo ? "--undo=" + logFile : "--undo-log=" + logFile});
            EXPECT_EQ(result.exitStatus, 0) << shape.what << ": " << result.standardError;
            if (undo) {
                EXPECT_NE(result.standardOutput.find(" 0 changes left"), std::string::npos) << shape.what;
            }
            EXPECT_EQ(describeDifference(undo ? run.original : run.completed, libraryIn(work.path)), "")
                << shape.what << (undo ? ", then an undo" : ", then a rerun with the log");
        }
    }
}

// A listing file shortened since the run: the changes of the records gone
// are left as they changed, the rest taken back, nothing past the end
// written.
TEST(ShortenedSinceTheRun, TheUndoTakesBackWhatIsLeft) {
    LoggedRun run;
    ASSERT_FALSE(HasFailure());
    const ScratchDirectory& work = run.work;  // the log names it
    constexpr std::size_t kept = 40;
    Bytes listing = run.completed.at("BIG.DIR");
    listing.resize(kept * sizeof(DirEntryRecord));
    writeFileBytes(work.file("BIG.DIR"), listing);
    long gone = 0;
    for (const UndoChange& change : run.contents.changes) {
        gone += change.file == "BIG.DIR" && change.offset >= static_cast<long long>(listing.size());
    }
    ASSERT_GT(gone, 0);
    ProcessResult undo = desctidy(work.path, {"--undo=" + logFile});
    EXPECT_EQ(undo.exitStatus, 0) << undo.standardError;
    EXPECT_NE(undo.standardOutput.find(" " + std::to_string(gone) + " changes left"), std::string::npos)
        << undo.standardOutput;
    LibrarySnapshot expected = run.original;
    expected["BIG.DIR"].resize(listing.size());
    EXPECT_EQ(describeDifference(expected, libraryIn(work.path)), "");
}

// An undo killed inside each of its writes that cross a page (the old text
// before the boundary, the new after it): a second undo gives the original.
TEST(TornUndo, ASecondUndoGivesTheOriginalBytes) {
    LoggedRun run;
    ASSERT_FALSE(HasFailure());
    // In the directory of the run: the log names it.
    const ScratchDirectory& work = run.work;
    ScratchDirectory traces;
    FaultPlan tracing;
    tracing.tracePath = traces.file("trace");
    std::vector<std::string> argv = withFaults(DESCTIDY_PROGRAM, work.path, tracing);
    argv.push_back("--undo=" + logFile);
    ASSERT_EQ(runWithoutTerminal(argv, work.path).exitStatus, 0);
    int tears = 0;
    for (const TracedCall& call : readTrace(tracing.tracePath)) {
        if (!crossesPage(call) || call.name == logFile) continue;
        ++tears;
        restoreSnapshot(work.path, run.completed);
        writeFileBytes(work.file(logFile), run.log);
        FaultPlan plan;
        plan.at = call.number;
        plan.kind = "tear";
        argv = withFaults(DESCTIDY_PROGRAM, work.path, plan);
        argv.push_back("--undo=" + logFile);
        EXPECT_EQ(runWithoutTerminal(argv, work.path).termSignal, SIGKILL);
        ProcessResult again = desctidy(work.path, {"--undo=" + logFile});
        EXPECT_EQ(again.exitStatus, 0) << again.standardError;
        EXPECT_NE(again.standardOutput.find(" 0 changes left"), std::string::npos) << again.standardOutput;
        EXPECT_EQ(describeDifference(run.original, libraryIn(work.path)), "")
            << "a second undo after the tear of the write at byte " << call.offset << " of " << call.name;
    }
    EXPECT_GE(tears, 3) << "the undo made fewer crossing writes than the library was made for";
}

// What a power cut can leave of a logged run: every write flushed before
// the cut, and of each file's writes since its last flush any subset of
// their 512-byte sectors (a log's sectors past its flushed end as zeros
// where they did not reach the disk).
struct PowerCut {
    std::vector<TracedCall> trace;
    LibrarySnapshot original;
    LibrarySnapshot completed;
    Bytes log;

    const Bytes& finalBytes(const std::string& name) const {
        return name == logFile ? log : completed.at(name);
    }

    LibrarySnapshot stateAt(std::size_t cut, std::mt19937& random) const {
        LibrarySnapshot files = original;
        Bytes logNow;
        // The last flush of each file before the cut.
        std::map<std::string, std::size_t> lastSync;
        for (std::size_t i = 0; i < cut; ++i) {
            if (trace[i].call == "sync") lastSync[trace[i].name] = i;
        }
        std::bernoulli_distribution kept(0.5);
        for (std::size_t i = 0; i < cut; ++i) {
            const TracedCall& call = trace[i];
            if (call.call != "write" || call.result <= 0 || (call.name != logFile && !files.count(call.name))) continue;
            auto synced = lastSync.find(call.name);
            bool flushed = synced != lastSync.end() && synced->second > i;
            Bytes& target = call.name == logFile ? logNow : files[call.name];
            const Bytes& bytes = finalBytes(call.name);
            long long end = call.offset + call.result;
            for (long long sector = call.offset / 512 * 512; sector < end; sector += 512) {
                if (!flushed && !kept(random)) continue;
                long long from = std::max(sector, call.offset), to = std::min(sector + 512, end);
                if (static_cast<long long>(target.size()) < to) target.resize(static_cast<std::size_t>(to), 0);
                std::copy(bytes.begin() + from, bytes.begin() + to, target.begin() + from);
            }
        }
        files[logFile] = logNow;
        return files;
    }
};

// A library file written and not flushed after its last write before the
// finished mark, the log's last write; empty when there is none.
std::string notFlushedBeforeTheFinishedMark(const std::vector<TracedCall>& trace) {
    std::size_t finishedMark = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].call == "write" && trace[i].name == logFile) finishedMark = i;
    }
    std::set<std::string> written;
    for (std::size_t i = 0; i < finishedMark; ++i) {
        const TracedCall& call = trace[i];
        if (call.call == "write" && call.name != logFile) written.insert(call.name);
        if (call.call == "sync") written.erase(call.name);
    }
    return written.empty() ? "" : *written.begin();
}

TEST(PowerCut, EveryStateIsMadeExactByARerunWithTheLogAndThenAnUndo) {
    ScratchDirectory traces;
    FaultPlan tracing;
    tracing.tracePath = traces.file("trace");
    LoggedRun run(&tracing);
    ASSERT_FALSE(HasFailure());
    PowerCut cut{readTrace(tracing.tracePath), run.original, run.completed, run.log};

    EXPECT_EQ(notFlushedBeforeTheFinishedMark(cut.trace), "");

    std::mt19937 random(25);
    // Half the cuts in the run's last tenth, where the finished mark is.
    std::uniform_int_distribution<std::size_t> moment(0, cut.trace.size());
    std::uniform_int_distribution<std::size_t> lateMoment(cut.trace.size() * 9 / 10, cut.trace.size());
    int states = 0, reruns = 0, exact = 0;
    for (; states < 200; ++states) {
        std::size_t at = states % 2 == 0 ? moment(random) : lateMoment(random);
        const ScratchDirectory& work = run.work;  // the log names it
        restoreSnapshot(work.path, cut.stateAt(at, random));
        UndoLogContents contents;
        std::string problem;
        Bytes logNow = readFileBytes(work.file(logFile));
        bool finished = parseUndoLog(std::string(logNow.begin(), logNow.end()), contents, problem) && contents.finished;
        if (finished) {
            // A finished log on the disk: every change of it is there too.
            problem = describeDifference(run.completed, libraryIn(work.path));
        } else {
            ++reruns;
            ProcessResult rerun = desctidy(work.path, {"--undo-log=" + logFile});
            problem = rerun.exitStatus != 0 ? "the rerun ended with " + std::to_string(rerun.exitStatus) + ": " +
                                                  rerun.standardError
                                            : describeDifference(run.completed, libraryIn(work.path));
        }
        if (problem.empty()) {
            ProcessResult undo = desctidy(work.path, {"--undo=" + logFile});
            problem = undo.exitStatus != 0 ? "the undo ended with " + std::to_string(undo.exitStatus) + ": " +
                                                 undo.standardError
                                           : describeDifference(run.original, libraryIn(work.path));
            if (problem.empty() && undo.standardOutput.find(" 0 changes left") == std::string::npos) {
                problem = undo.standardOutput;
            }
        }
        EXPECT_EQ(problem, "") << "a power cut before call " << at << " of " << cut.trace.size()
                               << (finished ? " (log finished)" : "");
        exact += problem.empty();
    }
    std::printf("[ power    ] %d states (%d reran with the log), %d exact\n", states, reruns, exact);
}

// linesift, too, flushes extended.dat before it marks its log finished.
TEST(FlushBeforeFinished, LinesiftFlushesWhatItRejected) {
    ScratchDirectory work, traces;
    writeConfig(work.path, "", 'X');
    writeFileBytes(work.file("extended.dat"),
                   recordBytes(std::vector{makeExtended({"keep", "drop me", "keep", "drop me too"}, 0)}));
    FaultPlan tracing;
    tracing.tracePath = traces.file("trace");
    std::vector<std::string> argv = withFaults(LINESIFT_PROGRAM, work.path, tracing);
    argv.insert(argv.end(), {"--undo-log", logFile});
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start(argv, work.path));
    terminal.type("ynyn");
    ASSERT_TRUE(terminal.waitForExit());
    EXPECT_EQ(terminal.exitStatus(), 0);
    std::vector<TracedCall> trace = readTrace(tracing.tracePath);
    bool wroteExtended = std::any_of(trace.begin(), trace.end(), [](const TracedCall& call) {
        return call.call == "write" && call.name == "extended.dat";
    });
    EXPECT_TRUE(wroteExtended);
    EXPECT_EQ(notFlushedBeforeTheFinishedMark(trace), "");
}

// A log crafted to write where no run writes: each is refused whole (80)
// with a line naming the log and its first bad line, before anything is
// written, whether it is given to an undo or to a run.
struct CraftedBlock {
    std::string file;
    long long offset;
};

struct CraftedLog {
    const char* what;
    CraftedBlock bad;
    long line;
};

std::string craftedLog(const std::string& directory, const CraftedBlock& bad, bool finished) {
    std::string log = undoLogHeader({"desctidy", directory, ""});
    // A change that a run makes, first: an undo would take it back.
    std::vector<std::uint8_t> before = {5, 'h', 'e', 'l', 'l', 'o'}, after = {5, 'H', 'e', 'l', 'l', 'o'};
    for (const CraftedBlock& block : {CraftedBlock{"BIG.DIR", 146 + 13}, bad}) {
        std::string text = undoBlockStart(block.file);
        appendUndoEntry(text, block.offset, before.data(), after.data(), before.size());
        log += text + undoBlockEnd(text, 1);
    }
    if (finished) log += "finished\n";
    return log;
}

TEST(CraftedLog, IsRefusedWholeWithNothingWritten) {
    ScratchDirectory work, outside;
    writeTearLibrary(work.path);
    writeFileText(outside.file("passwd"), "root:x:0:0:root:/root:/bin/sh\nhello.....................\n");
    char resolved[4096];
    std::string directory = ::realpath(work.path.c_str(), resolved);
    const CraftedLog cases[] = {
        {"a path outside", {"../" + outside.path.substr(outside.path.rfind('/') + 1) + "/passwd", 13}, 9},
        {"an absolute path", {outside.file("passwd"), 13}, 9},
        {"fbases.dat", {"fbases.dat", 41}, 9},
        {"a listing file fbases.dat does not name", {"OTHER.DIR", 13}, 9},
        {"an offset between fields", {"BIG.DIR", 146 + 5}, 9},
        {"an offset past a record's field", {"extended.dat", 52}, 9},
        {"a record number that wraps at 2^32", {"BIG.DIR", 146LL * (1LL << 32) + 13}, 9},
        {"an offset of more than 64 bits", {"BIG.DIR", -1}, 9},
        {"an empty name", {"", 13}, 9},
    };
    for (const CraftedLog& entry : cases) {
        for (bool undo : {true, false}) {
            std::string log = craftedLog(directory, entry.bad, undo);
            if (entry.bad.offset == -1) {
                std::size_t at = log.rfind("\n-1 ") + 1;
                log.replace(at, 2, "99999999999999999999");
                std::size_t block = log.rfind("block ");
                std::size_t end = log.rfind("end ");
                log = log.substr(0, end) + undoBlockEnd(log.substr(block, end - block), 1) + (undo ? "finished\n" : "");
            }
            writeFileText(work.file(logFile), log);
            LibrarySnapshot before = snapshotOf(work.path);
            Bytes victim = readFileBytes(outside.file("passwd"));
            ProcessResult result = desctidy(work.path, {undo ? "--undo=" + logFile : "--undo-log=" + logFile});
            std::string how = std::string(entry.what) + (undo ? ", to an undo" : ", to a run");
            EXPECT_EQ(result.exitStatus, 80) << how << ": " << result.standardError;
            EXPECT_NE(result.standardError.find(logFile + ": line " + std::to_string(entry.line) + ": "),
                      std::string::npos)
                << how << ": " << result.standardError;
            EXPECT_EQ(describeDifference(before, snapshotOf(work.path)), "") << how;
            EXPECT_EQ(readFileBytes(outside.file("passwd")), victim) << how;
        }
    }
}

// A block damaged in the middle of a log is no torn tail: refused too.
TEST(CraftedLog, ADamagedBlockWithAWholeOneAfterItIsRefused) {
    ScratchDirectory work;
    writeTearLibrary(work.path);
    char resolved[4096];
    std::string log = craftedLog(::realpath(work.path.c_str(), resolved), {"extended.dat", 51}, true);
    std::size_t firstEnd = log.find("\nend ") + 5;
    log[firstEnd + 2] = log[firstEnd + 2] == '0' ? '1' : '0';  // its checksum
    writeFileText(work.file(logFile), log);
    LibrarySnapshot before = snapshotOf(work.path);
    ProcessResult result = desctidy(work.path, {"--undo=" + logFile});
    EXPECT_EQ(result.exitStatus, 80);
    EXPECT_NE(result.standardError.find(logFile + ": line 7: "), std::string::npos) << result.standardError;
    EXPECT_EQ(describeDifference(before, snapshotOf(work.path)), "");
}

}  // namespace
