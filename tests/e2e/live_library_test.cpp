// Both programs on a live library: another program (a cooperating writer
// that takes classic fcntl locks around its own read-modify-write, as a
// board updating its counters does) works on the same files while desctidy
// cleans and while linesift waits at a prompt. No update of either side may
// be lost, byte for byte; a clean library is left untouched; a record locked
// for too long stops the run with 33, and the interrupt key still stops a
// run that waits for a lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The board's download counter of a listing record: bytes 140-141, low byte
// first, outside the description.
constexpr std::size_t counterOffset = 140;

void addToCounter(std::uint8_t* record, unsigned amount) {
    unsigned value = record[counterOffset] | (record[counterOffset + 1] << 8);
    value = (value + amount) & 0xFFFF;
    record[counterOffset] = static_cast<std::uint8_t>(value & 0xFF);
    record[counterOffset + 1] = static_cast<std::uint8_t>(value >> 8);
}

bool lockRecord(int fd, short type, std::size_t record, std::size_t size) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(record * size);
    range.l_len = static_cast<off_t>(size);
    while (::fcntl(fd, F_SETLKW, &range) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Another program on one record file: it locks record `held` with a classic
// F_SETLKW lock, reads it, says so, keeps the lock for `hold`, then applies
// `change` to the bytes it read, writes them and unlocks (at once when it is
// stopped during the hold). After that, when
// `counterUpdates`, it adds 1 to the counter of random listing records, each
// under its lock held for a moment, until it is stopped; it reports how
// often it updated each record.
class CooperatingWriter {
public:
    using Change = std::function<void(std::uint8_t* record)>;

    bool start(const std::string& path, std::size_t recordSize, std::size_t held,
               std::chrono::milliseconds hold, const Change& change, bool counterUpdates) {
        path_ = path;
        int ready[2], stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) return false;
        countsPath_ = counts_.file("updates");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::_exit(work(recordSize, held, hold, change, counterUpdates, ready[1], stop[0]));
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stopFd_ = stop[1];
        char byte = 0;
        bool holding = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return pid_ > 0 && holding;
    }

    // Stops the updates; the exit status of the writer (0 when all went well).
    int stop() {
        if (stopFd_ >= 0) ::close(stopFd_);
        stopFd_ = -1;
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // How many updates each record got.
    std::vector<unsigned> updates() const {
        Bytes counts = readFileBytes(countsPath_);
        std::vector<unsigned> result(counts.size() / sizeof(unsigned));
        std::memcpy(result.data(), counts.data(), result.size() * sizeof(unsigned));
        return result;
    }

    ~CooperatingWriter() { stop(); }

private:
    int work(std::size_t size, std::size_t held, std::chrono::milliseconds hold, const Change& change,
             bool counterUpdates, int readyFd, int stopFd) {
        int fd = ::open(path_.c_str(), O_RDWR);
        if (fd < 0) return 10;
        struct stat info;
        if (::fstat(fd, &info) != 0) return 11;
        std::size_t records = static_cast<std::size_t>(info.st_size) / size;
        std::vector<unsigned> counts(records, 0);
        std::vector<std::uint8_t> record(size);
        if (!lockRecord(fd, F_WRLCK, held, size)) return 12;
        if (::pread(fd, record.data(), size, static_cast<off_t>(held * size)) != static_cast<ssize_t>(size)) return 13;
        char byte = 'H';
        if (::write(readyFd, &byte, 1) != 1) return 14;
        ::close(readyFd);
        // Held for `hold`, or until stopped.
        pollfd stopped = {stopFd, POLLIN, 0};
        ::poll(&stopped, 1, static_cast<int>(hold.count()));
        change(record.data());
        ++counts[held];
        if (::pwrite(fd, record.data(), size, static_cast<off_t>(held * size)) != static_cast<ssize_t>(size)) return 15;
        if (!lockRecord(fd, F_UNLCK, held, size)) return 16;

        std::uint32_t random = 12345;
        while (counterUpdates && ::poll(&stopped, 1, 0) == 0) {
            random = random * 1664525u + 1013904223u;
            std::size_t at = (random >> 8) % records;
            if (!lockRecord(fd, F_WRLCK, at, size)) return 17;
            if (::pread(fd, record.data(), size, static_cast<off_t>(at * size)) != static_cast<ssize_t>(size)) return 18;
            std::this_thread::sleep_for(100us);
            addToCounter(record.data(), 1);
            ++counts[at];
            if (::pwrite(fd, record.data(), size, static_cast<off_t>(at * size)) != static_cast<ssize_t>(size)) return 19;
            if (!lockRecord(fd, F_UNLCK, at, size)) return 20;
        }
        if (!counterUpdates) {
            char ignored;
            if (::read(stopFd, &ignored, 1) < 0) return 21;
        }
        ::close(fd);
        Bytes bytes(counts.size() * sizeof(unsigned));
        std::memcpy(bytes.data(), counts.data(), bytes.size());
        writeFileBytes(countsPath_, bytes);
        return 0;
    }

    ScratchDirectory counts_;
    std::string path_;
    std::string countsPath_;
    pid_t pid_ = -1;
    int stopFd_ = -1;
};

// A library of one listing file of `records` records and a small
// extended.dat, and the files as one desctidy run alone leaves them.
struct CleanedLibrary {
    ScratchDirectory work;
    LibrarySnapshot original;
    LibrarySnapshot completed;

    explicit CleanedLibrary(int records, int extendedRecords = 40) {
        writeLargeLibrary(work.path, 1, records, extendedRecords, 7);
        original = snapshotOf(work.path);
        ScratchDirectory alone;
        restoreSnapshot(alone.path, original);
        ProcessResult result = runWithoutTerminal({DESCTIDY_PROGRAM}, alone.path);
        EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
        completed = snapshotOf(alone.path);
    }
};

constexpr const char* listingName = "BASE0.DIR";

// In the middle of a block of records, so that the records of the block
// before it are still cleaned while it is held.
constexpr std::size_t heldRecord = 1000;

TEST(LiveLibrary, DesctidyKeepsEveryUpdateOfAProgramThatLocksItsRecords) {
    CleanedLibrary library(6000);
    CooperatingWriter writer;
    ASSERT_TRUE(writer.start(library.work.file(listingName), sizeof(DirEntryRecord), heldRecord, 300ms,
                             [](std::uint8_t* record) { addToCounter(record, 1000); }, true));
    ScratchDirectory traces;
    FaultPlan plan;
    plan.tracePath = traces.file("trace");
    ProcessResult result = runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, library.work.path, plan),
                                              library.work.path);
    ASSERT_EQ(writer.stop(), 0);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    // Every lock given back whole, also the ones that waited for the writer.
    EXPECT_EQ(checkLockPairing(readTrace(plan.tracePath)), "");

    // Every description as desctidy alone leaves it, every counter raised by
    // every update of the writer.
    std::vector<unsigned> updates = writer.updates();
    LibrarySnapshot expected = library.completed;
    Bytes& listing = expected.at(listingName);
    unsigned total = 0;
    for (std::size_t record = 0; record < updates.size(); ++record) {
        unsigned amount = record == heldRecord ? 1000 + updates[record] - 1 : updates[record];
        addToCounter(listing.data() + record * sizeof(DirEntryRecord), amount);
        total += updates[record];
    }
    EXPECT_GT(total, 1u) << "the writer made no update while desctidy ran";
    EXPECT_EQ(describeDifference(expected, snapshotOf(library.work.path)), "");
}

TEST(LiveLibrary, ASecondRunWritesNothingAndKeepsEveryModificationTime) {
    CleanedLibrary library(300);
    restoreSnapshot(library.work.path, library.completed);
    // Times well in the past, so any write would show.
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    for (const auto& [name, bytes] : library.completed) {
        ASSERT_EQ(::utimensat(AT_FDCWD, library.work.file(name).c_str(), past, 0), 0) << name;
    }
    ScratchDirectory traces;
    FaultPlan plan;
    plan.tracePath = traces.file("trace");
    ProcessResult result = runWithoutTerminal(withFaults(DESCTIDY_PROGRAM, library.work.path, plan),
                                              library.work.path);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    EXPECT_EQ(describeDifference(library.completed, snapshotOf(library.work.path)), "");
    for (const auto& [name, bytes] : library.completed) {
        struct stat info;
        ASSERT_EQ(::stat(library.work.file(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, past[1].tv_sec) << name << " was written";
    }
    int writes = 0, reads = 0;
    for (const TracedCall& call : readTrace(plan.tracePath)) {
        writes += call.call == "write";
        reads += call.call == "read";
    }
    EXPECT_EQ(writes, 0);
    EXPECT_GT(reads, 0);
}

// The writer holds record `heldRecord` for longer than desctidy waits.
TEST(LiveLibrary, ARecordLockedForTenSecondsStopsTheRunWith33) {
    CleanedLibrary library(3000);
    CooperatingWriter writer;
    ASSERT_TRUE(writer.start(library.work.file(listingName), sizeof(DirEntryRecord), heldRecord, 12s,
                             [](std::uint8_t*) {}, false));
    Clock::time_point started = Clock::now();
    ProcessResult result = runWithoutTerminal({DESCTIDY_PROGRAM}, library.work.path);
    auto waited = Clock::now() - started;
    LibrarySnapshot files = snapshotOf(library.work.path);
    ASSERT_EQ(writer.stop(), 0);

    EXPECT_EQ(result.exitStatus, 33);
    EXPECT_EQ(checkErrorReport(result.standardOutput, 33), "");
    // Standard error, where it names the failure, names the record.
    if (!result.standardError.empty()) {
        EXPECT_NE(result.standardError.find("record 1000 stayed locked"), std::string::npos)
            << result.standardError;
    }
    EXPECT_GE(waited, 10s);
    // Every record before the locked one cleaned, that one and the rest (and
    // extended.dat) as they were.
    LibrarySnapshot expected = library.original;
    std::size_t cleaned = heldRecord * sizeof(DirEntryRecord);
    std::copy_n(library.completed.at(listingName).begin(), cleaned, expected.at(listingName).begin());
    EXPECT_EQ(describeDifference(expected, files), "");
}

// The interrupt key while desctidy waits for a locked record: the run stops
// at once with "^C" and 255, every record before the locked one cleaned.
TEST(LiveLibrary, TheInterruptKeyStopsARunThatWaitsForALock) {
    CleanedLibrary library(3000);
    CooperatingWriter writer;
    ASSERT_TRUE(writer.start(library.work.file(listingName), sizeof(DirEntryRecord), heldRecord, 20s,
                             [](std::uint8_t*) {}, false));
    TerminalHarness terminal;
    ASSERT_TRUE(terminal.start({DESCTIDY_PROGRAM}, library.work.path));
    // Waiting: every record before the locked one is on disk.
    std::size_t cleaned = heldRecord * sizeof(DirEntryRecord);
    const Bytes& done = library.completed.at(listingName);
    bool waiting = terminal.pumpUntil([&] {
        Bytes now = readFileBytes(library.work.file(listingName));
        return std::equal(done.begin(), done.begin() + static_cast<long>(cleaned), now.begin());
    }, 8s);
    ASSERT_TRUE(waiting) << terminal.dump();
    terminal.pumpFor(200ms);
    Clock::time_point interrupted = Clock::now();
    terminal.type("\x1c");  // Ctrl-backslash, the interrupt key
    ASSERT_TRUE(terminal.waitForExit(8s));
    EXPECT_LT(Clock::now() - interrupted, 5s);
    EXPECT_EQ(terminal.exitStatus(), 255);
    EXPECT_TRUE(terminal.screenContains("^C")) << terminal.dump();
    LibrarySnapshot files = snapshotOf(library.work.path);
    ASSERT_EQ(writer.stop(), 0);
    LibrarySnapshot expected = library.original;
    std::copy_n(done.begin(), cleaned, expected.at(listingName).begin());
    EXPECT_EQ(describeDifference(expected, files), "");
}

// linesift at the prompt of record 0's first line while desctidy cleans the
// whole library and the board edits line 3 of that record under its lock,
// holding the lock when the operator rejects line 1: the rejection waits for
// the lock, and record 0 then holds desctidy's cleaned lines, the board's
// line 3 and the blanked line 1.
TEST(LiveLibrary, LinesiftKeepsWhatOthersChangedWhileItsQuestionWasOnScreen) {
    ScratchDirectory work;
    writeConfig(work.path, "", '1');
    writeFileBytes(work.file("fbases.dat"), {});
    writeFileBytes(work.file("extended.dat"),
                   recordBytes(std::vector{makeExtended({"  first LINE", "  second LINE", "third", "FOURTH"}, 0),
                                           makeExtended({"one", "two", "three", "four"}, 1)}));
    TerminalHarness terminal;
    ScratchDirectory traces;
    FaultPlan plan;
    plan.tracePath = traces.file("trace");
    ASSERT_TRUE(terminal.start(withFaults(LINESIFT_PROGRAM, work.path, plan), work.path));
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.screenContains("[1] Do you want"); })) << terminal.dump();

    ProcessResult tidied = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
    ASSERT_EQ(tidied.exitStatus, 0) << tidied.standardOutput;
    Bytes afterDesctidy = readFileBytes(work.file("extended.dat"));
    ASSERT_NE(afterDesctidy, recordBytes(std::vector{makeExtended({"  first LINE", "  second LINE", "third", "FOURTH"}, 0),
                                                     makeExtended({"one", "two", "three", "four"}, 1)}));

    BoundedString<50> boardLine;
    boardLine.assign("edited on the board");
    CooperatingWriter board;
    ASSERT_TRUE(board.start(work.file("extended.dat"), sizeof(ExtendedRecord), 0, 700ms,
                            [&](std::uint8_t* record) {
                                std::memcpy(record + 2 * sizeof(BoundedString<50>), &boardLine, sizeof boardLine);
                            },
                            false));
    Clock::time_point rejected = Clock::now();
    terminal.type("n");
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.screenContains("[2] Do you want"); })) << terminal.dump();
    EXPECT_GE(Clock::now() - rejected, 500ms) << "the rejection did not wait for the board's lock";
    // The rejection's lock is given back before the next question.
    EXPECT_EQ(lockedRangeIn(work.file("extended.dat")), "");
    // The lines still to come are shown as the record now stands.
    ExtendedRecord cleaned;
    std::memcpy(&cleaned, afterDesctidy.data(), sizeof cleaned);
    EXPECT_TRUE(terminal.screenContains(std::string(cleaned.lines[1].text()))) << terminal.dump();
    terminal.type("yyyyyyy");
    ASSERT_TRUE(terminal.waitForExit(10s));
    EXPECT_EQ(terminal.exitStatus(), 0);
    ASSERT_EQ(board.stop(), 0);
    EXPECT_EQ(checkLockPairing(readTrace(plan.tracePath)), "");

    Bytes expected = afterDesctidy;
    BoundedString<50> blank;
    blank.assign("                                                  ");
    std::memcpy(expected.data(), &blank, sizeof blank);
    std::memcpy(expected.data() + 2 * sizeof(BoundedString<50>), &boardLine, sizeof boardLine);
    EXPECT_EQ(describeDifference({{"extended.dat", expected}}, {{"extended.dat", readFileBytes(work.file("extended.dat"))}}),
              "");
}

}  // namespace
