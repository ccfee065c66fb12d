// desctidy --undo=FILE: every change of an undo log taken back, newest
// first, except where a field changed since; a second undo changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "fault_runs.h"
#include "io_result.h"
#include "library_files.h"
#include "processes.h"
#include "undo_log.h"

namespace {

// Offset of the description within a 146-byte listing record; adding 146 reaches the second
// record. Both sizes below include the length byte in front of the text.
constexpr std::size_t descriptionOffset = 13;
constexpr std::size_t descriptionSize = sizeof(BoundedString<60>);
constexpr std::size_t lineSize = sizeof(BoundedString<50>);

// Resolves symbolic links, so that the log names the real directory even when the scratch path
// goes through a link. Falls back to the path as given when realpath fails.
std::string workingDirectoryOf(const std::string& path) {
    char resolved[4096];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// Changes the field at `offset` of `file` to `text` (a BoundedString
// assignment: the bytes past the new length stay), logging it when `log`.
void changeField(const std::string& directory, const std::string& file, std::size_t offset,
                 std::size_t size, std::string_view text, UndoLog* log) {
    Bytes bytes = readFileBytes(directory + "/" + file);
    // Copied before the edit below, which overwrites `bytes` in place; the log needs the old and
    // the new field.
    std::vector<std::uint8_t> before(bytes.begin() + static_cast<long>(offset),
                                     bytes.begin() + static_cast<long>(offset + size));
    // The length byte comes first, then the text, so `text` may have at most size - 1 bytes; a
    // longer one would run into the next field. "Mixed Case Words" stores 16.
    bytes[offset] = static_cast<std::uint8_t>(text.size());
    std::memcpy(bytes.data() + offset + 1, text.data(), text.size());
    if (log != nullptr) {
        // The whole field is logged, with the bytes past the text, so that an undo can restore
        // those too. `file` stays relative to the directory.
        addUndoChange(*log, file, static_cast<long long>(offset), before.data(), bytes.data() + offset, size);
    }
    writeFileBytes(directory + "/" + file, bytes);
}

// A library in the state a logged run leaves it in, with snapshots from before and after the
// changes. Tests start from `changed` on disk and expect `original` back.
struct UndoLibrary {
    ScratchDirectory work;
    LibrarySnapshot original;
    LibrarySnapshot changed;
    // Initialised from `work`, which must therefore be declared before it.
    std::string logName = work.file("undo.log");

    // A small library, then a run's changes made by hand and logged.
    UndoLibrary() {
        writeSmallLibrary(work.path, 0);
        original = snapshotOf(work.path);
        // Cleared so that a value left by earlier code cannot fail the check after finishUndoLog.
        ioResult = 0;
        UndoLog log;
        createUndoLog(log, logName, {"desctidy", workingDirectoryOf(work.path), ""});
        changeField(work.path, "ALPHA.DIR", descriptionOffset, descriptionSize, "Shouting Capitals Here", &log);
        changeField(work.path, "ALPHA.DIR", 146 + descriptionOffset, descriptionSize, "Mixed Case Words", &log);
        // Splits the four changes: two in ALPHA.DIR before this call, two in extended.dat after
        // it, so an undo has to handle both groups.
        writeUndoBlock(log);
        changeField(work.path, "extended.dat", 0, lineSize, "First Line", &log);
        // The second line of the second record: 204 skips the first record, lineSize its first
        // line.
        changeField(work.path, "extended.dat", 204 + lineSize, lineSize, "Two  Two", &log);
        finishUndoLog(log);
        EXPECT_EQ(ioResult, 0);
        changed = snapshotOf(work.path);
        // The log lies inside the library directory. It is dropped here and in files() so that
        // snapshots compare library files only; `original` was taken before it existed.
        changed.erase("undo.log");
    }

    ProcessResult undo() { return runWithoutTerminal({DESCTIDY_PROGRAM, "--undo=" + logName}, work.path); }
    LibrarySnapshot files() {
        LibrarySnapshot now = snapshotOf(work.path);
        now.erase("undo.log");
        return now;
    }
};

TEST(Undo, GivesBackTheOriginalFilesAndASecondUndoChangesNothing) {
    UndoLibrary library;
    ProcessResult result = library.undo();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput,
              "desctidy: " + library.logName + ": 4 changes undone, 0 changes left as they changed since\n");
    EXPECT_EQ(result.standardError, "");
    LibrarySnapshot expected = library.original;
    EXPECT_EQ(describeDifference(expected, library.files()), "");

    ageFiles(library.work.path);
    // Equal bytes would not reveal a field rewritten with the same contents, so the modification
    // times must stay the same too.
    ModificationTimes times = modificationTimesOf(library.work.path);
    result = library.undo();
    EXPECT_EQ(result.exitStatus, 0);
    // A field that already holds its old contents counts neither as undone nor as changed since,
    // hence two zeros.
    EXPECT_EQ(result.standardOutput,
              "desctidy: " + library.logName + ": 0 changes undone, 0 changes left as they changed since\n");
    EXPECT_EQ(describeDifference(expected, library.files()), "");
    EXPECT_EQ(modificationTimesOf(library.work.path), times) << "the second undo wrote";
}

// A sysop who edited a description after the run, and a board that rewrote
// an extended line: both stay; everything else of the run is taken back.
TEST(Undo, KeepsWhatChangedSinceTheRunAndRestoresTheRest) {
    UndoLibrary library;
    // Neither edit is logged. Each hits one of the two logged fields of its file, so 2 of the 4
    // changes can be undone and 2 stay.
    changeField(library.work.path, "ALPHA.DIR", 146 + descriptionOffset, descriptionSize, "Edited by the sysop",
                nullptr);
    changeField(library.work.path, "extended.dat", 0, lineSize, "first line, rewritten", nullptr);
    LibrarySnapshot edited = library.files();
    ProcessResult result = library.undo();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput,
              "desctidy: " + library.logName + ": 2 changes undone, 2 changes left as they changed since\n");
    LibrarySnapshot expected = library.original;
    // The expected files are the originals with the two edited fields laid over them. The full
    // field size is copied, since the bytes past the new text must stay as well.
    for (auto [file, offset, size] : {std::tuple{std::string("ALPHA.DIR"), 146 + descriptionOffset, descriptionSize},
                                      std::tuple{std::string("extended.dat"), std::size_t{0}, lineSize}}) {
        std::copy_n(edited[file].begin() + static_cast<long>(offset), size,
                    expected[file].begin() + static_cast<long>(offset));
    }
    EXPECT_EQ(describeDifference(expected, library.files()), "");
}

// One change left and one undone: the counts in the singular.
TEST(Undo, CountsOneChangeInTheSingular) {
    UndoLibrary library;
    changeField(library.work.path, "ALPHA.DIR", descriptionOffset, descriptionSize, "Edited by the sysop", nullptr);
    changeField(library.work.path, "extended.dat", 0, lineSize, "Edited too", nullptr);
    changeField(library.work.path, "extended.dat", 204 + lineSize, lineSize, "And this", nullptr);
    ProcessResult result = library.undo();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput,
              "desctidy: " + library.logName + ": 1 change undone, 3 changes left as they changed since\n");
    changeField(library.work.path, "ALPHA.DIR", descriptionOffset, descriptionSize, "Shouting Capitals Here",
                nullptr);
    changeField(library.work.path, "extended.dat", 0, lineSize, "First Line", nullptr);
    result = library.undo();
    EXPECT_EQ(result.standardOutput,
              "desctidy: " + library.logName + ": 2 changes undone, 1 change left as it changed since\n");
}

// The library of a run of desctidy with the log "undo.log" in `directory`,
// the log left out.
LibrarySnapshot libraryIn(const std::string& directory) {
    LibrarySnapshot files = snapshotOf(directory);
    files.erase("undo.log");
    return files;
}

std::vector<std::string> desctidyWith(const std::string& directory, const std::string& option,
                                      const FaultPlan& plan = {}) {
    std::vector<std::string> argv = withFaults(DESCTIDY_PROGRAM, directory, plan);
    argv.push_back(option);
    return argv;
}

// A log with two changes of one text: a run killed after it wrote a
// description (A to B), the sysop's edit of it (C), and the rerun with the
// same log, which makes B of C again. Taken back newest first, the text is
// the sysop's C; oldest first it would be A, and the edit lost.
TEST(Undo, TakesTheRerunsChangeBackBeforeTheKilledRunsOne) {
    ScratchDirectory model, traces, work;
    writeSmallLibrary(model.path, 0);
    FaultPlan tracing;
    tracing.tracePath = traces.file("trace");
    ASSERT_EQ(runWithoutTerminal(desctidyWith(model.path, "--undo-log=undo.log", tracing), model.path).exitStatus, 0);
    std::vector<TracedCall> trace = readTrace(tracing.tracePath);
    auto write = std::find_if(trace.begin(), trace.end(),
                              [](const TracedCall& call) { return call.call == "write" && call.name == "ALPHA.DIR"; });
    ASSERT_NE(write, trace.end());

    writeSmallLibrary(work.path, 0);
    LibrarySnapshot original = libraryIn(work.path);
    FaultPlan kill;
    kill.at = write->number + 1;
    kill.kind = "signal";
    kill.signal = SIGKILL;
    ASSERT_EQ(runWithoutTerminal(desctidyWith(work.path, "--undo-log=undo.log", kill), work.path).termSignal, SIGKILL);
    auto field = static_cast<std::size_t>(write->offset / 146 * 146) + descriptionOffset;
    Bytes listing = readFileBytes(work.file("ALPHA.DIR"));
    Bytes written(listing.begin() + static_cast<long>(field),
                  listing.begin() + static_cast<long>(field + descriptionSize));
    // The sysop's edit: every letter of the text in the other case.
    for (std::size_t i = 1; i <= listing[field]; ++i) {
        std::uint8_t& c = listing[field + i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
    }
    Bytes edited = listing;
    ASSERT_NE(edited, readFileBytes(work.file("ALPHA.DIR")));
    writeFileBytes(work.file("ALPHA.DIR"), edited);

    ProcessResult rerun = runWithoutTerminal(desctidyWith(work.path, "--undo-log=undo.log"), work.path);
    ASSERT_EQ(rerun.exitStatus, 0) << rerun.standardError;
    listing = readFileBytes(work.file("ALPHA.DIR"));
    ASSERT_TRUE(std::equal(written.begin(), written.end(), listing.begin() + static_cast<long>(field)))
        << "the rerun does not make the same text of the edit";

    ProcessResult undo = runWithoutTerminal(desctidyWith(work.path, "--undo=undo.log"), work.path);
    EXPECT_EQ(undo.exitStatus, 0) << undo.standardError;
    LibrarySnapshot expected = original;
    std::copy_n(edited.begin() + static_cast<long>(field), descriptionSize,
                expected["ALPHA.DIR"].begin() + static_cast<long>(field));
    EXPECT_EQ(describeDifference(expected, libraryIn(work.path)), "");
}

// A block is taken only when its end line counts the entries it holds: one
// that counts more, its checksum right, at the end of a log with no
// finished mark (a killed run's), is the torn tail of a write and none of
// its changes is taken back.
TEST(Undo, ABlockThatHoldsFewerEntriesThanItsEndCountsIsNotTaken) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    LibrarySnapshot original = libraryIn(work.path);
    ASSERT_EQ(runWithoutTerminal(desctidyWith(work.path, "--undo-log=undo.log"), work.path).exitStatus, 0);
    LibrarySnapshot cleaned = libraryIn(work.path);
    ASSERT_NE(cleaned.at("extended.dat"), original.at("extended.dat"));
    // The last block is extended.dat's: the finished mark after it taken
    // away and its end line "end N HASH" made to count one entry more.
    Bytes logBytes = readFileBytes(work.file("undo.log"));
    std::string log(logBytes.begin(), logBytes.end());
    ASSERT_TRUE(log.ends_with("\nfinished\n"));
    log.resize(log.size() - std::string("finished\n").size());
    std::size_t end = log.rfind("\nend ");
    ASSERT_NE(end, std::string::npos);
    std::size_t countAt = end + 5, countEnd = log.find(' ', countAt);
    ASSERT_NE(countEnd, std::string::npos);
    log.replace(countAt, countEnd - countAt, std::to_string(std::stoi(log.substr(countAt, countEnd - countAt)) + 1));
    writeFileText(work.file("undo.log"), log);

    ProcessResult undo = runWithoutTerminal(desctidyWith(work.path, "--undo=undo.log"), work.path);
    EXPECT_EQ(undo.exitStatus, 0) << undo.standardError;
    LibrarySnapshot expected = original;
    expected["extended.dat"] = cleaned["extended.dat"];
    EXPECT_EQ(describeDifference(expected, libraryIn(work.path)), "");
}

TEST(Undo, RefusesWhatIsNoUndoLogAndAMissingOne) {
    UndoLibrary library;
    writeFileText(library.work.file("notes.txt"), "not a log\n");
    // The file name is a separate argument here and follows "=" below, so both spellings are
    // covered.
    ProcessResult result = runWithoutTerminal({DESCTIDY_PROGRAM, "--undo", "notes.txt"}, library.work.path);
    EXPECT_EQ(result.exitStatus, undoLogNotALog);
    EXPECT_EQ(checkErrorReport(result.standardOutput, undoLogNotALog), "");
    EXPECT_NE(result.standardError.find("notes.txt: not an undo log"), std::string::npos) << result.standardError;
    result = runWithoutTerminal({DESCTIDY_PROGRAM, "--undo=missing.log"}, library.work.path);
    EXPECT_EQ(result.exitStatus, 2);
    LibrarySnapshot files = library.files();
    files.erase("notes.txt");
    // Compared with `changed`, not `original`: a refused undo must leave the run's changes in
    // place. notes.txt is this test's own file.
    EXPECT_EQ(describeDifference(library.changed, files), "");
}

TEST(Undo, WithAPreviewOrWithoutAFileIsAUsageError) {
    ScratchDirectory work;
    // No file, an empty name, a preview option before and after the undo, and a value for an
    // option that takes none. The first list spells out its type so that the others can be
    // deduced.
    for (std::vector<std::string> arguments : {std::vector<std::string>{"--undo"}, {"--undo="}, {"-n", "--undo=x"},
                                               {"--undo=x", "--preview"}, {"--help=x"}}) {
        arguments.insert(arguments.begin(), DESCTIDY_PROGRAM);
        ProcessResult result = runWithoutTerminal(arguments, work.path);
        // The directory holds no library and no log, so the status has to come from the arguments
        // alone.
        EXPECT_EQ(result.exitStatus, 64) << arguments.back();
        EXPECT_EQ(result.standardOutput, "");
    }
}

}  // namespace
