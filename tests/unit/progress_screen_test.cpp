// desctidy's progress screen: the stored panel cell by cell, and what each
// progress event leaves on the console model.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "panel_image.h"
#include "progress_screen.h"

namespace {

// The panel as it looks, rows 1 to 23; rows 24 and 25 are blank.
const char* const panelDrawing[] = {
    "       ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄",
    "       █┌──────────────────────────────────────────────────────────────────┐█",
    "       █│▐               DESCTIDY  V 1.0 - KORVALD SOFTWARE               ▌│█",
    "       █└──────────────────────────────────────────────────────────────────┘█",
    "       ██┌────────────────────────────────────────────────────────────────┐██",
    "       ██│▐  ▌ PROCESSING FILE BASE :▐                                   ▌│██",
    "       ██└────────────────────────────────────────────────────────────────┘██",
    "       ██┌────────────────────────────────────────────────────────────────┐██",
    "       ██│▐  ▌ PROCESSING EXTENDED FILE BASE :▐                          ▌│██",
    "       ██└────────────────────────────────────────────────────────────────┘██",
    "       ██┌────────────────┐▐                                              ▌██",
    "       ██│ DESCRIPTIONS : │▐                                              ▌██",
    "       ██└────────────────┘▐                                              ▌██",
    "       ██▐                                                                ▌██",
    "       ██▐                                                                ▌██",
    "       ██▐                                                                ▌██",
    "       ██▐                                                                ▌██",
    "       ██▐                                                                ▌██",
    "       ██▐                                                                ▌██",
    "       ██▐                                                                ▌██",
    "       ██▐                                                                ▌██",
    "       ██████████████████████████████████████████████████████████████████████",
    "       ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀",
};

// The panel's attributes, one letter per cell:
// . 0F white on black      7 07 light grey on black   8 08 dark grey on black
// A 0A light green on black  b 71 blue on light grey
// d 78 dark grey on light grey   w 7F white on light grey
const char* const panelAttributes[] = {
    ".......7....................................................................7...",
    "........dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddw8...",
    "........dd...............AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...............ww8...",
    "........dwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww8...",
    "........7dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddw78...",
    "........7dd..wwbbbbbbbbbbbbbbbbbbbbbbd...................................ww78...",
    "........7dwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww78...",
    "........7dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddw78...",
    "........7dd..wwbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbd..........................ww78...",
    "........7dwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww78...",
    "........7dddddddddddddddddwd..............................................w78...",
    "........7ddbbbbbbbbbbbbbbbwd..............................................w78...",
    "........7dwwwwwwwwwwwwwwwwwd..............................................w78...",
    "........7d................................................................w78...",
    "........7d................................................................w78...",
    "........7d................................................................w78...",
    "........7d................................................................w78...",
    "........7d................................................................w78...",
    "........7d................................................................w78...",
    "........7d................................................................w78...",
    "........7d................................................................w78...",
    "........777777777777777777777777777777777777777777777777777777777777777777778...",
    ".......7888888888888888888888888888888888888888888888888888888888888888888887...",
    "................................................................................",
    "................................................................................",
};

// Maps one letter of panelAttributes to its attribute byte: background in the high hex digit,
// foreground in the low one. The cases must match the legend above panelAttributes; a letter added
// there needs a case here.
std::uint8_t attributeOfLetter(char letter) {
    switch (letter) {
    case '.': return 0x0F;
    case '7': return 0x07;
    case '8': return 0x08;
    case 'A': return 0x0A;
    case 'b': return 0x71;
    case 'd': return 0x78;
    case 'w': return 0x7F;
    }
    // A non-fatal failure, because googletest's fatal assertions cannot be used in a function that
    // returns a value. The 0 returned after it lets the caller go on with the remaining cells.
    ADD_FAILURE() << "unknown attribute letter " << letter;
    return 0;
}

// The panel's glyphs other than ASCII, to code page 437.
struct Glyph {
    char32_t unicode;
    std::uint8_t character;
};
// Every non-ASCII glyph used in panelDrawing needs an entry here, since cp437OfDrawingRow has no
// other way to find its code page 437 byte.
constexpr Glyph panelGlyphs[] = {
    {U'│', 0xB3}, {U'┐', 0xBF}, {U'└', 0xC0}, {U'─', 0xC4}, {U'┘', 0xD9}, {U'┌', 0xDA},
    {U'█', 0xDB}, {U'▄', 0xDC}, {U'▌', 0xDD}, {U'▐', 0xDE}, {U'▀', 0xDF},
};

// Turns one UTF-8 drawing row into screenColumns code page 437 bytes, one per column, so that an
// index into the result is a column minus 1. The input must be whole UTF-8 sequences of at most
// three bytes, because continuation bytes are read without a length check.
std::vector<std::uint8_t> cp437OfDrawingRow(std::string_view utf8) {
    std::vector<std::uint8_t> row;
    for (std::size_t i = 0; i < utf8.size();) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the range tests
        // below, so the byte is made unsigned first.
        auto byte = static_cast<unsigned char>(utf8[i]);
        char32_t code = byte;
        std::size_t length = 1;
        if (byte >= 0xE0) {
            code = byte & 0x0F;
            length = 3;
        } else if (byte >= 0xC0) {
            code = byte & 0x1F;
            length = 2;
        }
        // Each continuation byte adds its low six bits. For '█', stored as E2 96 88, the lead byte
        // gives 2, then (2 << 6) | 0x16 = 0x96, then (0x96 << 6) | 0x08 = 0x2588. An ASCII byte
        // has length 1 and skips the loop.
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        // 0 stands for "not found"; this works because no entry of panelGlyphs maps to 0.
        std::uint8_t character = 0;
        if (code < 0x80) {
            character = static_cast<std::uint8_t>(code);
        } else {
            for (const Glyph& glyph : panelGlyphs) {
                if (glyph.unicode == code) character = glyph.character;
            }
            // The failure names the code point in hex. The 0 is still pushed, so the columns after
            // an unknown glyph keep their places.
            EXPECT_NE(character, 0) << "glyph U+" << std::hex << static_cast<unsigned>(code);
        }
        row.push_back(character);
    }
    // The drawing leaves out trailing spaces, so short rows are filled up here, and an empty
    // string becomes a fully blank row.
    row.resize(screenColumns, ' ');
    return row;
}

// Reads one cell of the stored panel, with column and row counted from 1 as on the console. Cells
// lie row after row, two bytes each, character before attribute: with 80 columns, column 12 of row
// 6 is cell 80 * 5 + 11 = 411, at bytes 822 and 823. There is no range check, so callers must stay
// on the screen.
Cell panelCell(int column, int row) {
    std::size_t offset = 2 * static_cast<std::size_t>(screenColumns * (row - 1) + column - 1);
    return Cell{PanelImage[offset], PanelImage[offset + 1]};
}

TEST(PanelImage, EveryCellIsAsDrawnAndColoured) {
    for (int row = 1; row <= screenRows; ++row) {
        // panelDrawing ends at row 23; the condition keeps rows 24 and 25 from indexing past it
        // and compares them with blanks instead.
        std::vector<std::uint8_t> drawn =
            cp437OfDrawingRow(row <= 23 ? panelDrawing[row - 1] : "");
        // This has to be fatal: the loop below indexes the attribute string by column, and a row
        // drawn too short would be read past its end.
        ASSERT_EQ(std::string_view(panelAttributes[row - 1]).size(), 80u) << "row " << row;
        for (int column = 1; column <= screenColumns; ++column) {
            Cell cell = panelCell(column, row);
            EXPECT_EQ(cell.character, drawn[column - 1]) << "column " << column << ", row " << row;
            EXPECT_EQ(cell.attribute, attributeOfLetter(panelAttributes[row - 1][column - 1]))
                << "column " << column << ", row " << row;
        }
    }
}

// The inside of the title box is 64 cells wide, columns 11 to 74. The title has 34 characters, so
// (64 - 34) / 2 = 15 cells stay free on each side and it runs from column 26 to 59.
TEST(PanelImage, TitleIsCentredInTheBox) {
    constexpr std::string_view title = "DESCTIDY  V 1.0 - KORVALD SOFTWARE";
    int first = 11 + (64 - static_cast<int>(title.size())) / 2;
    // Pins the column as a plain number too, so a title of another length is noticed here and not
    // just recentred by the formula.
    EXPECT_EQ(first, 26);
    for (std::size_t i = 0; i < title.size(); ++i) {
        EXPECT_EQ(panelCell(first + static_cast<int>(i), 3),
                  (Cell{static_cast<std::uint8_t>(title[i]), 0x0A}));
    }
}

// The screen a test expects: the panel, with what the events wrote on top.
struct ExpectedScreen {
    // Indexed from 0, row first, while the functions below and the console take column first and
    // count from 1.
    Cell cells[screenRows][screenColumns];

    // Filled from PanelImage and not from the drawing, so the screen tests depend only on what the
    // events add; the PanelImage tests compare the image itself with the drawing.
    static ExpectedScreen panel() {
        ExpectedScreen screen;
        for (int row = 1; row <= screenRows; ++row) {
            for (int column = 1; column <= screenColumns; ++column) {
                screen.cells[row - 1][column - 1] = panelCell(column, row);
            }
        }
        return screen;
    }
    // Value-initialised cells stand for a cleared console, so the tests of runFinished also
    // require that clearing leaves cells equal to Cell{}.
    static ExpectedScreen blank() { return ExpectedScreen{}; }

    // Characters as stored, one per column, no control characters.
    ExpectedScreen& put(int column, int row, std::string_view text, std::uint8_t attribute) {
        // Later calls write over earlier ones, so calls must follow the order in which the events
        // write. The text must fit in its row, as nothing wraps or checks the column here.
        for (char c : text) {
            cells[row - 1][column - 1] = Cell{static_cast<std::uint8_t>(c), attribute};
            ++column;
        }
        // Returning the screen itself allows chained calls. On a temporary, as in
        // panel().put(...), the reference is good only until the end of the full expression.
        return *this;
    }
};

::testing::AssertionResult showsExactly(const ExpectedScreen& expected) {
    // The whole screen is compared, so a stray write anywhere fails as well. Cursor position and
    // current text attribute are not part of this and are checked separately by the tests.
    const Console& console = consoleScreen();
    std::string mismatches;
    int count = 0;
    for (int row = 1; row <= screenRows; ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            Cell want = expected.cells[row - 1][column - 1];
            Cell got = console.at(column, row);
            if (want == got) continue;
            // Counting goes on after twelve mismatches but listing stops, so a wholly wrong screen
            // gives its true number of differing cells without flooding the output.
            if (++count <= 12) {
                char line[96];
                std::snprintf(line, sizeof line, "\n  column %d, row %d: %02X/%02X, expected %02X/%02X",
                              column, row, got.character, got.attribute, want.character,
                              want.attribute);
                mismatches += line;
            }
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " cells differ:" << mismatches;
}

// The widths of the two fields that events clear before writing: 56 cells are columns 13 to 68 of
// a window row, 19 cells are columns 44 to 62 of the file name field.
const std::string blank56(56, ' ');
const std::string blank19(19, ' ');

// Makes a text that differs by number and has an exact length. The filler letter depends on its
// position, so shifted text shows up: description(1) is "TEXT 1 hijklmnopqrst", where index 7
// gives 'h' and index 19 gives 't'.
std::string description(int number, std::size_t length = 20) {
    std::string text = "TEXT " + std::to_string(number) + " ";
    while (text.size() < length) text += static_cast<char>('a' + text.size() % 26);
    // Cuts the text when the prefix alone is already longer than the length asked for.
    text.resize(length);
    return text;
}

class ProgressScreenTest : public ::testing::Test {
protected:
    // googletest builds a new fixture, and with it a new ProgressScreen, for each test, but the
    // console lives outside the fixture and has to be started again. The screen member is
    // constructed before this runs.
    void SetUp() override { startConsoleForTesting(); }
    // Runs after a failed test too, so a stop function set by one test does not stay in place for
    // the next.
    void TearDown() override { setInterruptStopForTesting(nullptr); }

    // The panel with the stage-1 marker and a listing file name.
    ExpectedScreen stageOne(std::string_view name) {
        ExpectedScreen expected = ExpectedScreen::panel();
        // The name field is blanked before the name is put in, so the cells after a short name are
        // expected as spaces in 0x09 and not in the panel's own attribute.
        expected.put(12, 6, "\xDB\xDB", 0x8C).put(44, 6, blank19, 0x09).put(44, 6, name, 0x09);
        return expected;
    }
    // The window row of a text: cleared (13-68), then the text from column 13.
    static void putWindowText(ExpectedScreen& expected, int row, std::string_view text) {
        // The order matters for texts over 56 characters: they run past the cleared columns, and a
        // later call for the same row leaves that tail standing, just as the console does.
        expected.put(13, row, blank56, 0x09).put(13, row, text, 0x09);
    }

    ProgressScreen screen;
};

TEST_F(ProgressScreenTest, RunStartedPaintsThePanelAndLeavesTheCursorHome) {
    screen.runStarted();
    EXPECT_TRUE(showsExactly(ExpectedScreen::panel()));
    EXPECT_EQ(consoleScreen().cursorColumn, 1);
    EXPECT_EQ(consoleScreen().cursorRow, 1);
    // The panel's cells have many attributes, but painting it must not leave one of them as the
    // attribute for later text.
    EXPECT_EQ(consoleScreen().textAttribute, 0x07);
}

TEST_F(ProgressScreenTest, BaseStageMarksStageOneAndNamesTheFile) {
    screen.runStarted();
    screen.baseStageStarted();
    // The marker's attribute stays current until a name is written in 0x09. It decides how the
    // marker is blanked later if no file comes in between.
    EXPECT_EQ(consoleScreen().textAttribute, 0x8C);
    EXPECT_TRUE(showsExactly(ExpectedScreen::panel().put(12, 6, "\xDB\xDB", 0x8C)));
    screen.baseStarted("VERYLONGN.DI");
    screen.baseStarted("A.DIR");
    // Nothing of the longer name stays: the field is 19 cells, 44 to 62.
    EXPECT_TRUE(showsExactly(stageOne("A.DIR")));
    // Five characters from column 44 leave the cursor at 49: the clearing spaces come first and
    // the name is written last.
    EXPECT_EQ(consoleScreen().cursorColumn, 49);
    EXPECT_EQ(consoleScreen().cursorRow, 6);
}

TEST_F(ProgressScreenTest, WindowWrapsAtTheSeventhText) {
    screen.runStarted();
    screen.baseStageStarted();
    screen.baseStarted("FIRST.DIR");
    // The window has six rows, 15 to 20, so text n goes to row 15 + (n - 1) % 6. Texts 7 and 8
    // replace 1 and 2 in rows 15 and 16, while 3 to 6 stay in rows 17 to 20.
    for (int number = 1; number <= 8; ++number) screen.descriptionCleaned(description(number));
    ExpectedScreen expected = stageOne("FIRST.DIR");
    for (int number = 3; number <= 6; ++number) putWindowText(expected, 14 + number, description(number));
    putWindowText(expected, 15, description(7));
    putWindowText(expected, 16, description(8));
    EXPECT_TRUE(showsExactly(expected));
    EXPECT_EQ(screen.windowRow, 2);
    // The cursor stands right after the last text.
    EXPECT_EQ(consoleScreen().cursorColumn, 13 + 20);
    EXPECT_EQ(consoleScreen().cursorRow, 16);
}

TEST_F(ProgressScreenTest, NextFileStartsAtTheTopAndKeepsTheRowsItHasNotReached) {
    screen.runStarted();
    screen.baseStageStarted();
    screen.baseStarted("FIRST.DIR");
    for (int number = 1; number <= 5; ++number) screen.descriptionCleaned(description(number));
    screen.baseStarted("SECOND.DIR");
    // A new file resets the row count but clears nothing in the window, so texts 3 to 5 of the
    // first file are still expected in rows 17 to 19.
    EXPECT_EQ(screen.windowRow, 0);
    // Ten characters over an earlier twenty: if the row were not cleared first, the end of the old
    // text would remain.
    screen.descriptionCleaned(description(21, 10));
    screen.descriptionCleaned(description(22, 10));
    ExpectedScreen expected = stageOne("SECOND.DIR");
    putWindowText(expected, 15, description(21, 10));
    putWindowText(expected, 16, description(22, 10));
    putWindowText(expected, 17, description(3));
    putWindowText(expected, 18, description(4));
    putWindowText(expected, 19, description(5));
    EXPECT_TRUE(showsExactly(expected));
}

TEST_F(ProgressScreenTest, LongTextsLeaveColumns69To72UntilTheBanner) {
    // From column 13, 60 characters end at column 72 and 57 at column 69, both beyond the 56 cells
    // that clearing reaches.
    const std::string longest = description(1, 60);
    const std::string fiftySeven = description(2, 57);
    screen.runStarted();
    screen.baseStageStarted();
    screen.baseStarted("FIRST.DIR");
    screen.descriptionCleaned(longest);     // row 15, reaches column 72
    screen.descriptionCleaned(fiftySeven);  // row 16, reaches column 69
    // Fills rows 17 to 20, so that the next two texts wrap round to the rows holding the long
    // ones.
    for (int number = 3; number <= 6; ++number) screen.descriptionCleaned(description(number));
    screen.descriptionCleaned("short");     // row 15 again
    // An empty text still takes its row and clears it.
    screen.descriptionCleaned("");          // row 16 again

    ExpectedScreen expected = stageOne("FIRST.DIR");
    // The long text is put first and the short one over it, so the expected screen gets its
    // leftover in columns 69 to 72 the same way as the console.
    putWindowText(expected, 15, longest);
    putWindowText(expected, 15, "short");
    putWindowText(expected, 16, fiftySeven);
    putWindowText(expected, 16, "");
    for (int number = 3; number <= 6; ++number) putWindowText(expected, 14 + number, description(number));
    EXPECT_TRUE(showsExactly(expected));
    EXPECT_EQ(consoleScreen().at(72, 15).character, static_cast<std::uint8_t>(longest[59]));
    EXPECT_EQ(consoleScreen().at(69, 16).character, static_cast<std::uint8_t>(fiftySeven[56]));

    // The extended stage blanks columns 13-68 only, and uses rows 16-19.
    screen.extendedStageStarted();
    screen.extendedFileOpened();
    screen.extendedLineCleaned(1, "line one");
    // The stage 1 marker is blanked in 0x09 here because the file name and texts were written in
    // that attribute before the stage changed.
    expected.put(12, 6, "  ", 0x09).put(12, 9, "\xDB\xDB", 0x8C).put(50, 9, "EXTENDED.DAT", 0x09);
    for (int row = 15; row <= 20; ++row) expected.put(13, row, blank56, 0x09);
    putWindowText(expected, 16, "line one");
    EXPECT_TRUE(showsExactly(expected));
    EXPECT_EQ(consoleScreen().at(72, 15).character, static_cast<std::uint8_t>(longest[59]));
    EXPECT_EQ(consoleScreen().at(69, 16).character, static_cast<std::uint8_t>(fiftySeven[56]));

    screen.runFinished();
    EXPECT_TRUE(showsExactly(
        ExpectedScreen::blank().put(10, 10, "DESCTIDY V1.0 - KORVALD SOFTWARE", 0x0C)));
}

TEST_F(ProgressScreenTest, ControlCharactersInATextActAsTheConsoleDefinesThem) {
    screen.runStarted();
    screen.baseStageStarted();
    screen.baseStarted("FIRST.DIR");
    // A carriage return sends the rest to column 1 of the same row, over the
    // panel's left edge; a line feed goes on one row lower.
    screen.descriptionCleaned("ABC\rXY");
    // Goes to row 16: the carriage return in the text before it moved the cursor but did not
    // change which window row comes next.
    screen.descriptionCleaned("DE\nFG");
    ExpectedScreen expected = stageOne("FIRST.DIR");
    putWindowText(expected, 15, "ABC");
    // Only columns 1 and 2 change; "ABC" stays, as a carriage return erases nothing.
    expected.put(1, 15, "XY", 0x09);
    putWindowText(expected, 16, "DE");
    // The line feed keeps the column. "DE" fills columns 13 and 14, so "FG" begins at column 15 of
    // row 17, a row that has not been cleared, and the cursor ends at column 17.
    expected.put(15, 17, "FG", 0x09);
    EXPECT_TRUE(showsExactly(expected));
    EXPECT_EQ(consoleScreen().cursorColumn, 17);
    EXPECT_EQ(consoleScreen().cursorRow, 17);
}

TEST_F(ProgressScreenTest, WithoutBasesTheStageOneMarkerComesAndGoes) {
    screen.runStarted();
    screen.baseStageStarted();
    screen.extendedStageStarted();
    // Blanked in the marker's own attribute: blinking spaces, on black.
    ExpectedScreen expected = ExpectedScreen::panel();
    // The window cells are expected unchanged from the panel: this event names the file, but
    // blanking the window in 0x09 is left to extendedFileOpened, which is not called here.
    expected.put(12, 6, "  ", 0x8C).put(12, 9, "\xDB\xDB", 0x8C).put(50, 9, "EXTENDED.DAT", 0x09);
    EXPECT_TRUE(showsExactly(expected));
    EXPECT_EQ(consoleScreen().textAttribute, 0x09);
}

TEST_F(ProgressScreenTest, ExtendedLinesGoToRows16To19WithALineEnd) {
    screen.runStarted();
    screen.baseStageStarted();
    screen.baseStarted("FIRST.DIR");
    for (int number = 1; number <= 6; ++number) screen.descriptionCleaned(description(number));
    screen.extendedStageStarted();
    screen.extendedFileOpened();
    ExpectedScreen expected = stageOne("FIRST.DIR");
    expected.put(12, 6, "  ", 0x09).put(12, 9, "\xDB\xDB", 0x8C).put(50, 9, "EXTENDED.DAT", 0x09);
    // All six window rows are blanked, although extended lines use just the four from 16 to 19.
    for (int row = 15; row <= 20; ++row) expected.put(13, row, blank56, 0x09);
    // An empty extended.dat: the window stays blank.
    EXPECT_TRUE(showsExactly(expected));

    // The fourth line is 50 characters long so that "cuatro", written over it in the second round,
    // proves the row is cleared before each line.
    const std::string first[] = {"one", "two", "three", std::string(50, 'x')};
    const std::string second[] = {"uno", "", "tres", "cuatro"};
    for (int line = 1; line <= 4; ++line) screen.extendedLineCleaned(line, first[line - 1]);
    for (int line = 1; line <= 4; ++line) {
        screen.extendedLineCleaned(line, second[line - 1]);
        EXPECT_EQ(consoleScreen().cursorColumn, 1);
        EXPECT_EQ(consoleScreen().cursorRow, 16 + line);
    }
    // The line number alone picks the row, 15 + line, so the second round replaces the first and
    // does not continue below it.
    for (int line = 1; line <= 4; ++line) putWindowText(expected, 15 + line, second[line - 1]);
    EXPECT_TRUE(showsExactly(expected));
}

TEST_F(ProgressScreenTest, RunFinishedLeavesOnlyTheBanner) {
    screen.runStarted();
    screen.baseStageStarted();
    screen.extendedStageStarted();
    screen.extendedFileOpened();
    screen.runFinished();
    EXPECT_TRUE(showsExactly(
        ExpectedScreen::blank().put(10, 10, "DESCTIDY V1.0 - KORVALD SOFTWARE", 0x0C)));
    EXPECT_EQ(consoleScreen().cursorColumn, 1);
    // The banner in row 10 is followed by a line end, which puts the cursor at the start of row
    // 11.
    EXPECT_EQ(consoleScreen().cursorRow, 11);
}

// A stop function that returns, so the test process survives the interrupt and can look at the
// screen afterwards.
void continueAfterInterrupt() {}

TEST_F(ProgressScreenTest, InterruptStopsInsideTheEventsFirstOutput) {
    setInterruptStopForTesting(continueAfterInterrupt);
    screen.runStarted();
    screen.baseStageStarted();
    screen.baseStarted("FIRST.DIR");
    // Noted after baseStarted has finished, so the first output to meet the interrupt is the row
    // clearing in descriptionCleaned.
    noteInterrupt();
    screen.descriptionCleaned("the text");
    // "^C" after the row's 56 spaces, before the text was written; here the
    // stop returns, so the event goes on over the same row.
    EXPECT_EQ(consoleScreen().at(69, 15), (Cell{'^', 0x09}));
    EXPECT_EQ(consoleScreen().at(70, 15), (Cell{'C', 0x09}));
}

}  // namespace
