// desctidy in a real terminal: the pseudo-terminal's output read by a
// terminal emulator, checked against the whole 80x25 screen (glyph, colours,
// blink, cursor) at the end of a run, at the places where a run can stop, and
// at the interrupt key.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "library_files.h"
#include "panel_image.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;

// Code page 437 to what the terminal shows, for the characters these screens
// hold: ASCII and the panel's glyphs.
char32_t unicodeOf(std::uint8_t character) {
    struct Glyph {
        std::uint8_t character;
        char32_t unicode;
    };
    static constexpr Glyph glyphs[] = {
        {0xB3, U'│'}, {0xBF, U'┐'}, {0xC0, U'└'}, {0xC4, U'─'}, {0xD9, U'┘'}, {0xDA, U'┌'},
        {0xDB, U'█'}, {0xDC, U'▄'}, {0xDD, U'▌'}, {0xDE, U'▐'}, {0xDF, U'▀'},
    };
    for (const Glyph& glyph : glyphs) {
        if (glyph.character == character) return glyph.unicode;
    }
    EXPECT_TRUE(character >= 0x20 && character < 0x7F) << "no glyph for " << int(character);
    return character;
}

// What the screen should show: cells of the console (character and
// attribute), and cells of plain text written to standard output after the
// program gave the terminal back (the terminal's default colours).
struct ExpectedScreen {
    struct Expected {
        char32_t glyph = U' ';
        std::uint8_t attribute = 0x07;
        bool plain = false;
    };
    Expected cells[25][80];
    int cursorColumn = 1;
    int cursorRow = 1;

    static ExpectedScreen panel() {
        ExpectedScreen screen;
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                std::size_t offset = 2 * static_cast<std::size_t>(80 * (row - 1) + column - 1);
                screen.cells[row - 1][column - 1] = {unicodeOf(PanelImage[offset]),
                                                     PanelImage[offset + 1], false};
            }
        }
        return screen;
    }

    ExpectedScreen& put(int column, int row, std::string_view text, std::uint8_t attribute) {
        for (char c : text) {
            cells[row - 1][column++ - 1] = {unicodeOf(static_cast<std::uint8_t>(c)), attribute, false};
        }
        cursorColumn = column;
        cursorRow = row;
        return *this;
    }
};

const std::string blank56(56, ' ');
const std::string blank19(19, ' ');
constexpr std::string_view banner = "DESCTIDY V1.0 - KORVALD SOFTWARE";

::testing::AssertionResult showsExactly(const TerminalHarness& terminal, const ExpectedScreen& expected) {
    std::string mismatches;
    int count = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const ExpectedScreen::Expected& want = expected.cells[row - 1][column - 1];
            ScreenCell got = terminal.cell(column, row);
            int foreground = want.plain ? -1 : want.attribute & 0x0F;
            int background = want.plain ? -1 : (want.attribute >> 4) & 0x07;
            bool blink = !want.plain && (want.attribute & 0x80) != 0;
            if (got.glyph == want.glyph && got.foreground == foreground &&
                got.background == background && got.blink == blink) {
                continue;
            }
            if (++count <= 12) {
                mismatches += "\n  column " + std::to_string(column) + ", row " + std::to_string(row) +
                              ": " + utf8Of(got.glyph) + " " + std::to_string(got.foreground) + "/" +
                              std::to_string(got.background) + (got.blink ? " blink" : "") +
                              ", expected " + utf8Of(want.glyph) + " " + std::to_string(foreground) +
                              "/" + std::to_string(background) + (blink ? " blink" : "");
            }
        }
    }
    if (terminal.cursorColumn() != expected.cursorColumn || terminal.cursorRow() != expected.cursorRow) {
        ++count;
        mismatches += "\n  cursor at column " + std::to_string(terminal.cursorColumn()) + ", row " +
                      std::to_string(terminal.cursorRow()) + ", expected column " +
                      std::to_string(expected.cursorColumn) + ", row " +
                      std::to_string(expected.cursorRow);
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " differences:" << mismatches << "\n"
                                         << terminal.dump();
}

// The run-time error line, written to standard output at the cursor that the
// program left, wrapping at column 80, in the console's colours of the
// moment (`attribute`); then CR LF and `failureLines`. Its place is the
// program's own, so it is read from the screen and checked for its form.
void expectErrorLine(const TerminalHarness& terminal, ExpectedScreen& expected, int code,
                     const std::string& failureLines, std::uint8_t attribute = 0x07) {
    constexpr int length = 31;  // "Runtime error NNN at SSSS:OOOO."
    int column = expected.cursorColumn, row = expected.cursorRow;
    std::string line;
    for (int i = 0; i < length; ++i) {
        char32_t glyph = terminal.cell(column, row).glyph;
        line += utf8Of(glyph);
        expected.cells[row - 1][column - 1] = {glyph, attribute, false};
        if (++column > 80) column = 1, ++row;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", code);
    auto hexDigits = [&line](std::size_t from) {
        return line.find_first_not_of("0123456789ABCDEF", from) == from + 4;
    };
    EXPECT_TRUE(line.starts_with(prefix) && hexDigits(21) && line[25] == ':' && hexDigits(26) &&
                line.ends_with("."))
        << line;
    expected.cursorColumn = 1;
    expected.cursorRow = column == 1 ? row : row + 1;
    // Below it, the lines on standard error that name what failed, in the
    // terminal's own colours, each ending with a line end; every row they
    // reach, and the row after them for the shell's prompt, is wholly in
    // those colours (no stripe of the console's), the rows below keep the
    // screen.
    auto plainRow = [&expected](int reached) {
        for (auto& cell : expected.cells[reached - 1]) cell = {U' ', 0, true};
    };
    std::size_t at = 0;
    while (at < failureLines.size()) {
        std::size_t end = failureLines.find('\n', at);
        column = 1;
        row = expected.cursorRow;
        plainRow(row);
        for (char c : failureLines.substr(at, end - at)) {
            if (column == 1) plainRow(row);
            expected.cells[row - 1][column - 1] = {static_cast<char32_t>(static_cast<unsigned char>(c)), 0, true};
            if (++column > 80) column = 1, ++row;
        }
        expected.cursorRow = column == 1 ? row : row + 1;
        at = end + 1;
    }
    if (!failureLines.empty()) plainRow(expected.cursorRow);
}

// A library in a scratch directory; desctidy.cfg names the current
// directory and leaves the case alone, so a text's cleaned form is the text
// without its leading blanks.
struct Library {
    ScratchDirectory directory;

    Library() { writeConfig(directory.path, "", '0'); }

    void bases(const std::vector<std::string>& dirNames) {
        std::vector<FileBaseRecord> records;
        for (std::size_t i = 0; i < dirNames.size(); ++i) {
            records.push_back(makeFileBase(dirNames[i], static_cast<int>(i)));
        }
        writeFileBytes(directory.file("fbases.dat"), recordBytes(records));
    }
    void listing(const std::string& name, const std::vector<std::string>& descriptions) {
        std::vector<DirEntryRecord> records;
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            // Leading blanks to strip, as many as the field has room for.
            std::string blanks(std::min<std::size_t>(2, 60 - descriptions[i].size()), ' ');
            records.push_back(makeDirEntry(blanks + descriptions[i], static_cast<int>(i)));
        }
        writeFileBytes(directory.file(name), recordBytes(records));
    }
    void extended(const std::vector<std::vector<std::string>>& lines, std::size_t strayBytes = 0) {
        std::vector<ExtendedRecord> records;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::vector<std::string> four = lines[i];
            four.resize(4);  // all four given: none is taken from an empty view
            records.push_back(makeExtended(four, static_cast<int>(i)));
        }
        Bytes bytes = recordBytes(records);
        bytes.insert(bytes.end(), strayBytes, 0x41);
        writeFileBytes(directory.file("extended.dat"), bytes);
    }
};

std::vector<std::string> texts(const std::string& stem, int count) {
    std::vector<std::string> result;
    for (int i = 1; i <= count; ++i) result.push_back(stem + " record " + std::to_string(i));
    return result;
}

// What a run without a terminal writes on standard error for this library,
// from a copy of it (the lines are ASCII: the names hold no control
// characters here).
std::string failureLinesOf(const Library& library) {
    ScratchDirectory copy;
    std::filesystem::copy(library.directory.path, copy.path, std::filesystem::copy_options::recursive);
    return runWithoutTerminal({DESCTIDY_PROGRAM}, copy.path).standardError;
}

// Runs desctidy in the terminal to its end.
void runToEnd(TerminalHarness& terminal, const Library& library) {
    ASSERT_TRUE(terminal.start({DESCTIDY_PROGRAM}, library.directory.path));
    ASSERT_TRUE(terminal.waitForExit(60s)) << terminal.dump();
}

// Runs desctidy in the terminal to its stop with `code`; gives the lines on
// standard error that must show below the report line, from a run over a
// copy of the library as it was.
std::string runToStop(TerminalHarness& terminal, const Library& library, int code) {
    std::string failureLines = failureLinesOf(library);
    runToEnd(terminal, library);
    EXPECT_EQ(terminal.exitStatus(), code);
    return failureLines;
}

// The panel in stage 1 after `name` and the window rows given (row, text).
ExpectedScreen stageOne(std::string_view name,
                        const std::vector<std::pair<int, std::string>>& windowRows) {
    ExpectedScreen expected = ExpectedScreen::panel();
    expected.put(12, 6, "\xDB\xDB", 0x8C).put(44, 6, blank19, 0x09).put(44, 6, name, 0x09);
    for (const auto& [row, text] : windowRows) {
        expected.put(13, row, blank56, 0x09).put(13, row, text, 0x09);
    }
    return expected;
}

TEST(DesctidyScreen, CompleteRunLeavesTheBanner) {
    struct Case {
        const char* what;
        bool withBases;
    };
    for (const Case& c : {Case{"two bases and two extended records", true},
                          Case{"no bases and an empty extended.dat", false}}) {
        SCOPED_TRACE(c.what);
        Library library;
        if (c.withBases) {
            library.bases({"FIRST", "SECOND"});
            library.listing("FIRST.DIR", texts("first", 8));
            library.listing("SECOND.DIR", texts("second", 3));
            library.extended({{"  one", "two"}, {"three", "  four", "five", "six"}});
        } else {
            library.bases({});
            library.extended({});
        }
        TerminalHarness terminal;
        runToEnd(terminal, library);
        EXPECT_EQ(terminal.exitStatus(), 0);
        ExpectedScreen expected;
        expected.put(10, 10, banner, 0x0C);
        expected.cursorColumn = 1;
        expected.cursorRow = 11;
        EXPECT_TRUE(showsExactly(terminal, expected));
        if (!c.withBases) {
            EXPECT_TRUE(readFileBytes(library.directory.file("extended.dat")).empty());
        }
    }
}

TEST(DesctidyScreen, MissingBaseListStopsOnThePanelWithoutMarker) {
    Library library;  // desctidy.cfg only
    TerminalHarness terminal;
    std::string failureLines = runToStop(terminal, library, 2);
    // Only the panel was painted: the line starts at column 1, row 1.
    ExpectedScreen expected = ExpectedScreen::panel();
    expectErrorLine(terminal, expected, 2, failureLines);
    EXPECT_TRUE(showsExactly(terminal, expected));
}

TEST(DesctidyScreen, MissingSecondListingFileStopsWithTheFirstOnScreen) {
    Library library;
    library.bases({"FIRST", "SECOND"});
    const std::vector<std::string> first = texts("first", 8);
    library.listing("FIRST.DIR", first);
    TerminalHarness terminal;
    std::string failureLines = runToStop(terminal, library, 2);
    // Records 7 and 8 in rows 15 and 16, records 3 to 6 in rows 17 to 20.
    ExpectedScreen expected = stageOne("FIRST.DIR", {{17, first[2]}, {18, first[3]}, {19, first[4]},
                                                     {20, first[5]}, {15, first[6]}, {16, first[7]}});
    expectErrorLine(terminal, expected, 2, failureLines, 0x09);  // the colours of the last text: light blue on black
    EXPECT_TRUE(showsExactly(terminal, expected));
}

TEST(DesctidyScreen, ShorterNameAfterALongerOneKeepsTheEarlierFilesRows) {
    Library library;
    library.bases({"LONGNAME", "AB", "GONE"});
    const std::vector<std::string> longer = texts("longer", 8);
    const std::vector<std::string> shorter = texts("shorter", 2);
    library.listing("LONGNAME.DIR", longer);
    library.listing("AB.DIR", shorter);
    TerminalHarness terminal;
    std::string failureLines = runToStop(terminal, library, 2);
    ExpectedScreen expected = stageOne("AB.DIR", {{17, longer[2]}, {18, longer[3]}, {19, longer[4]},
                                                  {20, longer[5]}, {15, shorter[0]}, {16, shorter[1]}});
    expectErrorLine(terminal, expected, 2, failureLines, 0x09);  // the colours of the last text: light blue on black
    EXPECT_TRUE(showsExactly(terminal, expected));
}

TEST(DesctidyScreen, MissingExtendedFileStopsAtTheStageTwoLabel) {
    Library library;
    library.bases({"FIRST"});
    // 60 characters: the last four, in columns 69 to 72, stay.
    const std::string longest = "a description of sixty characters, the longest there can be!";
    ASSERT_EQ(longest.size(), 60u);
    library.listing("FIRST.DIR", {longest, "second"});
    TerminalHarness terminal;
    std::string failureLines = runToStop(terminal, library, 2);
    ExpectedScreen expected = stageOne("FIRST.DIR", {{15, longest}, {16, "second"}});
    expected.put(12, 6, "  ", 0x09).put(12, 9, "\xDB\xDB", 0x8C).put(50, 9, "EXTENDED.DAT", 0x09);
    // The line starts at column 62 of row 9 and wraps into row 10.
    expectErrorLine(terminal, expected, 2, failureLines, 0x09);  // the colours of the last text: light blue on black
    EXPECT_TRUE(showsExactly(terminal, expected));
    // Row 11 holds the line naming the missing file; the cursor is below it.
    EXPECT_EQ(failureLines.find('\n'), failureLines.size() - 1) << failureLines;
    EXPECT_EQ(terminal.cursorRow(), 12);
}

TEST(DesctidyScreen, PartialExtendedRecordWithoutBasesStopsAfterTheWholeRecords) {
    Library library;
    library.bases({});
    library.extended({{"one", "two", "three", "four"}, {"  uno", "dos", "", "  cuatro"}}, 10);
    const Bytes before = readFileBytes(library.directory.file("extended.dat"));
    TerminalHarness terminal;
    std::string failureLines = runToStop(terminal, library, 100);
    ExpectedScreen expected = ExpectedScreen::panel();
    // The stage-1 marker was drawn and blanked again in its own blinking
    // attribute, then the stage-2 marker and the label.
    expected.put(12, 6, "  ", 0x8C).put(12, 9, "\xDB\xDB", 0x8C).put(50, 9, "EXTENDED.DAT", 0x09);
    for (int row = 15; row <= 20; ++row) expected.put(13, row, blank56, 0x09);
    const char* lastRecord[] = {"uno", "dos", "", "cuatro"};
    for (int line = 1; line <= 4; ++line) {
        expected.put(13, 15 + line, blank56, 0x09).put(13, 15 + line, lastRecord[line - 1], 0x09);
    }
    // Each line ends with a line end: the cursor waits in column 1, row 20.
    expected.cursorColumn = 1;
    expected.cursorRow = 20;
    expectErrorLine(terminal, expected, 100, failureLines, 0x09);  // the colours of the last text: light blue on black
    EXPECT_TRUE(showsExactly(terminal, expected));
    const Bytes after = readFileBytes(library.directory.file("extended.dat"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.end() - 10, after.end(), before.end() - 10));
}

// The interrupt key (the terminal's Ctrl-\, or SIGINT sent to the program)
// in the middle of a long listing file.
TEST(DesctidyScreen, InterruptKeyStopsBetweenWholeRecords) {
    constexpr int recordCount = 100000;
    struct Case {
        const char* what;
        bool byKey;
    };
    for (const Case& c : {Case{"Ctrl-\\ typed", true}, Case{"SIGINT", false}}) {
        SCOPED_TRACE(c.what);
        Library library;
        library.bases({"BIG"});
        std::vector<DirEntryRecord> records;
        records.reserve(recordCount);
        for (int i = 0; i < recordCount; ++i) {
            records.push_back(makeDirEntry("   text " + std::to_string(i), i));
        }
        writeFileBytes(library.directory.file("BIG.DIR"), recordBytes(records));

        TerminalHarness terminal;
        ASSERT_TRUE(terminal.start({DESCTIDY_PROGRAM}, library.directory.path));
        // Once the window shows its first texts, the run is under way.
        ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.text(13, 16, 4) == "text"; }, 20s))
            << terminal.dump();
        if (c.byKey) {
            terminal.type("\x1c");
        } else {
            terminal.sendSignal(SIGINT);
        }
        ASSERT_TRUE(terminal.waitForExit(60s)) << terminal.dump();
        EXPECT_EQ(terminal.exitStatus(), 255);

        ASSERT_GE(terminal.cursorRow(), 16);
        EXPECT_EQ(terminal.cursorColumn(), 1);
        int stopRow = terminal.cursorRow() - 1;
        EXPECT_FALSE(terminal.screenContains("Runtime error"));

        // Every record before the stop cleaned, none after, none torn.
        const Bytes after = readFileBytes(library.directory.file("BIG.DIR"));
        ASSERT_EQ(after.size(), recordCount * sizeof(DirEntryRecord));
        int cleaned = 0;
        while (cleaned < recordCount) {
            DirEntryRecord expected = records[cleaned];
            expected.description.assign("text " + std::to_string(cleaned));
            if (std::memcmp(&after[cleaned * sizeof(DirEntryRecord)], &expected, sizeof expected) != 0) break;
            ++cleaned;
        }
        EXPECT_GT(cleaned, 0);
        EXPECT_LT(cleaned, recordCount) << "the run ended before the interrupt";
        for (int i = cleaned; i < recordCount; ++i) {
            if (std::memcmp(&after[i * sizeof(DirEntryRecord)], &records[i], sizeof(DirEntryRecord)) != 0) {
                ADD_FAILURE() << "record " << i << " is neither cleaned in order nor untouched";
                break;
            }
        }
        // "^C" and a line end follow a whole write statement of the record
        // being drawn, in its window row: the 56 spaces that clear the row
        // (so "^C" stands in columns 69-70 and the text is not shown), or,
        // when the key came between the two, its text.
        EXPECT_EQ(stopRow, 15 + cleaned % 6) << terminal.dump();
        std::string text = "text " + std::to_string(cleaned);
        int caretColumn = terminal.text(13, stopRow, 4) == "    " ? 69 : 13 + static_cast<int>(text.size());
        if (caretColumn != 69) {
            EXPECT_EQ(terminal.text(13, stopRow, static_cast<int>(text.size())), text);
        }
        EXPECT_EQ(terminal.text(caretColumn, stopRow, 2), "^C") << terminal.dump();
        EXPECT_EQ(terminal.cell(caretColumn, stopRow).foreground, 9);
    }
}

}  // namespace
