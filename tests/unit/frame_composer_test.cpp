// Frames byte for byte, without a terminal: a whole frame after a clearing,
// only the changed cells, colour changes that send only what changed, the
// last column, terminals smaller than the screen, the bell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "charsets.h"
#include "console_model.h"
#include "frame_composer.h"

namespace {

std::string csi(std::string_view rest) { return "\033[" + std::string(rest); }

// In black, the console's background, however large the window.
const std::string clearing = csi("0;40m") + csi("?25h") + csi("H") + csi("2J");

// Control bytes in hexadecimal, so a failure shows where two frames differ.
std::string visible(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A drawn model, as after blankScreen.
Console drawnConsole() {
    Console console;
    console.drawn = true;
    return console;
}

void put(Console& console, int column, int row, std::string_view text, std::uint8_t attribute = 0x07) {
    for (char c : text) console.cells[row - 1][column++ - 1] = Cell{static_cast<std::uint8_t>(c), attribute};
}

// A terminal that shows `console` exactly, its cursor and colours known.
ShownScreen inSync(const Console& console) {
    ShownScreen shown;
    std::memcpy(shown.cells, console.cells, sizeof shown.cells);
    shown.cellsValid = true;
    shown.attribute = 0x07;
    shown.cursorRow = console.cursorRow;
    shown.cursorColumn = console.cursorColumn;
    shown.bellsRung = console.bellCount;
    return shown;
}

std::string frameOf(const Console& console, ShownScreen& shown) {
    auto frame = std::make_unique<FrameBytes>();
    composeFrame(console, shown, *frame);
    return std::string(frame->text());
}

}  // namespace

TEST(FrameComposer, WholeScreenAfterAClearing) {
    Console console = drawnConsole();
    console.cursorColumn = 7;
    console.cursorRow = 3;
    ShownScreen shown;  // nothing known yet
    // Row by row: the cursor wraps by itself nowhere, so each row after the
    // first starts with a move; the colours go once.
    std::string expected = clearing + csi("0;37;40m");
    for (int row = 1; row <= screenRows; ++row) {
        if (row > 1) expected += csi(std::to_string(row) + ";1H");
        expected += std::string(screenColumns, ' ');
    }
    expected += csi("3;7H");
    EXPECT_EQ(visible(frameOf(console, shown)), visible(expected));
    EXPECT_TRUE(shown.cellsValid);
    // Now in step: the same model again sends nothing.
    EXPECT_EQ(frameOf(console, shown), "");
}

TEST(FrameComposer, FramesFromWhatTheTerminalShows) {
    struct Case {
        const char* name;
        std::function<void(Console&)> change;           // the model after the terminal was in step
        std::function<void(ShownScreen&)> terminal;     // then the terminal's state, when it differs
        std::string expected;
    };
    const Case cases[] = {
        {"nothing changed: nothing is sent", [](Console&) {}, nullptr, ""},
        {"changed cells only; contiguous ones without a move, the cursor back after them",
         [](Console& c) {
             put(c, 5, 3, "xy");
             put(c, 1, 10, "z");
         },
         nullptr, csi("3;5H") + "xy" + csi("10;1H") + "z" + csi("1;1H")},
        {"the cursor alone moves",
         [](Console& c) {
             c.cursorColumn = 80;
             c.cursorRow = 25;
         },
         nullptr, csi("25;80H")},
        {"colours change only where they differ, and only in the parts that differ",
         [](Console& c) {
             put(c, 1, 2, "a", 0x0C);  // light red: foreground only
             put(c, 2, 2, "b", 0x04);  // red: from bright, normal intensity first
             put(c, 3, 2, "c", 0x84);  // blink on
             put(c, 4, 2, "d", 0x14);  // blink off, blue background
             put(c, 5, 2, "e", 0x14);  // the same: nothing
             c.cursorColumn = 6;
             c.cursorRow = 2;
         },
         nullptr, csi("2;1H") + csi("91m") + "a" + csi("22;31m") + "b" + csi("5m") + "c" + csi("25;44m") + "d" + "e"},
        {"after colours of unknown state, a reset and every part",
         [](Console& c) { put(c, 1, 1, "x", 0x9E); },
         [](ShownScreen& s) { s.attribute = -1; }, csi("0;5;93;44m") + "x" + csi("1;1H")},
        {"the last column: the cursor waits to wrap, so the next cell is moved to",
         [](Console& c) {
             put(c, 80, 5, "a");
             put(c, 1, 6, "b");
             c.cursorColumn = 2;
             c.cursorRow = 6;
         },
         nullptr, csi("5;80H") + "a" + csi("6;1H") + "b"},
        {"a stop or a resize made the terminal unknown: cleared and drawn whole",
         [](Console& c) { put(c, 1, 1, "x"); },
         [](ShownScreen& s) {
             s.cellsValid = false;
             s.rows = 2;
             s.columns = 3;
         },
         clearing + csi("0;37;40m") + "x  " + csi("2;1H") + "   " + csi("1;1H")},
        {"a narrower terminal shows the columns that fit; the cursor is put at its edge again",
         [](Console& c) {
             put(c, 1, 1, "abcdef");
             c.cursorColumn = 60;
             c.cursorRow = 1;
         },
         [](ShownScreen& s) { s.columns = 4; }, "abcd" + csi("1;4H")},
        {"a shorter terminal shows the rows that fit",
         [](Console& c) {
             put(c, 1, 2, "x");
             put(c, 1, 3, "y");
             c.cursorRow = 25;
         },
         [](ShownScreen& s) { s.rows = 2; }, csi("2;1H") + "x" + csi("2;1H")},
        {"glyphs: code page 437 as UTF-8, blanks for 0 and 255",
         [](Console& c) {
             put(c, 1, 1, "\x01\xB0\xDB\x7F");
             put(c, 5, 1, std::string_view("\0\xFF", 2));
         },
         nullptr, "\u263A\u2591\u2588\u2302  " + csi("1;1H")},
        {"bells rung since the last frame, at once",
         [](Console& c) { c.bellCount += 2; }, nullptr, "\a\a"},
        {"at most eight bells in one frame",
         [](Console& c) { c.bellCount += 12; }, nullptr, std::string(8, '\a')},
        {"before the program draws, bells but no cells",
         [](Console& c) {
             c.drawn = false;
             put(c, 1, 1, "x");
             c.bellCount += 1;
         },
         [](ShownScreen& s) { s.cellsValid = false; }, "\a"},
    };
    for (const Case& c : cases) {
        Console console = drawnConsole();
        ShownScreen shown = inSync(console);
        c.change(console);
        if (c.terminal) c.terminal(shown);
        EXPECT_EQ(visible(frameOf(console, shown)), visible(c.expected)) << c.name;
        EXPECT_EQ(shown.bellsRung, console.bellCount) << c.name;
    }
}

// Each PC colour to its SGR code (blue is bit 0 on the PC, red in SGR), and
// each change sending only the parts that differ.
TEST(FrameComposer, ColourChanges) {
    struct Case {
        int from;  // -1: unknown
        std::uint8_t to;
        std::string expected;
    };
    const Case cases[] = {
        {-1, 0x07, csi("0;37;40m")},
        {-1, 0x1E, csi("0;93;44m")},
        {-1, 0x9F, csi("0;5;97;44m")},
        {-1, 0x60, csi("0;30;43m")},           // brown background
        {0x07, 0x07, ""},
        {0x07, 0x01, csi("34m")},
        {0x07, 0x06, csi("33m")},               // brown
        {0x07, 0x0C, csi("91m")},
        {0x0C, 0x0E, csi("93m")},               // bright to bright: no intensity reset
        {0x0F, 0x04, csi("22;31m")},            // bright to dark: normal intensity first
        {0x07, 0x17, csi("44m")},
        {0x07, 0xF7, csi("5;47m")},             // bit 7 is blink, the background stays dark
        {0x87, 0x07, csi("25m")},
        {0x8F, 0x52, csi("25;22;32;45m")},
        // Dark grey is bright black: the Linux console shows 90-97 as bold,
        // so leaving it for a dark colour needs 22 too (libvterm, reading
        // the cells, shows both the same).
        {0x07, 0x08, csi("90m")},
        {0x00, 0x08, csi("90m")},
        {0x08, 0x01, csi("22;34m")},
        {0x08, 0x00, csi("22;30m")},
        {0x08, 0x07, csi("22;37m")},
        {0x08, 0x09, csi("94m")},
        {0x09, 0x04, csi("22;31m")},
        {0x04, 0x8C, csi("5;91m")},             // blink on with the colour
        {0x8C, 0x0C, csi("25m")},               // blink off, the colour kept
        {0x0E, 0x8E, csi("5m")},
        {0x8E, 0x07, csi("25;22;37m")},         // blink off and bright to dark at once
        {0x88, 0x06, csi("25;22;33m")},
    };
    for (const Case& c : cases) {
        ShownScreen shown;
        shown.attribute = c.from;
        auto frame = std::make_unique<FrameBytes>();
        composeColours(c.to, shown, *frame);
        EXPECT_EQ(visible(frame->text()), visible(c.expected)) << "from " << c.from << " to " << int{c.to};
        EXPECT_EQ(shown.attribute, c.to);
    }
}

// The glyphs of each charset in a frame: DEC special graphics selected
// around lines and corners and always given up at the frame's end, a solid
// cell as reverse video, raw code page 437 bytes with stand-ins for the
// bytes its terminals act on.
TEST(FrameComposer, GlyphsInEachCharset) {
    struct Case {
        Charset charset;
        std::string cells;
        std::string expected;
    };
    const Case cases[] = {
        {Charset::Latin1, "\xDA\xC4\xBF" "a\x82\xB3",
         "\033(0lqk\033(Ba\xE9\033(0x\033(B"},
        {Charset::Ascii, "\xC9\xCD\xBB\x82\xF8", "\033(0lqk\033(Be\033(0f\033(B"},
        {Charset::Ascii, "a\xDB" "b", std::string("a") + csi("7m") + " " + csi("27m") + "b"},
        {Charset::Cp437, "\xDA\x01\x1B\x0D\xFF\x10", "\xDAo<d\xFF>"},
        {Charset::Utf8, "\xDA\xDB", "\u250C\u2588"},
    };
    for (const Case& c : cases) {
        Console console = drawnConsole();
        ShownScreen shown = inSync(console);
        shown.charset = c.charset;
        put(console, 1, 1, c.cells);
        EXPECT_EQ(visible(frameOf(console, shown)), visible(c.expected + csi("1;1H"))) << charsetName(c.charset);
        EXPECT_FALSE(shown.lineDrawing);
    }
    // A code page 437 terminal that draws control bytes gets those it
    // does not act on as they are.
    {
        Console console = drawnConsole();
        ShownScreen shown = inSync(console);
        shown.charset = Charset::Cp437;
        shown.controlBytes = ControlBytes::DrawnAsGlyphs;
        put(console, 1, 1, "\xDA\x01\x1B\x0D\xFF\x10");
        EXPECT_EQ(visible(frameOf(console, shown)), visible("\xDA\x01<d\xFF\x10" + csi("1;1H")));
    }
    // A whole frame also selects ASCII first in the charsets that use DEC
    // graphics: the state the shell left is unknown.
    Console console = drawnConsole();
    ShownScreen shown;
    shown.charset = Charset::Ascii;
    EXPECT_TRUE(frameOf(console, shown).starts_with(clearing + "\033(B" + csi("0;37;40m")));
}

// Direct colour: the VGA's own values, brown included; the clearing in
// black too.
TEST(FrameComposer, DirectColour) {
    struct Case {
        int from;
        std::uint8_t to;
        std::string expected;
    };
    const Case cases[] = {
        {-1, 0x06, csi("0;38;2;170;85;0;48;2;0;0;0m")},
        {-1, 0x9F, csi("0;5;38;2;255;255;255;48;2;0;0;170m")},
        {0x07, 0x09, csi("38;2;85;85;255m")},
        {0x0F, 0x04, csi("38;2;170;0;0m")},  // no intensity reset: no 90-97 was sent
        {0x07, 0x67, csi("48;2;170;85;0m")},
    };
    for (const Case& c : cases) {
        ShownScreen shown;
        shown.colourMode = ColourMode::Direct;
        shown.attribute = c.from;
        auto frame = std::make_unique<FrameBytes>();
        composeColours(c.to, shown, *frame);
        EXPECT_EQ(visible(frame->text()), visible(c.expected)) << "from " << c.from << " to " << int{c.to};
    }
    Console console = drawnConsole();
    ShownScreen shown;
    shown.colourMode = ColourMode::Direct;
    EXPECT_TRUE(frameOf(console, shown).starts_with(csi("0;48;2;0;0;0m") + csi("?25h") + csi("H") + csi("2J")));
}

// A window too small for the screen's question shows the notice alone,
// once; when it is large enough again, the screen comes back whole.
TEST(FrameComposer, NoticeInAWindowTooSmall) {
    Console console = drawnConsole();
    put(console, 10, 15, "[1] Do you want to keep this LINE [Y/n] : ");
    ShownScreen shown = inSync(console);
    shown.requiredColumns = 59;
    shown.requiredRows = 15;
    shown.programName = "linesift";
    shown.rows = 12;
    shown.noticeShown = false;
    EXPECT_TRUE(windowTooSmall(shown));
    EXPECT_EQ(visible(frameOf(console, shown)),
              visible(clearing + csi("0;37;40m") + "linesift needs an 80x25 window (this one is 80x12)"));
    put(console, 1, 1, "x");
    EXPECT_EQ(frameOf(console, shown), "");  // nothing more while it shows
    shown.rows = 15;
    shown.columns = 59;
    EXPECT_FALSE(windowTooSmall(shown));
    std::string whole = frameOf(console, shown);
    EXPECT_TRUE(whole.starts_with(clearing + csi("0;37;40m") + "x")) << visible(whole);
    EXPECT_NE(whole.find("[1] Do you want"), std::string::npos);
    // Cut to a window narrower than the notice.
    shown.columns = 20;
    shown.cellsValid = false;
    shown.noticeShown = false;
    EXPECT_EQ(visible(frameOf(console, shown)), visible(clearing + csi("0;37;40m") + "linesift needs an 8"));
}
