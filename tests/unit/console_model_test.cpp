// The console as an in-memory screen: cursor moves, control characters,
// wrapping and scrolling, colours, blanking and painting, and the output
// buffer with its interrupt checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "console_model.h"

namespace {

// Column and row count from 1, as in Console::at, and the defaults read a whole row. The text is
// built one character at a time, so a NUL cell stays in it as a character and counts in
// comparisons. Column plus length must not pass 81.
std::string rowText(const Console& console, int row, int column = 1, int length = 80) {
    std::string text;
    for (int c = column; c < column + length; ++c) text += static_cast<char>(console.at(c, row).character);
    return text;
}

// Goes straight to putCharacter, past the output buffer and its interrupt checks, so each
// character has taken effect when the call returns. The view's length decides the end, so a NUL
// inside the text is put as well.
void putText(Console& console, std::string_view text) {
    for (char c : text) putCharacter(console, static_cast<std::uint8_t>(c));
}

// A screen whose every row is filled with its own letter, 'A' for row 1.
Console letteredScreen() {
    Console console;
    // The cells array counts rows from 0 while at() counts from 1: index 4 gets 'E' and is row 5,
    // index 24 gets 'Y' and is row 25. A row that moves up by a scroll can thus be recognised by
    // its letter.
    for (int row = 0; row < screenRows; ++row) {
        for (Cell& cell : console.cells[row]) cell = Cell{static_cast<std::uint8_t>('A' + row), 0x07};
    }
    return console;
}

}  // namespace

TEST(ConsoleModel, MoveCursorOnlyWithinTheScreen) {
    struct Case {
        int column, row;
        int expectedColumn, expectedRow;
    };
    // A move with either coordinate outside 1 to 80 or 1 to 25 is dropped whole, not clamped. 266
    // is 256 + 10, so it would pass for column 10 if the range were checked only after narrowing
    // to a byte.
    const Case cases[] = {
        {0, 5, 40, 12}, {81, 5, 40, 12}, {10, 0, 40, 12}, {10, 26, 40, 12},
        {-1, 5, 40, 12}, {266, 5, 40, 12}, {80, 25, 80, 25}, {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Console console;
        // A known position inside the screen comes first, so that a refused move shows as a cursor
        // still at 40, 12.
        placeCursor(console, 40, 12);
        placeCursor(console, c.column, c.row);
        EXPECT_EQ(console.cursorColumn, c.expectedColumn) << c.column << "," << c.row;
        EXPECT_EQ(console.cursorRow, c.expectedRow) << c.column << "," << c.row;
    }
}

TEST(ConsoleModel, ControlCharactersAndWrapping) {
    struct Case {
        const char* name;
        int startColumn, startRow;
        std::string text;
        int row;                    // the row to look at
        std::string expectedRow;    // its first columns
        int cursorColumn, cursorRow;
    };
    // Untouched cells keep their row's letter, which shows where writing began and ended. In the
    // LF case A and B fill columns 1 and 2 of row 5, LF keeps column 3 and goes to row 6, and C
    // and D land in columns 3 and 4: "FFCDFF", cursor in column 5. Texts with a NUL are built with
    // an explicit length, as the literal alone would end at it.
    const Case cases[] = {
        {"CR overwrites the row's start", 1, 5, "ABCDE\rxy", 5, "xyCDEE", 3, 5},
        {"LF continues one row lower in the same column", 1, 5, "AB\nCD", 6, "FFCDFF", 5, 6},
        {"BS moves back without erasing", 1, 5, "ABC\bx", 5, "ABxEEE", 4, 5},
        {"BS in column 1 stays", 1, 5, "\bx", 5, "xEEEEE", 2, 5},
        {"BEL shows nothing and the cursor stays", 3, 5, "\a", 5, "EEEEEE", 3, 5},
        {"TAB, NUL, FF, SUB and ESC show as glyphs", 1, 5, std::string("\t\0\f\x1a\x1b", 5), 5,
         std::string("\t\0\f\x1a\x1b" "E", 6), 6, 5},
        {"column 80 goes on in column 1 of the next row", 79, 7, "xyz", 8, "zHHHHH", 2, 8},
    };
    for (const Case& c : cases) {
        Console console = letteredScreen();
        placeCursor(console, c.startColumn, c.startRow);
        putText(console, c.text);
        // Only as many columns are read as the case expects, so the expected text may be just the
        // start of the row.
        EXPECT_EQ(rowText(console, c.row, 1, static_cast<int>(c.expectedRow.size())), c.expectedRow) << c.name;
        EXPECT_EQ(console.cursorColumn, c.cursorColumn) << c.name;
        EXPECT_EQ(console.cursorRow, c.cursorRow) << c.name;
    }
}

// The cursor starts in the top left cell, so a bell drawn as a glyph would replace the 'A' there.
TEST(ConsoleModel, BellIsCountedNotShown) {
    Console console = letteredScreen();
    putText(console, "\a\a");
    EXPECT_EQ(console.bellCount, 2u);
    EXPECT_EQ(console.at(1, 1).character, 'A');
}

// Writing in column 80 of row 25 scrolls at once, without waiting for the next character. The
// cursor then stands in column 1 of an empty row 25.
TEST(ConsoleModel, ScrollingAtRow25UncoversARowInTextAttribute) {
    struct Case {
        const char* name;
        int startColumn;
        std::string text;
        std::string row24;   // first columns of row 24 afterwards
        int cursorColumn;
    };
    // In the LF case a and b take columns 3 and 4 of row 25. The scroll carries them to row 24 as
    // "YYab", and c and d follow in columns 5 and 6 of the new row, which leaves the cursor in
    // column 7.
    const Case cases[] = {
        {"80 characters fill row 25 and scroll at once", 1, std::string(80, 'z'), "zzzz", 1},
        {"LF in row 25", 3, "ab\ncd", "YYab", 7},
        {"the last cell scrolls at once", 80, "q", "YYYY", 1},
    };
    for (const Case& c : cases) {
        Console console = letteredScreen();
        // Differs from the 0x07 of the lettered cells, so the uncovered row shows whether it was
        // filled with the current attribute or with a fixed one.
        console.textAttribute = 0x1E;
        placeCursor(console, c.startColumn, 25);
        putText(console, c.text);
        // 'B' in row 1 means exactly one scroll: none would leave 'A' and two would bring 'C'.
        EXPECT_EQ(rowText(console, 1, 1, 4), "BBBB") << c.name;
        EXPECT_EQ(rowText(console, 24, 1, 4), c.row24) << c.name;
        EXPECT_EQ(console.cursorRow, 25) << c.name;
        EXPECT_EQ(console.cursorColumn, c.cursorColumn) << c.name;
        // Cursor column 1 marks the cases that leave row 25 blank. After the LF case that row
        // holds "cd", so it can't be compared with blanks.
        if (c.cursorColumn == 1) {
            for (int column = 1; column <= 80; ++column) {
                ASSERT_EQ(console.at(column, 25), (Cell{' ', 0x1E})) << c.name << " column " << column;
            }
        }
    }
}

// Each cell stores its own attribute, so a later change of textAttribute must not recolour what is
// already on the screen.
TEST(ConsoleModel, CharactersTakeTheAttributeOfTheirMoment) {
    Console console;
    console.textAttribute = 0x1F;
    putText(console, "a");
    console.textAttribute = 0x8C;
    putText(console, "b");
    EXPECT_EQ(console.at(1, 1), (Cell{'a', 0x1F}));
    EXPECT_EQ(console.at(2, 1), (Cell{'b', 0x8C}));
}

TEST(ConsoleModel, ColourSettersReplaceOnlyTheirBits) {
    struct Step {
        bool foreground;
        int colour;
    };
    struct Case {
        std::uint8_t start;
        std::vector<Step> steps;
        std::uint8_t expected;
    };
    // The foreground is the low four bits, the background bits 4 to 6 and blink bit 7. Setting a
    // foreground replaces blink too: 140 is 0x8C, colour 12 with blink, so 0x5A becomes 0xDC and
    // background 0 then makes it 0x8C. A following 9 has no bit above the low four and clears
    // blink again: 0x09.
    const Case cases[] = {
        {0x07, {{true, 140}, {false, 0}}, 0x8C},
        {0x5A, {{true, 140}, {false, 0}}, 0x8C},
        {0x07, {{true, 140}, {false, 0}, {true, 9}}, 0x09},
        {0x1F, {{true, 10}}, 0x1A},
        {0x8E, {{false, 3}}, 0xBE},            // background mod 8: foreground and blink stay
        {0x07, {{false, 9}}, 0x17},
        {0x47, {{true, 16}}, 0xC0},            // 16 is black with blink
        {0x47, {{true, 255}}, 0xCF},
        {0x47, {{true, 256}}, 0x40},           // only the low 8 bits of the argument count
        {0x47, {{true, -1}}, 0xCF},
        {0x8E, {{false, -1}}, 0xFE},
    };
    for (const Case& c : cases) {
        Console console;
        console.textAttribute = c.start;
        for (const Step& step : c.steps) {
            // Each setter returns a new attribute computed from the one passed in, so the result
            // must be stored before the next step builds on it.
            console.textAttribute = step.foreground ? attributeWithForeground(console.textAttribute, step.colour)
                                                    : attributeWithBackground(console.textAttribute, step.colour);
        }
        EXPECT_EQ(console.textAttribute, c.expected) << "from " << int(c.start) << " with " << c.steps[0].colour;
    }
}

TEST(ConsoleModel, BlankScreenIgnoresTextAttribute) {
    Console console = letteredScreen();
    console.textAttribute = 0x07;
    // Foreground 12 turns 0x07 into 0x0C, so the current attribute no longer equals the one that
    // blanked cells must get.
    console.textAttribute = attributeWithForeground(console.textAttribute, 12);
    placeCursor(console, 30, 20);
    console.pendingScanCode = 59;
    // Blanking fills with the fixed attribute 0x07 and sends the cursor home, but must keep the
    // text attribute and a scan code still waiting to be read.
    blankCells(console);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(console.at(column, row), (Cell{' ', 0x07}));
    }
    EXPECT_EQ(console.cursorColumn, 1);
    EXPECT_EQ(console.cursorRow, 1);
    EXPECT_EQ(console.textAttribute, 0x0C);
    EXPECT_EQ(console.pendingScanCode, 59);
    EXPECT_TRUE(console.drawn);
    // The first character after blanking uses the kept 0x0C, not the 0x07 of the cell it replaces.
    putText(console, "x");
    EXPECT_EQ(console.at(1, 1), (Cell{'x', 0x0C}));
}

TEST(ConsoleModel, PaintImageCopiesCellsAndLeavesTheRestAlone) {
    std::uint8_t image[screenImageSize];
    // The factor 7 is odd, so the byte values repeat only after 256 bytes, or 128 cells. A row
    // starts 160 bytes after the one above, so neighbouring rows differ as well and a copy shifted
    // by a cell or a row is noticed.
    for (std::size_t i = 0; i < screenImageSize; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Control codes in the image are glyphs like any other.
    const std::uint8_t controls[] = {7, 8, 10, 13};
    // Even offsets hold characters and odd ones attributes, so the four codes become the
    // characters of the first four cells.
    for (int i = 0; i < 4; ++i) image[2 * i] = controls[i];

    Console console;
    blankCells(console);
    console.textAttribute = 0x1E;
    copyImage(console, image);
    EXPECT_EQ(console.cursorColumn, 1);
    EXPECT_EQ(console.cursorRow, 1);
    EXPECT_EQ(console.textAttribute, 0x1E);
    // The image begins with code 7, so a count of 0 shows that it was copied and not acted on.
    EXPECT_EQ(console.bellCount, 0u);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // Two bytes per cell, row by row: column 1 of row 2 is at offset 160.
            std::size_t offset = 2 * (80 * (row - 1) + (column - 1));
            ASSERT_EQ(console.at(column, row), (Cell{image[offset], image[offset + 1]}));
        }
    }
}

// The console operations with their output buffer, in-process.
namespace {

// The stop hooks are plain functions without arguments, so what they record is kept at namespace
// level and SetUp must reset it for each test.
int interruptStops = 0;
std::vector<int> cursorColumnsAtStop;

// Returns to its caller, so a test goes on after the stop and can look at the screen it left.
void recordStop() {
    ++interruptStops;
    cursorColumnsAtStop.push_back(consoleScreen().cursorColumn);
}

// Notes a new interrupt from inside the stop, so that the next check finds one too. This works
// only if the console clears its flag before calling the hook; clearing it afterwards would lose
// the new one.
void recordStopAndRearm() {
    recordStop();
    noteInterrupt();
}

struct ConsoleOperations : ::testing::Test {
    void SetUp() override {
        startConsoleForTesting();
        interruptStops = 0;
        cursorColumnsAtStop.clear();
        blankScreen();
    }
    // Takes the recording hook away so that it doesn't stay installed after the test.
    void TearDown() override { setInterruptStopForTesting(nullptr); }
};

}  // namespace

TEST_F(ConsoleOperations, StartUpAttributeIsLightGreyOnBlack) {
    EXPECT_EQ(consoleScreen().textAttribute, 0x07);
    EXPECT_EQ(consoleScreen().outputLength, 0);
    EXPECT_EQ(consoleScreen().pendingScanCode, 0);
}

TEST_F(ConsoleOperations, WritesWaitInTheBufferUntilAFlush) {
    writeText("Hello");
    // The blank comes from blankScreen in SetUp: until the flush, the text is only in the buffer.
    EXPECT_EQ(consoleScreen().at(1, 1).character, ' ');
    flushOutput();
    EXPECT_EQ(rowText(consoleScreen(), 1, 1, 5), "Hello");
}

TEST_F(ConsoleOperations, WriteNumber) {
    struct Case {
        std::int32_t number;
        const char* text;
    };
    // The smallest value is written as a subtraction because 2147483648 by itself doesn't fit an
    // int. It is also the one number whose negation overflows, so it can't be written by simply
    // changing the sign first.
    const Case cases[] = {{-45, "-45"}, {0, "0"}, {7, "7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (const Case& c : cases) {
        blankScreen();
        writeNumber(c.number);
        // The bar marks where the number ends, so an extra character after the digits would fail
        // the comparison.
        writeChar('|');
        flushOutput();
        std::string expected = std::string(c.text) + "|";
        EXPECT_EQ(rowText(consoleScreen(), 1, 1, static_cast<int>(expected.size())), expected);
    }
}

TEST_F(ConsoleOperations, EndLineGoesToTheNextRowOrScrolls) {
    moveCursor(10, 10);
    writeText("ab");
    // No flush follows before the screen is checked, so endLine itself must put the waiting text
    // there.
    endLine();
    EXPECT_EQ(consoleScreen().cursorColumn, 1);
    EXPECT_EQ(consoleScreen().cursorRow, 11);
    moveCursor(5, 25);
    writeText("last");
    endLine();
    EXPECT_EQ(consoleScreen().cursorRow, 25);
    EXPECT_EQ(rowText(consoleScreen(), 24, 5, 4), "last");
    EXPECT_EQ(rowText(consoleScreen(), 9, 10, 2), "ab");  // row 10 moved up
}

TEST_F(ConsoleOperations, LongWriteReachesTheScreenIn128CharacterPiecesWithChecksBetween) {
    setInterruptStopForTesting(recordStopAndRearm);
    noteInterrupt();
    moveCursor(1, 3);
    writeText(std::string(200, 'x'));
    // The first check comes when the buffer holds 128 characters: those are
    // on the screen, then "^C" and a line end.
    ASSERT_EQ(interruptStops, 1);
    EXPECT_EQ(rowText(consoleScreen(), 3, 1, 80), std::string(80, 'x'));
    EXPECT_EQ(rowText(consoleScreen(), 4, 1, 50), std::string(48, 'x') + "^C");
    // The other 72 characters are still waiting. They go to row 5, where the first stop's line end
    // left the cursor, and the rearmed interrupt then adds its "^C" in columns 73 and 74.
    flushOutput();
    ASSERT_EQ(interruptStops, 2);
    EXPECT_EQ(rowText(consoleScreen(), 5, 1, 74), std::string(72, 'x') + "^C");
    EXPECT_EQ(consoleScreen().cursorRow, 6);
    EXPECT_EQ(consoleScreen().cursorColumn, 1);
}

TEST_F(ConsoleOperations, InterruptShowsCaretCInTextAttributeAfterTheWriteStatement) {
    setInterruptStopForTesting(recordStop);
    setForeground(14);
    setBackground(1);
    moveCursor(1, 10);
    writeText("Prompt? ");
    // Noting an interrupt only sets a flag. The stop comes with the next flush, after the waiting
    // text has been put on the screen.
    noteInterrupt();  // pressed between two console writes
    EXPECT_EQ(interruptStops, 0);
    flushOutput();
    ASSERT_EQ(interruptStops, 1);
    EXPECT_EQ(rowText(consoleScreen(), 10, 1, 10), "Prompt? ^C");
    // Foreground 14 and background 1 make 0x1E. The prompt is 8 characters long, so the caret
    // stands in column 9.
    EXPECT_EQ(consoleScreen().at(9, 10), (Cell{'^', 0x1E}));
    EXPECT_EQ(consoleScreen().cursorRow, 11);
    EXPECT_EQ(consoleScreen().cursorColumn, 1);
    flushOutput();  // the flag was cleared
    EXPECT_EQ(interruptStops, 1);
}

TEST_F(ConsoleOperations, OnlyFlushingOperationsCheckTheInterrupt) {
    setInterruptStopForTesting(recordStop);
    noteInterrupt();
    std::uint8_t image[screenImageSize] = {};
    blankScreen();
    moveCursor(3, 3);
    setForeground(4);
    setBackground(2);
    paintImage(image);
    // Five characters don't fill the 128-character buffer, so this write causes no flush and
    // therefore no check.
    writeText("short");
    EXPECT_EQ(interruptStops, 0);
    // Closing flushes what is waiting, and that flush finds the interrupt pending since the start
    // of the test.
    closeConsole();
    EXPECT_EQ(interruptStops, 1);
}
