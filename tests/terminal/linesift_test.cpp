// linesift as the operator meets it: in a pseudo-terminal read by a real
// terminal emulator, keys typed as a terminal sends them, and extended.dat
// checked byte for byte afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* promptTail = "] Do you want to keep this LINE [Y/n] : ";
constexpr int lightBlue = 9;
constexpr int lightGreen = 10;
constexpr int lightRed = 12;

// A key as the terminal sends it and the PC codes the program reads for it:
// one character code, or 0 and a scan code for an extended key.
struct Key {
    std::string bytes;
    std::vector<std::uint8_t> codes;
};

Key plain(char c) { return {std::string(1, c), {static_cast<std::uint8_t>(c)}}; }
const Key enter{"\r", {13}};
const Key space{" ", {32}};
const Key escape{"\x1b", {27}};
const Key ctrlC{"\x03", {3}};
const Key f1{"\x1bOP", {0, 59}};
const Key altF7{"\x1b[18;3~", {0, 110}};  // scan code 110 is the code of "n"

// The library in a scratch directory: desctidy.cfg naming data/ as the
// prefix, and data/extended.dat.
struct Library {
    ScratchDirectory scratch;
    std::string extendedPath;

    explicit Library(const Bytes& extended, std::string_view dataPath = "data/") {
        std::string directory = scratch.path + "/" + std::string(dataPath);
        if (directory.back() == '/') ::mkdir(directory.c_str(), 0777);
        writeConfig(scratch.path, dataPath, 'X');
        extendedPath = scratch.path + "/" + std::string(dataPath) + "extended.dat";
        writeFileBytes(extendedPath, extended);
    }

    // Harness options that send standard output to the file "stdout".
    HarnessOptions outputToFile() const {
        HarnessOptions options;
        options.standardOutputFile = scratch.file("stdout");
        return options;
    }
};

// Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict for
// "[" + std::string.
std::string promptFor(int lineNumber) {
    std::string prompt = "[";
    prompt += std::to_string(lineNumber);
    prompt += promptTail;
    return prompt;
}

// Line text as the terminal shows it (the fixtures keep to ASCII), padded
// with the band's spaces to the 50 columns a line may take.
std::string shownLine(const BoundedString<50>& line) {
    std::string text(line.text());
    text.resize(50, ' ');
    return text;
}

// The complete screen of one line: its text, its prompt and the cursor
// waiting after the prompt.
bool showsPrompt(const TerminalHarness& terminal, const BoundedString<50>& line, int lineNumber) {
    return terminal.text(10, 5, 50) == shownLine(line) &&
           terminal.text(10, 15, 42) == promptFor(lineNumber) && terminal.cursorColumn() == 52 &&
           terminal.cursorRow() == 15;
}

bool waitForPrompt(TerminalHarness& terminal, const BoundedString<50>& line, int lineNumber) {
    return terminal.pumpUntil([&] { return showsPrompt(terminal, line, lineNumber); });
}

// Starts linesift on the library and waits for its first question: the
// prompt of line 1 with the cursor after it, and `firstLine` above it when
// given (lines of ASCII only).
::testing::AssertionResult startUntilAsked(TerminalHarness& terminal, const Library& library,
                                           const BoundedString<50>* firstLine, const HarnessOptions& options) {
    if (!terminal.start({LINESIFT_PROGRAM}, library.scratch.path, options)) {
        return ::testing::AssertionFailure() << "linesift did not start";
    }
    bool asking = terminal.pumpUntil([&] {
        return firstLine != nullptr ? showsPrompt(terminal, *firstLine, 1)
                                    : terminal.text(10, 15, 42) == promptFor(1) &&
                                          terminal.cursorColumn() == 52 && terminal.cursorRow() == 15;
    });
    if (!asking) return ::testing::AssertionFailure() << "no first question:\n" << terminal.dump();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult startAtFirstPrompt(TerminalHarness& terminal, const Library& library,
                                              const HarnessOptions& options = {}) {
    return startUntilAsked(terminal, library, nullptr, options);
}

::testing::AssertionResult startAtFirstPrompt(TerminalHarness& terminal, const Library& library,
                                              const BoundedString<50>& firstLine,
                                              const HarnessOptions& options = {}) {
    return startUntilAsked(terminal, library, &firstLine, options);
}

// After a stop with standard output sent elsewhere: the screen as cleared
// but for the line on standard error naming what failed, from the top left
// (wrapped at column 80).
// The lines on standard error from the top, each on rows of its own.
bool blankButTheFailureLine(const TerminalHarness& terminal, const std::string& failure,
                            const std::string& hint = "") {
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += terminal.rowText(row);
    std::string expected = failure;
    if (!hint.empty()) {
        expected.resize((expected.size() + 79) / 80 * 80, ' ');
        expected += hint;
    }
    expected.resize(25 * 80, ' ');
    return screen == expected;
}

struct ExpectedCell {
    char32_t glyph = U' ';
    int foreground = 7;
    int background = 0;
};
using ExpectedScreen = std::array<std::array<ExpectedCell, 80>, 25>;

void put(ExpectedScreen& screen, int column, int row, std::u32string_view text, int foreground) {
    for (char32_t glyph : text) {
        screen[row - 1][column - 1] = {glyph, foreground, 0};
        ++column;
    }
}

void expectScreen(const TerminalHarness& terminal, const ExpectedScreen& expected) {
    int mismatches = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const ExpectedCell& want = expected[row - 1][column - 1];
            ScreenCell got = terminal.cell(column, row);
            if (got.glyph == want.glyph && got.foreground == want.foreground &&
                got.background == want.background && !got.blink) {
                continue;
            }
            if (++mismatches <= 8) {
                ADD_FAILURE() << "cell at column " << column << ", row " << row << ": glyph U+"
                              << std::hex << static_cast<std::uint32_t>(got.glyph) << std::dec
                              << " colours " << got.foreground << "/" << got.background
                              << (got.blink ? " blinking" : "") << ", expected U+" << std::hex
                              << static_cast<std::uint32_t>(want.glyph) << std::dec << " colours "
                              << want.foreground << "/" << want.background;
            }
        }
    }
    if (mismatches > 0) ADD_FAILURE() << mismatches << " cells differ; screen:\n" << terminal.dump();
}

void expectBannerScreen(const TerminalHarness& terminal) {
    ExpectedScreen expected{};
    put(expected, 10, 10, U"LINESIFT V1.0 - KORVALD SOFTWARE", lightRed);
    expectScreen(terminal, expected);
    EXPECT_EQ(terminal.cursorColumn(), 1);
    EXPECT_EQ(terminal.cursorRow(), 13);
}

// What extended.dat must hold after the given lines (record, line 1-4) were
// rejected: each such line the length 50 and fifty spaces, every other byte
// as it was.
Bytes withRejections(std::vector<ExtendedRecord> records,
                     const std::vector<std::pair<int, int>>& rejected) {
    for (auto [record, line] : rejected) {
        records[record].lines[line - 1].length = 50;
        std::fill(std::begin(records[record].lines[line - 1].chars),
                  std::end(records[record].lines[line - 1].chars), ' ');
    }
    return recordBytes(records);
}

// Compares a file with the bytes it should hold, naming the first byte that
// differs. The size comes first: a record written far past the end leaves a
// huge sparse file that must not be read.
testing::AssertionResult fileHolds(const std::string& path, const Bytes& expected) {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) return testing::AssertionFailure() << path << " is missing";
    if (static_cast<std::size_t>(info.st_size) != expected.size()) {
        return testing::AssertionFailure() << "the file holds " << info.st_size << " bytes, expected "
                                           << expected.size();
    }
    Bytes actual = readFileBytes(path);
    auto [got, want] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (got == actual.end()) return testing::AssertionSuccess();
    std::size_t offset = static_cast<std::size_t>(got - actual.begin());
    return testing::AssertionFailure() << "record " << offset / sizeof(ExtendedRecord) << ", byte "
                                       << offset % sizeof(ExtendedRecord) << " is " << int{*got}
                                       << ", expected " << int{*want};
}

std::vector<ExtendedRecord> threeRecords() {
    std::vector<ExtendedRecord> records = {
        makeExtended({"First record, line one", "A second line", "Line three of record 1",
                      "The fourth line, last of record 1"},
                     0),
        makeExtended({"Record 2 begins here", "x", "Record 2, third", ""}, 1),
        makeExtended({"The last record", "Its line two", "Its line three", "Its line four"}, 2),
    };
    // A full-length line: fifty characters reach column 59.
    records[2].lines[3].assign("12345678901234567890123456789012345678901234567890");
    return records;
}

std::string standardOutputOf(const Library& library) {
    Bytes bytes = readFileBytes(library.scratch.file("stdout"));
    return std::string(bytes.begin(), bytes.end());
}

// Runs linesift on the library with its standard output in a file, waits for
// its end and returns its exit status.
int runToTheEnd(TerminalHarness& terminal, const Library& library, bool asNobody = false) {
    HarnessOptions options = library.outputToFile();
    options.asNobody = asNobody;
    if (!terminal.start({LINESIFT_PROGRAM}, library.scratch.path, options)) return -2;
    if (!terminal.waitForExit()) return -3;
    return terminal.exitStatus();
}

// Whether the output is exactly the run-time error line of the code, with
// the place that the check-site table (check_sites.h) gives the check.
bool isErrorLine(const std::string& output, int code, std::string_view place) {
    ReportLine report = reportLineOf(output);
    return report.code == code && report.place == place;
}

}  // namespace

// The screens of the first two lines, cell for cell: the band takes the
// start-up attribute on the first line and the prompt's light blue after.
TEST(LinesiftScreen, ShowsEachLineOverItsBandWithThePromptBelow) {
    std::vector<ExtendedRecord> records = {makeExtended({"Caf\x82 list", "Second", "", ""}, 0)};
    Library library(recordBytes(records));
    TerminalHarness terminal;
    ASSERT_TRUE(startAtFirstPrompt(terminal, library));
    terminal.pumpFor(100ms);

    ExpectedScreen first{};
    put(first, 10, 5, U"Caf\u00E9 list", lightGreen);
    put(first, 10, 15, U"[1] Do you want to keep this LINE [Y/n] : ", lightBlue);
    expectScreen(terminal, first);
    EXPECT_EQ(terminal.cursorColumn(), 52);
    EXPECT_EQ(terminal.cursorRow(), 15);

    terminal.type("y");
    ASSERT_TRUE(waitForPrompt(terminal, records[0].lines[1], 2)) << terminal.dump();
    terminal.pumpFor(100ms);
    ExpectedScreen second{};
    put(second, 10, 5, std::u32string(67, U' '), lightBlue);
    put(second, 10, 5, U"Second", lightGreen);
    put(second, 10, 15, U"[2] Do you want to keep this LINE [Y/n] : ", lightBlue);
    expectScreen(terminal, second);
    EXPECT_EQ(terminal.cursorColumn(), 52);
    EXPECT_EQ(terminal.cursorRow(), 15);

    terminal.type("yy");
    ASSERT_TRUE(waitForPrompt(terminal, records[0].lines[3], 4)) << terminal.dump();
    terminal.type("y");
    ASSERT_TRUE(terminal.waitForExit()) << terminal.dump();
    EXPECT_EQ(terminal.exitStatus(), 0);
    expectBannerScreen(terminal);
}

// A length byte above 50 shows the 50 characters the line holds and nothing
// of the next line; the record goes back with that byte as it was.
TEST(LinesiftScreen, DamagedLengthShowsOnlyTheLinesFiftyCharacters) {
    std::vector<ExtendedRecord> records = {makeExtended({"", "NEXT LINE TEXT", "", ""}, 0)};
    records[0].lines[0].length = 200;
    for (int i = 0; i < 50; ++i) records[0].lines[0].chars[i] = static_cast<std::uint8_t>('A' + i % 26);
    Library library(recordBytes(records));
    TerminalHarness terminal;
    ASSERT_TRUE(startAtFirstPrompt(terminal, library));
    terminal.pumpFor(100ms);

    ExpectedScreen expected{};
    std::u32string fifty;
    for (int i = 0; i < 50; ++i) fifty += static_cast<char32_t>(U'A' + i % 26);
    put(expected, 10, 5, fifty, lightGreen);
    put(expected, 10, 15, U"[1] Do you want to keep this LINE [Y/n] : ", lightBlue);
    expectScreen(terminal, expected);

    terminal.type("ynyy");
    ASSERT_TRUE(terminal.waitForExit()) << terminal.dump();
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_TRUE(fileHolds(library.extendedPath, withRejections(records, {{0, 2}})));
}

// Every key answers one prompt; an extended key answers two (its 0, then its
// scan code), and only "N", "n" and the scan codes 78 and 110 reject. Keys
// are typed one at a time (each rejection must be on disk before the next
// line shows, with nothing left locked) or all at once ahead of the prompts.
TEST(LinesiftAnswers, RejectExactlyTheLinesAnsweredNo) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        bool typeAhead;
        std::vector<std::pair<int, int>> rejected;
    };
    const std::vector<Case> cases = {
        {"ordinary keys",
         {plain('y'), plain('n'), enter, plain('N'), space, escape, ctrlC, plain('n'), plain('N'),
          plain('Y'), plain('y'), space},
         false,
         {{0, 2}, {0, 4}, {1, 4}, {2, 1}}},
        {"extended keys",
         {altF7, f1, plain('y'), plain('y'), plain('y'), altF7, plain('n'), plain('y'), altF7},
         false,
         {{0, 2}, {2, 1}, {2, 2}}},
        {"typed ahead",
         {plain('n'), plain('N'), altF7, plain('y'), f1, enter, plain('n'), plain('y'), space, ctrlC},
         true,
         {{0, 1}, {0, 2}, {0, 4}, {2, 1}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<ExtendedRecord> records = threeRecords();
        Library library(recordBytes(records));
        TerminalHarness terminal;
        ASSERT_TRUE(startAtFirstPrompt(terminal, library, records[0].lines[0]));

        int prompt = 0;  // prompts answered so far, over the whole file
        std::vector<std::pair<int, int>> rejectedSoFar;
        std::string typedAhead;
        for (const Key& key : test.keys) {
            for (std::uint8_t code : key.codes) {
                if (prompt < 12 && (code == 'N' || code == 'n')) {
                    rejectedSoFar.push_back({prompt / 4, prompt % 4 + 1});
                }
                ++prompt;
            }
            if (test.typeAhead) {
                typedAhead += key.bytes;
                continue;
            }
            terminal.type(key.bytes);
            if (prompt >= 12) break;
            ASSERT_TRUE(waitForPrompt(terminal, records[prompt / 4].lines[prompt % 4], prompt % 4 + 1))
                << "after key " << prompt << "\n" << terminal.dump();
            EXPECT_TRUE(fileHolds(library.extendedPath, withRejections(records, rejectedSoFar)))
                << "on disk before line " << prompt + 1 << " is shown";
            // Nothing stays locked while the question waits (another
            // program asks, with both kinds of lock query).
            EXPECT_EQ(lockedRangeIn(library.extendedPath), "") << "at line " << prompt + 1;
        }
        terminal.type(typedAhead);
        ASSERT_TRUE(terminal.waitForExit()) << terminal.dump();
        EXPECT_EQ(terminal.exitStatus(), 0);
        expectBannerScreen(terminal);
        EXPECT_EQ(rejectedSoFar, test.rejected);
        EXPECT_TRUE(fileHolds(library.extendedPath, withRejections(records, test.rejected)));
    }
}

// Kept lines are never written: a run that rejects nothing leaves the file's
// bytes and its modification time as they were.
TEST(LinesiftAnswers, FileNeverAnsweredNoIsNeverWritten) {
    std::vector<ExtendedRecord> records = threeRecords();
    Library library(recordBytes(records));
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, library.extendedPath.c_str(), old, 0), 0);

    TerminalHarness terminal;
    ASSERT_TRUE(startAtFirstPrompt(terminal, library, records[0].lines[0]));
    terminal.type("y\r Y\x03" + f1.bytes + "ab\r\r\r");
    ASSERT_TRUE(terminal.waitForExit()) << terminal.dump();
    EXPECT_EQ(terminal.exitStatus(), 0);

    struct stat after = {};
    ASSERT_EQ(::stat(library.extendedPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, old[1].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, 0);
    EXPECT_TRUE(fileHolds(library.extendedPath, recordBytes(records)));
}

// The record number a rejection is written back to is not cut to 16 bits:
// line 1 of record 32,769 is written there, not over another record or past
// the end of the file.
TEST(LinesiftAnswers, ReviewsFilesPast32768Records) {
    constexpr int recordCount = 32769;
    std::vector<ExtendedRecord> records;
    records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i) records.push_back(makeExtended({"", "", "", ""}, i));
    Library library(recordBytes(records));
    TerminalHarness terminal;
    ASSERT_TRUE(startAtFirstPrompt(terminal, library, records[0].lines[0]));
    std::string keys = "n" + std::string(4 * (recordCount - 1) - 1, 'y') + "nyyy";
    terminal.type(keys);
    ASSERT_TRUE(terminal.waitForExit(100s)) << terminal.dump();
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_TRUE(fileHolds(library.extendedPath, withRejections(records, {{0, 1}, {recordCount - 1, 1}})));
}

// The ends of a run without a line to show: an empty extended.dat (under an
// empty prefix, a directory, or a prefix joined without a separator).
TEST(LinesiftFiles, EmptyExtendedFileShowsOnlyTheBanner) {
    for (std::string_view dataPath : {"", "data/", "old"}) {
        SCOPED_TRACE(std::string("data path \"") + std::string(dataPath) + "\"");
        Library library({}, dataPath);
        TerminalHarness terminal;
        ASSERT_TRUE(terminal.start({LINESIFT_PROGRAM}, library.scratch.path));
        ASSERT_TRUE(terminal.waitForExit()) << terminal.dump();
        EXPECT_EQ(terminal.exitStatus(), 0);
        expectBannerScreen(terminal);
        EXPECT_TRUE(fileHolds(library.extendedPath, {}));
    }
}

// Every whole record is reviewed; at the piece that is not a whole record
// the screen is cleared and the run stops with 100, leaving the piece alone.
TEST(LinesiftFiles, PartialRecordStopsWithCode100AfterTheWholeOnes) {
    std::vector<ExtendedRecord> records = threeRecords();
    records.pop_back();
    Bytes bytes = recordBytes(records);
    Bytes piece(100, 0xA5);
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    Library library(bytes);
    TerminalHarness terminal;
    ASSERT_TRUE(startAtFirstPrompt(terminal, library, records[0].lines[0], library.outputToFile()));
    terminal.type("yyyyyynn");
    ASSERT_TRUE(terminal.waitForExit()) << terminal.dump();
    EXPECT_EQ(terminal.exitStatus(), 100);
    EXPECT_TRUE(isErrorLine(standardOutputOf(library), 100, "0003:006F"))
        << standardOutputOf(library);
    EXPECT_TRUE(blankButTheFailureLine(
        terminal, "linesift: data/extended.dat: 508 bytes: 100 bytes after the last whole 204-byte record"))
        << terminal.dump();
    Bytes expected = withRejections(records, {{1, 3}, {1, 4}});
    expected.insert(expected.end(), piece.begin(), piece.end());
    EXPECT_TRUE(fileHolds(library.extendedPath, expected));
}

// A missing desctidy.cfg stops the run before anything is drawn; a missing
// extended.dat stops it at the open, after the screen was cleared.
TEST(LinesiftFiles, MissingFilesStopWithCode2) {
    struct Case {
        const char* name;
        const char* missing;
        const char* place;
        const char* failure;  // the line on standard error
        const char* hint;     // and its hint; "<dir>" stands for the library's directory
    };
    for (const Case& test :
         {Case{"no desctidy.cfg", "desctidy.cfg", "0001:0010", "linesift: desctidy.cfg: No such file or directory",
               "linesift: hint: desctidy.cfg is read from the current directory, <dir>: start linesift in the "
               "directory that holds it"},
          Case{"no extended.dat", "data/extended.dat", "0003:006C",
               "linesift: data/extended.dat: No such file or directory", ""}}) {
        SCOPED_TRACE(test.name);
        Library library(recordBytes(threeRecords()));
        ASSERT_EQ(std::remove(library.scratch.file(test.missing).c_str()), 0);
        TerminalHarness terminal;
        EXPECT_EQ(runToTheEnd(terminal, library), 2);
        EXPECT_TRUE(isErrorLine(standardOutputOf(library), 2, test.place))
            << standardOutputOf(library);
        std::string hint = test.hint;
        if (std::size_t at = hint.find("<dir>"); at != std::string::npos) {
            hint.replace(at, 5, std::filesystem::canonical(library.scratch.path).string());
        }
        EXPECT_TRUE(blankButTheFailureLine(terminal, test.failure, hint)) << terminal.dump();
    }
}

// Root ignores file permissions, so this run drops to the user nobody: the
// open for reading and writing is refused before any line is shown.
TEST(LinesiftFiles, ReadOnlyExtendedFileStopsWithCode5) {
    if (!canRunAsNobody()) {
        GTEST_SKIP() << "runs as root, and there is no user nobody to run linesift as";
    }
    std::vector<ExtendedRecord> records = threeRecords();
    Library library(recordBytes(records));
    shareWithNobody(library.scratch.path);
    ASSERT_EQ(::chmod(library.extendedPath.c_str(), 0444), 0);
    TerminalHarness terminal;
    EXPECT_EQ(runToTheEnd(terminal, library, true), 5);
    EXPECT_TRUE(isErrorLine(standardOutputOf(library), 5, "0003:006C"))
        << standardOutputOf(library);
    EXPECT_TRUE(blankButTheFailureLine(terminal, "linesift: data/extended.dat: Permission denied",
                                       "linesift: hint: data/extended.dat has no write permission bit; "
                                       "linesift opens every library file for writing and refuses a file "
                                       "with no write bit even to root: give it one (chmod u+w "
                                       "data/extended.dat) or run as the board's user"))
        << terminal.dump();
    EXPECT_TRUE(fileHolds(library.extendedPath, recordBytes(records)));
}

// The interrupt key (Ctrl-\ on a terminal, or SIGINT) at a prompt: "^C"
// right after the prompt, status 255, the rejections answered before it on
// disk and nothing after it.
TEST(LinesiftInterrupt, StopsAtThePromptKeepingEarlierRejections) {
    for (bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGINT" : "Ctrl-\\");
        std::vector<ExtendedRecord> records = threeRecords();
        Library library(recordBytes(records));
        TerminalHarness terminal;
        ASSERT_TRUE(startAtFirstPrompt(terminal, library, records[0].lines[0], library.outputToFile()));
        terminal.type("yyynn");
        ASSERT_TRUE(waitForPrompt(terminal, records[1].lines[1], 2)) << terminal.dump();
        if (bySignal) {
            terminal.sendSignal(SIGINT);
        } else {
            terminal.type("\x1c");
        }
        ASSERT_TRUE(terminal.waitForExit()) << terminal.dump();
        EXPECT_EQ(terminal.exitStatus(), 255);
        EXPECT_EQ(terminal.text(10, 15, 44), promptFor(2) + "^C");
        EXPECT_EQ(terminal.cell(52, 15).foreground, lightBlue);
        EXPECT_EQ(terminal.cell(53, 15).foreground, lightBlue);
        EXPECT_EQ(terminal.text(10, 5, 50), shownLine(records[1].lines[1]));
        EXPECT_EQ(terminal.cursorColumn(), 1);
        EXPECT_EQ(terminal.cursorRow(), 16);
        EXPECT_EQ(standardOutputOf(library), "");
        EXPECT_TRUE(fileHolds(library.extendedPath, withRejections(records, {{0, 4}, {1, 1}})));
    }
}

// linesift asks at the keyboard, so without a terminal it refuses to start
// and opens nothing: not even desctidy.cfg, whose absence would stop it
// with code 2.
TEST(LinesiftNoTerminal, RefusesToStartWithStatus1) {
    for (bool withConfig : {true, false}) {
        SCOPED_TRACE(withConfig ? "with desctidy.cfg" : "without desctidy.cfg");
        std::vector<ExtendedRecord> records = threeRecords();
        Library library(recordBytes(records));
        if (!withConfig) {
            ASSERT_EQ(std::remove(library.scratch.file("desctidy.cfg").c_str()), 0);
        }
        timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, library.extendedPath.c_str(), old, 0), 0);

        ProcessResult result = runWithoutTerminal({LINESIFT_PROGRAM}, library.scratch.path);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardOutput, "");
        const std::string& message = result.standardError;
        EXPECT_TRUE(message.find("linesift") == 0 && message.find("terminal") != std::string::npos &&
                    message.find('\n') == message.size() - 1)
            << message;
        struct stat after = {};
        ASSERT_EQ(::stat(library.extendedPath.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, old[1].tv_sec);
        EXPECT_EQ(after.st_atim.tv_sec, old[0].tv_sec) << "extended.dat was read";
        EXPECT_TRUE(fileHolds(library.extendedPath, recordBytes(records)));
    }
}
