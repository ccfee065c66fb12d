// What no stop of any kind may do to the library: a kill that tears a
// write at a page boundary, with and without an undo log, kills at random
// moments of a run with a log, a board that writes the bytes outside the
// descriptions without any lock while desctidy cleans; and an undo after a
// real run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"
#include "undo_log.h"

namespace {

const std::string logFile = "undo.log";

// The library without the log, which lives beside it.
LibrarySnapshot libraryIn(const std::string& directory) {
    LibrarySnapshot files = snapshotOf(directory);
    files.erase(logFile);
    return files;
}

std::vector<std::string> desctidyWith(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), DESCTIDY_PROGRAM);
    return arguments;
}

// desctidy over a fresh crossing library in `directory`, torn at `call`.
ProcessResult runTornAt(const TracedCall& call, const std::string& directory,
                        const std::vector<std::string>& arguments = {}) {
    writeCrossingLibrary(directory);
    FaultPlan plan;
    plan.at = call.number;
    plan.kind = "tear";
    std::vector<std::string> argv = withFaults(DESCTIDY_PROGRAM, directory, plan);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runWithoutTerminal(argv, directory);
}

// A tear at every write of a run that crosses a page boundary of its file,
// the log's own writes included: the process is killed with the bytes up
// to the boundary written. A rerun with the same log must end in exactly
// the library of a run without kills. Without a log the same tears are
// tabled: a rerun repairs some and not others.
TEST(Tear, AtEveryCrossingWriteARerunWithTheLogGivesTheExactResult) {
    ScratchDirectory model, traces;
    writeCrossingLibrary(model.path);
    LibrarySnapshot original = libraryIn(model.path);
    FaultPlan tracing;
    tracing.tracePath = traces.file("trace");
    ProcessResult complete = runWithoutTerminal(
        withFaults(DESCTIDY_PROGRAM, model.path, tracing), model.path);
    ASSERT_EQ(complete.exitStatus, 0);
    // The same run with its log, for the numbers of its calls.
    ScratchDirectory logged;
    writeCrossingLibrary(logged.path);
    FaultPlan loggedTracing;
    loggedTracing.tracePath = traces.file("logged-trace");
    std::vector<std::string> argv = withFaults(DESCTIDY_PROGRAM, logged.path, loggedTracing);
    argv.push_back("--undo-log=" + logFile);
    ASSERT_EQ(runWithoutTerminal(argv, logged.path).exitStatus, 0);
    LibrarySnapshot expected = libraryIn(model.path);
    ASSERT_EQ(libraryIn(logged.path), expected);

    int tears = 0, exact = 0, logTears = 0;
    for (const TracedCall& call : readTrace(loggedTracing.tracePath)) {
        if (!crossesPage(call)) continue;
        ++tears;
        logTears += call.name == logFile;
        ScratchDirectory work;
        ProcessResult torn = runTornAt(call, work.path, {"--undo-log=" + logFile});
        std::string problem;
        if (torn.termSignal != SIGKILL) problem = "not killed by the tear";
        ProcessResult rerun = runWithoutTerminal(desctidyWith({"--undo-log=" + logFile}), work.path);
        if (problem.empty() && rerun.exitStatus != 0) {
            problem = "the rerun ended with " + std::to_string(rerun.exitStatus) + ": " + rerun.standardError;
        }
        if (problem.empty()) problem = describeDifference(expected, libraryIn(work.path));
        UndoLogContents contents;
        if (problem.empty() && (!readUndoLog(work.file(logFile), contents) || !contents.finished)) {
            problem = "the log is not finished after the rerun";
        }
        EXPECT_EQ(problem, "") << "tear of the write at call " << call.number << " (" << call.name << " byte "
                               << call.offset << ", " << call.count << " bytes)";
        exact += problem.empty();
    }
    std::printf("[ tears    ] with the log: %d tears (%d of the log's own writes), %d reruns exact\n", tears,
                logTears, exact);

    // Taken back at once instead, from the killed run's log: a torn text is
    // the run's own and goes back whole with the rest.
    for (const TracedCall& call : readTrace(loggedTracing.tracePath)) {
        if (!crossesPage(call)) continue;
        ScratchDirectory work;
        EXPECT_EQ(runTornAt(call, work.path, {"--undo-log=" + logFile}).termSignal, SIGKILL);
        ProcessResult undo = runWithoutTerminal(desctidyWith({"--undo=" + logFile}), work.path);
        EXPECT_EQ(undo.exitStatus, 0);
        EXPECT_NE(undo.standardOutput.find(" 0 changes left"), std::string::npos) << undo.standardOutput;
        EXPECT_EQ(describeDifference(original, libraryIn(work.path)), "")
            << "undo after the tear of the write at call " << call.number;
    }
    EXPECT_GE(tears - logTears, 4) << "the library has fewer crossing writes than it was made for";

    // Without a log nothing can tell a torn text from one typed so: what a
    // plain rerun makes of each tear, as a table.
    std::printf("[ tears    ] without a log:\n");
    for (const TracedCall& call : readTrace(tracing.tracePath)) {
        if (!crossesPage(call)) continue;
        ScratchDirectory work;
        ProcessResult torn = runTornAt(call, work.path);
        EXPECT_EQ(torn.termSignal, SIGKILL);
        ProcessResult rerun = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
        std::string difference = describeDifference(expected, libraryIn(work.path));
        std::printf("[ tears    ]   %s byte %lld: %s\n", call.name.c_str(), call.offset,
                    rerun.exitStatus != 0   ? "the rerun failed"
                    : difference.empty()    ? "repaired by the rerun"
                                            : ("left damaged (" + difference + ")").c_str());
    }
}

// SIGKILL at random moments of a run with a log, each followed by a rerun
// with the same log: the result is exact every time.
TEST(KillWithALog, AtRandomMomentsEachRerunWithTheLogIsExact) {
    ScratchDirectory pristine;
    writeLargeLibrary(pristine.path, 4, 900, 1200, 31);
    LibrarySnapshot original = snapshotOf(pristine.path);
    ScratchDirectory model;
    restoreSnapshot(model.path, original);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runWithoutTerminal(desctidyWith({"--undo-log", logFile}), model.path).exitStatus, 0);
    auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    LibrarySnapshot expected = libraryIn(model.path);

    std::mt19937 random(7);
    std::uniform_int_distribution<long> moment(0, duration.count());
    int kills = 0, exact = 0, killedTwice = 0;
    for (int i = 0; i < 12; ++i) {
        ScratchDirectory work;
        restoreSnapshot(work.path, original);
        std::string problem;
        // Killed, rerun and killed again now and then before the last rerun.
        for (int kill = 0; kill < 1 + (i % 3 == 2); ++kill) {
            pid_t pid = startWithoutTerminal(desctidyWith({"--undo-log=" + logFile}), work.path);
            EXPECT_TRUE(waitUntilHandling(pid, SIGINT));
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            ::kill(pid, SIGKILL);
            int termSignal = 0;
            int status = waitForEnd(pid, termSignal);
            if (termSignal != SIGKILL && status != 0) problem = "ended with " + std::to_string(status);
            killedTwice += kill == 1;
            ++kills;
            // A run killed after it ended leaves a finished log: take a new one.
            UndoLogContents contents;
            if (readUndoLog(work.file(logFile), contents) && contents.finished) break;
        }
        UndoLogContents contents;
        bool finished = readUndoLog(work.file(logFile), contents) && contents.finished;
        if (problem.empty() && !finished) {
            ProcessResult rerun = runWithoutTerminal(desctidyWith({"--undo-log=" + logFile}), work.path);
            if (rerun.exitStatus != 0) problem = "the rerun ended with " + std::to_string(rerun.exitStatus);
        }
        if (problem.empty()) problem = describeDifference(expected, libraryIn(work.path));
        // The log of the killed run and its rerun takes the whole library back.
        if (problem.empty()) {
            ProcessResult undo = runWithoutTerminal(desctidyWith({"--undo=" + logFile}), work.path);
            if (undo.exitStatus != 0) problem = "the undo ended with " + std::to_string(undo.exitStatus);
            else problem = describeDifference(original, libraryIn(work.path));
            if (!problem.empty()) problem = "after the undo: " + problem;
        }
        EXPECT_EQ(problem, "") << "stop " << i;
        exact += problem.empty();
    }
    std::printf("[ kills    ] with a log, %ld ms run: %d kills (%d second kills), %d reruns exact and undone\n",
                static_cast<long>(duration.count() / 1000), kills, killedTwice, exact);
}

// An interrupted run and one stopped by a failure mark their logs finished,
// and an undo of each gives the original files back.
TEST(UndoAfterARun, AStoppedRunsLogIsFinishedAndTakesItBack) {
    ScratchDirectory pristine;
    writeLargeLibrary(pristine.path, 3, 900, 600, 17);
    LibrarySnapshot original = snapshotOf(pristine.path);
    for (int stop = 0; stop < 2; ++stop) {
        ScratchDirectory work;
        restoreSnapshot(work.path, original);
        int status = 0, termSignal = 0;
        if (stop == 0) {
            pid_t pid = startWithoutTerminal(desctidyWith({"--undo-log=" + logFile}), work.path);
            EXPECT_TRUE(waitUntilHandling(pid, SIGINT));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            ::kill(pid, SIGINT);
            status = waitForEnd(pid, termSignal);
            EXPECT_TRUE(status == 255 || status == 0) << status;
        } else {
            // 50 stray bytes after the last listing file's records: 100.
            Bytes listing = readFileBytes(work.file("BASE2.DIR"));
            listing.resize(listing.size() + 50, 0xEE);
            writeFileBytes(work.file("BASE2.DIR"), listing);
            status = runWithoutTerminal(desctidyWith({"--undo-log=" + logFile}), work.path).exitStatus;
            EXPECT_EQ(status, 100);
        }
        UndoLogContents contents;
        ASSERT_TRUE(readUndoLog(work.file(logFile), contents));
        EXPECT_TRUE(contents.finished) << "stopped with " << status;
        ProcessResult undo = runWithoutTerminal(desctidyWith({"--undo=" + logFile}), work.path);
        EXPECT_EQ(undo.exitStatus, 0);
        LibrarySnapshot expected = original;
        if (stop == 1) expected["BASE2.DIR"].resize(expected["BASE2.DIR"].size() + 50, 0xEE);
        EXPECT_EQ(describeDifference(expected, libraryIn(work.path)), "") << "stopped with " << status;
    }
}

// A complete run, then an undo: the original files byte for byte; with
// texts the sysop edited after the run kept as edited.
TEST(UndoAfterARun, GivesBackTheOriginalExceptWhatWasEditedSince) {
    ScratchDirectory work;
    writeLargeLibrary(work.path, 2, 300, 200, 5);
    LibrarySnapshot original = snapshotOf(work.path);
    ASSERT_EQ(runWithoutTerminal(desctidyWith({"--undo-log=" + logFile}), work.path).exitStatus, 0);
    // The sysop edits two descriptions and a line after the run.
    const std::pair<std::string, std::size_t> edits[] = {
        {"BASE0.DIR", 7 * 146 + 13}, {"BASE1.DIR", 150 * 146 + 13}, {"extended.dat", 30 * 204 + 51}};
    LibrarySnapshot expected = original;
    for (const auto& [file, offset] : edits) {
        Bytes bytes = readFileBytes(work.file(file));
        std::string text = "Edited by the sysop";
        bytes[offset] = static_cast<std::uint8_t>(text.size());
        std::memcpy(bytes.data() + offset + 1, text.data(), text.size());
        writeFileBytes(work.file(file), bytes);
        std::copy_n(bytes.begin() + static_cast<long>(offset), 51,
                    expected[file].begin() + static_cast<long>(offset));
    }
    ProcessResult undo = runWithoutTerminal(desctidyWith({"--undo=" + logFile}), work.path);
    EXPECT_EQ(undo.exitStatus, 0) << undo.standardError;
    EXPECT_NE(undo.standardOutput.find(" changes undone, 3 changes left as they changed since\n"), std::string::npos)
        << undo.standardOutput;
    EXPECT_EQ(describeDifference(expected, libraryIn(work.path)), "");
}

// On a terminal the undo shows the panel as a run does and ends with the
// banner; its one line follows below it.
TEST(UndoAfterARun, ShowsThePanelOnATerminal) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    LibrarySnapshot original = snapshotOf(work.path);
    ASSERT_EQ(runWithoutTerminal(desctidyWith({"--undo-log=" + logFile}), work.path).exitStatus, 0);
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start({DESCTIDY_PROGRAM, "--undo=" + logFile}, work.path));
    ASSERT_TRUE(terminal.waitForExit());
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_TRUE(terminal.screenContains("DESCTIDY V1.0 - KORVALD SOFTWARE")) << terminal.dump();
    EXPECT_TRUE(terminal.screenContains("changes undone, 0 changes left as they changed since")) << terminal.dump();
    EXPECT_EQ(describeDifference(original, libraryIn(work.path)), "");
}

// A board that rewrites bytes outside the descriptions as fast as it can,
// without any lock, while desctidy cleans: since only the bytes of the
// fields that change are written, none of its updates is lost.
TEST(UnlockedBoard, NoneOfItsUpdatesOutsideTheDescriptionsIsLost) {
    ScratchDirectory work;
    writeLargeLibrary(work.path, 1, 6000, 0, 9);
    LibrarySnapshot original = snapshotOf(work.path);
    ScratchDirectory model;
    restoreSnapshot(model.path, original);
    ASSERT_EQ(runWithoutTerminal({DESCTIDY_PROGRAM}, model.path).exitStatus, 0);
    LibrarySnapshot cleaned = snapshotOf(model.path);

    constexpr std::size_t recordSize = 146, counterOffset = 140;
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    pid_t board = ::fork();
    if (board == 0) {
        ::close(stop[1]);
        int fd = ::open(work.file("BASE0.DIR").c_str(), O_RDWR);
        if (fd < 0) ::_exit(10);
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        // Each record's two counter bytes get the number of the update;
        // the last number written to each is the one that must stay.
        std::vector<std::uint16_t> last(6000, 0);
        std::uint32_t state = 99;
        std::uint16_t number = 0;
        char byte;
        while (::read(stop[0], &byte, 1) < 0) {
            state = state * 1664525u + 1013904223u;
            std::size_t record = (state >> 8) % 6000;
            number = static_cast<std::uint16_t>(number + 1);
            std::uint8_t counter[2] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8)};
            if (::pwrite(fd, counter, 2, static_cast<off_t>(record * recordSize + counterOffset)) != 2) ::_exit(11);
            last[record] = number;
        }
        int out = ::open(work.file("board.updates").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::write(out, last.data(), last.size() * 2) != static_cast<ssize_t>(last.size() * 2)) ::_exit(12);
        ::_exit(0);
    }
    ::close(stop[0]);
    ProcessResult run = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(board, &status, 0), board);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(run.exitStatus, 0);

    Bytes updates = readFileBytes(work.file("board.updates"));
    Bytes listing = readFileBytes(work.file("BASE0.DIR"));
    const Bytes& expected = cleaned.at("BASE0.DIR");
    int updated = 0, lost = 0, descriptionsWrong = 0;
    for (std::size_t record = 0; record < 6000; ++record) {
        std::uint16_t number = static_cast<std::uint16_t>(updates[2 * record] | updates[2 * record + 1] << 8);
        const std::uint8_t* now = listing.data() + record * recordSize;
        const std::uint8_t* want = expected.data() + record * recordSize;
        if (number != 0) {
            ++updated;
            lost += (now[counterOffset] | now[counterOffset + 1] << 8) != number;
        }
        descriptionsWrong += std::memcmp(now + 13, want + 13, 61) != 0;
    }
    std::printf("[ board    ] %d records updated without a lock during the run, %d updates lost\n", updated, lost);
    EXPECT_GT(updated, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(descriptionsWrong, 0);
}

// A log that a run may not take is refused before anything is opened (no
// desctidy.cfg here at all), with 80 and a line that says why.
TEST(UndoLogOption, AFinishedLogOrOneOfAnotherLibraryIsRefused) {
    ScratchDirectory work, other;
    writeSmallLibrary(work.path, 0);
    ASSERT_EQ(runWithoutTerminal(desctidyWith({"--undo-log=" + logFile}), work.path).exitStatus, 0);
    ScratchDirectory empty;
    ProcessResult refused = runWithoutTerminal(desctidyWith({"--undo-log=" + work.file(logFile)}), empty.path);
    EXPECT_EQ(refused.exitStatus, undoLogExists);
    EXPECT_EQ(checkErrorReport(refused.standardOutput, undoLogExists), "");
    EXPECT_NE(refused.standardError.find("the undo log is finished"), std::string::npos) << refused.standardError;

    // An unfinished log of the first library given to a run of another.
    Bytes log = readFileBytes(work.file(logFile));
    std::string text(log.begin(), log.end());
    text.resize(text.size() - std::string("finished\n").size());
    writeFileText(other.file("killed.log"), text);
    writeSmallLibrary(other.path, 1);
    LibrarySnapshot before = snapshotOf(other.path);
    refused = runWithoutTerminal(desctidyWith({"--undo-log=killed.log"}), other.path);
    EXPECT_EQ(refused.exitStatus, undoLogExists);
    EXPECT_NE(refused.standardError.find("of another library"), std::string::npos) << refused.standardError;
    EXPECT_EQ(describeDifference(before, snapshotOf(other.path)), "");

    for (std::vector<std::string> arguments : {std::vector<std::string>{"--undo-log"}, {"--preview", "--undo-log=x"},
                                               {"--undo-log=x", "--undo=y"}}) {
        EXPECT_EQ(runWithoutTerminal(desctidyWith(arguments), work.path).exitStatus, 64) << arguments.back();
    }
}

// Another program that holds record `held` of a file under a classic lock
// until the record before it holds `before` (the run has done it and waits
// for the held one), then cuts the file to `keepBytes` and lets the lock go.
pid_t shortenUnderLock(const std::string& path, std::size_t recordSize, std::size_t held, long long keepBytes,
                       const Bytes& before) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        int fd = ::open(path.c_str(), O_RDWR);
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(held * recordSize);
        range.l_len = static_cast<off_t>(recordSize);
        if (fd < 0 || ::fcntl(fd, F_SETLKW, &range) != 0) ::_exit(10);
        if (::write(ready[1], "R", 1) != 1) ::_exit(11);
        Bytes record(recordSize);
        auto at = static_cast<off_t>((held - 1) * recordSize);
        while (::pread(fd, record.data(), recordSize, at) != static_cast<ssize_t>(recordSize) || record != before) {
            ::usleep(1000);
        }
        if (::ftruncate(fd, static_cast<off_t>(keepBytes)) != 0) ::_exit(12);
        range.l_type = F_UNLCK;
        ::fcntl(fd, F_SETLK, &range);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    bool holding = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return holding ? pid : -1;
}

// A listing file or extended.dat that the board shortens to a whole record
// while desctidy cleans it has simply ended: exit 0, every record left
// cleaned, and the files after it (extended.dat) cleaned too. Cut inside a
// record, it is a read short of a record: 100, with the size it has now,
// and nothing after it cleaned.
TEST(ShortenedFile, EndsTheFileAndTheRunGoesOn) {
    struct Case {
        std::string name;
        std::size_t recordSize, held;
        long long keepBytes;
        int exitStatus;
        std::string line;
    };
    const Case cases[] = {
        {"BASE0.DIR", 146, 25, 25 * 146, 0, ""},
        {"extended.dat", 204, 20, 20 * 204, 0, ""},
        {"BASE0.DIR", 146, 25, 3640, 100, "3640 bytes: 136 bytes after the last whole 146-byte record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " cut to " + std::to_string(c.keepBytes));
        ScratchDirectory work, model;
        writeLargeLibrary(work.path, 2, 40, 30, 3);
        LibrarySnapshot original = snapshotOf(work.path);
        restoreSnapshot(model.path, original);
        ASSERT_EQ(runWithoutTerminal({DESCTIDY_PROGRAM}, model.path).exitStatus, 0);
        LibrarySnapshot cleaned = snapshotOf(model.path);
        LibrarySnapshot expected = c.exitStatus == 0 ? cleaned : original;
        expected[c.name] = cleaned[c.name];
        expected[c.name].resize(static_cast<std::size_t>(c.keepBytes));
        auto recordBefore = cleaned[c.name].begin() + static_cast<long>((c.held - 1) * c.recordSize);
        Bytes before(recordBefore, recordBefore + static_cast<long>(c.recordSize));

        pid_t board = shortenUnderLock(work.file(c.name), c.recordSize, c.held, c.keepBytes, before);
        ASSERT_GT(board, 0);
        ProcessResult run = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
        int status = 0;
        ::waitpid(board, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.standardError;
        EXPECT_NE(run.standardError.find(c.line), std::string::npos) << run.standardError;
        EXPECT_EQ(describeDifference(expected, snapshotOf(work.path)), "");
    }
}

TEST(ShortenedFile, LinesiftReviewsToTheNewEnd) {
    ScratchDirectory work;
    writeConfig(work.path, "", 'X');
    writeFileBytes(work.file("extended.dat"),
                   recordBytes(std::vector{makeExtended({"drop me", "b", "c", "d"}, 0),
                                           makeExtended({"e", "f", "g", "h"}, 1),
                                           makeExtended({"i", "j", "k", "l"}, 2)}));
    Bytes expected = readFileBytes(work.file("extended.dat"));
    expected.resize(204);
    expected[0] = 50;
    std::fill_n(expected.begin() + 1, 50, ' ');
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start({LINESIFT_PROGRAM}, work.path));
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.screenContains("[1] Do you want"); }));
    // Shortened to its first record while the question is on screen.
    ASSERT_EQ(::truncate(work.file("extended.dat").c_str(), 204), 0);
    terminal.type("nyyy");
    ASSERT_TRUE(terminal.waitForExit());
    EXPECT_EQ(terminal.exitStatus(), 0) << terminal.dump();
    EXPECT_TRUE(terminal.screenContains("LINESIFT V1.0"));
    EXPECT_EQ(readFileBytes(work.file("extended.dat")), expected);
}

// A name found by its letter case goes through status queries (lstat) of
// its path: a query that fails is the open's failure, with the code its
// errno maps to, and nothing is written after it.
TEST(FailedQuery, AStatusQueryOfTheCaseFallbackStopsTheOpen) {
    ScratchDirectory model, traces;
    writeSmallLibrary(model.path, 0);
    // The listing file as a DOS library names it.
    ASSERT_EQ(::rename(model.file("ALPHA.DIR").c_str(), model.file("alpha.dir").c_str()), 0);
    LibrarySnapshot original = snapshotOf(model.path);
    FaultPlan tracing;
    tracing.tracePath = traces.file("trace");
    ASSERT_EQ(runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, model.path, tracing), model.path).exitStatus, 0);
    int queries = 0;
    for (const TracedCall& call : readTrace(tracing.tracePath)) {
        if (call.call != "stat") continue;
        ++queries;
        ScratchDirectory work;
        restoreSnapshot(work.path, original);
        FaultPlan plan;
        plan.at = call.number;
        plan.kind = "EIO";
        ProcessResult result = runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, work.path, plan), work.path);
        EXPECT_EQ(result.exitStatus, 161) << "EIO at call " << call.number << " (" << call.name << ")";
        EXPECT_EQ(checkErrorReport(result.standardOutput, 161), "");
        // Stopped at the open of alpha.dir: nothing of the library written.
        EXPECT_EQ(describeDifference(original, snapshotOf(work.path)), "");
    }
    EXPECT_GT(queries, 0);
}

// linesift logs its rejections the same way, and desctidy --undo takes
// them back.
TEST(LinesiftUndoLog, RejectionsAreLoggedAndTakenBackByDesctidy) {
    ScratchDirectory work;
    writeConfig(work.path, "", 'X');
    writeFileBytes(work.file("extended.dat"),
                   recordBytes(std::vector{makeExtended({"keep", "drop me", "keep", "drop me too"}, 0),
                                           makeExtended({"a", "b", "c", "d"}, 1)}));
    LibrarySnapshot original = snapshotOf(work.path);
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start({LINESIFT_PROGRAM, "--undo-log", logFile}, work.path));
    terminal.type("ynynyyyy");
    ASSERT_TRUE(terminal.waitForExit());
    EXPECT_EQ(terminal.exitStatus(), 0);
    Bytes extended = readFileBytes(work.file("extended.dat"));
    EXPECT_EQ(extended[51], 50);
    EXPECT_EQ(extended[153], 50);
    UndoLogContents contents;
    ASSERT_TRUE(readUndoLog(work.file(logFile), contents));
    EXPECT_TRUE(contents.finished);
    EXPECT_EQ(contents.identity.program, "linesift");
    ASSERT_EQ(contents.changes.size(), 2u);
    EXPECT_EQ(contents.changes[1].offset, 153);

    ProcessResult undo = runWithoutTerminal(desctidyWith({"--undo=" + logFile}), work.path);
    EXPECT_EQ(undo.exitStatus, 0);
    EXPECT_NE(undo.standardOutput.find(": 2 changes undone, 0 changes left"), std::string::npos) << undo.standardOutput;
    EXPECT_EQ(describeDifference(original, libraryIn(work.path)), "");
    // A desctidy run will not take linesift's unfinished log to go on with.
    Bytes log = readFileBytes(work.file(logFile));
    writeFileBytes(work.file("killed.log"), Bytes(log.begin(), log.end() - 9));
    ProcessResult refused = runWithoutTerminal(desctidyWith({"--undo-log=killed.log"}), work.path);
    EXPECT_EQ(refused.exitStatus, undoLogExists);
}

}  // namespace
