// Terminals of every charset, read back cell for cell: libvterm with UTF-8
// off (ascii), an 8-bit Latin-1 terminal, a code page 437 terminal; keys
// typed in each; the VGA colours in direct colour; windows larger and
// smaller than the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "charsets.h"
#include "cp437.h"
#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "terminal_colours.h"
#include "terminal_harness.h"

namespace {

using namespace std::chrono_literals;

const std::string driver = CONSOLE_DRIVER_PROGRAM;

// DEC special graphics as libvterm shows them (its ≤ and ≥ are the slanted
// U+2A7D and U+2A7E).
char32_t decGraphic(char byte) {
    struct Entry {
        char byte;
        char32_t glyph;
    };
    static constexpr Entry table[] = {
        {'`', U'◆'}, {'a', U'▒'}, {'f', U'°'}, {'g', U'±'}, {'j', U'┘'}, {'k', U'┐'}, {'l', U'┌'},
        {'m', U'└'}, {'n', U'┼'}, {'o', U'⎺'}, {'q', U'─'}, {'s', U'⎽'}, {'t', U'├'}, {'u', U'┤'},
        {'v', U'┴'}, {'w', U'┬'}, {'x', U'│'}, {'y', U'⩽'}, {'z', U'⩾'}, {'{', U'π'}, {'}', U'£'},
        {'~', U'·'},
    };
    for (const Entry& entry : table) {
        if (entry.byte == byte) return entry.glyph;
    }
    ADD_FAILURE() << "no DEC graphic for " << byte;
    return U'?';
}

// A kind of terminal: its charset and, for cp437, whether it draws control
// bytes as glyphs or acts on them (drops them) as PuTTY and luit do.
struct TerminalKind {
    Charset charset;
    bool drawsControlGlyphs = false;
    std::string name() const {
        return std::string(charsetName(charset)) + (drawsControlGlyphs ? " drawing control glyphs" : "");
    }
    ControlBytes controls() const {
        return drawsControlGlyphs ? ControlBytes::DrawnAsGlyphs : ControlBytes::ActedOn;
    }
};

const TerminalKind allKinds[] = {
    {Charset::Utf8}, {Charset::Cp437}, {Charset::Cp437, true}, {Charset::Latin1}, {Charset::Ascii},
};

// What a terminal of `charset` shows for code page 437 `code`, by the table.
struct Shown {
    char32_t glyph;
    bool reverse;
};
Shown shownGlyph(Charset charset, std::uint8_t code, ControlBytes controls = ControlBytes::ActedOn) {
    const CharsetGlyph& glyph = charsetGlyph(charset, code, controls);
    if (charset == Charset::Utf8) return {cp437Glyph(code), false};
    if (glyph.form == GlyphForm::Solid) return {U' ', true};
    if (glyph.form == GlyphForm::LineDrawing) return {decGraphic(glyph.bytes[0]), false};
    auto byte = static_cast<std::uint8_t>(glyph.bytes[0]);
    if (charset == Charset::Cp437 && byte >= 0x80) return {cp437Glyph(byte), false};
    if (charset == Charset::Cp437 && byte < 0x20) return {cp437Glyph(byte), false};
    return {byte, false};  // ASCII, or Latin-1's own letter
}

// The locale that selects each charset (none of these is installed: they
// are judged by their codesets).
std::string localeFor(Charset charset) {
    switch (charset) {
    case Charset::Latin1: return "LC_ALL=xx_XX.ISO-8859-1";
    case Charset::Ascii: return "LC_ALL=xx_XX.KOI8-R";
    case Charset::Cp437: return "LC_ALL=xx_XX.CP437";
    case Charset::Utf8: break;
    }
    return "LC_ALL=C";
}

// The bytes sent, escape sequences left out: what the terminal takes as
// text or as a control.
std::string textBytesOf(const std::string& sent) {
    std::string text;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] != '\033') {
            text += sent[i];
            continue;
        }
        if (i + 1 < sent.size() && sent[i + 1] == '[') {
            i += 2;
            while (i < sent.size() && !(sent[i] >= 0x40 && sent[i] <= 0x7E)) ++i;
        } else if (i + 1 < sent.size() && (sent[i + 1] == '(' || sent[i + 1] == ')')) {
            i += 2;
        } else {
            i += 1;
        }
    }
    return text;
}

// No byte the terminal of `charset` would act on, and none outside it. The
// probe of a cp437 terminal (CR and the control bytes, see terminal.cpp)
// comes before the first frame, which clears them away.
void expectOnlyGlyphBytes(const std::string& sent, Charset charset, ControlBytes controls = ControlBytes::ActedOn) {
    std::string text = textBytesOf(sent);
    if (charset == Charset::Cp437) {
        std::size_t probe = text.find('\r');
        ASSERT_NE(probe, std::string::npos) << "no probe";
        text.erase(probe, 17);
    }
    for (unsigned char byte : text) {
        if (charset == Charset::Cp437 && controls == ControlBytes::DrawnAsGlyphs) {
            ASSERT_FALSE(cp437AlwaysActedOn(byte)) << "a control byte " << int{byte};
        } else if (charset == Charset::Cp437) {
            ASSERT_FALSE(cp437ControlByte(byte)) << "a control byte " << int{byte};
        } else {
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "a control byte " << int{byte};
        }
        if (charset == Charset::Latin1) {
            ASSERT_FALSE(byte >= 0x80 && byte < 0xA0) << "a C1 byte " << int{byte};
        }
        if (charset == Charset::Ascii) {
            ASSERT_LT(byte, 0x80) << "an 8-bit byte";
        }
    }
}

// The console driver puts all 256 codes on the screen (code c at column
// c % 80 + 1, row c / 80 + 1) in a terminal of `kind` and ends.
bool showAllGlyphs(TerminalHarness& terminal, const std::string& directory, const TerminalKind& kind) {
    HarnessOptions options;
    options.terminalCharset = kind.charset;
    options.drawsControlGlyphs = kind.drawsControlGlyphs;
    options.environment = {localeFor(kind.charset)};
    return terminal.start({driver, "glyphs", "end"}, directory, options) && terminal.waitForExit(20s);
}

}  // namespace

TEST(TerminalCharsets, EveryGlyphInEachCharset) {
    for (const TerminalKind& kind : allKinds) {
        SCOPED_TRACE(kind.name());
        Charset charset = kind.charset;
        ScratchDirectory scratch;
        TerminalHarness terminal;
        ASSERT_TRUE(showAllGlyphs(terminal, scratch.path, kind));
        EXPECT_EQ(terminal.exitStatus(), 0);
        for (int code = 0; code < 256; ++code) {
            ScreenCell cell = terminal.cell(code % 80 + 1, code / 80 + 1);
            Shown expected = shownGlyph(charset, static_cast<std::uint8_t>(code), kind.controls());
            EXPECT_EQ(cell.glyph, expected.glyph) << "code " << code;
            EXPECT_EQ(cell.reverse, expected.reverse) << "code " << code;
            EXPECT_EQ(cell.foreground, 7) << "code " << code;
        }
        expectOnlyGlyphBytes(terminal.transcript(), charset, kind.controls());
        // Given back in ASCII and with the wrap as it was.
        const std::string& sent = terminal.transcript();
        if (charset == Charset::Latin1 || charset == Charset::Ascii) {
            EXPECT_NE(sent.rfind("\033(B\033[0m\033[?1036r"), std::string::npos);
        }
        if (charset == Charset::Cp437) {
            EXPECT_EQ(sent.find("\033[?1036s\033[?1036h\033[?7l"), 0u);
            EXPECT_NE(sent.rfind("\033[?7h\033[0m\033[?1036r"), std::string::npos);
        }
    }
}

// A few cells as a user reads them, independent of the tables above.
TEST(TerminalCharsets, GlyphsAsTheUserSeesThem) {
    struct Case {
        Charset charset;
        std::uint8_t code;
        char32_t glyph;
        bool reverse = false;
        bool drawsControlGlyphs = false;
    };
    const Case cases[] = {
        {Charset::Ascii, 0xC4, U'─'},  {Charset::Ascii, 0xCD, U'─'},  {Charset::Ascii, 0xC9, U'┌'},
        {Charset::Ascii, 0xBB, U'┐'},  {Charset::Ascii, 0xBA, U'│'},  {Charset::Ascii, 0xCE, U'┼'},
        {Charset::Ascii, 0xB1, U'▒'},  {Charset::Ascii, 0xDB, U' ', true}, {Charset::Ascii, 0x82, U'e'},
        {Charset::Ascii, 0xE3, U'π'},  {Charset::Ascii, 0x9C, U'£'},  {Charset::Ascii, 0x01, U'o'},
        {Charset::Latin1, 0x82, U'é'}, {Charset::Latin1, 0x81, U'ü'}, {Charset::Latin1, 0xA4, U'ñ'},
        {Charset::Latin1, 0xE1, U'ß'}, {Charset::Latin1, 0xF8, U'°'}, {Charset::Latin1, 0xDF, U'⎺'},
        {Charset::Latin1, 0xDC, U'⎽'}, {Charset::Latin1, 0xD9, U'┘'},
        {Charset::Cp437, 0xDB, U'█'},  {Charset::Cp437, 0xC9, U'╔'},  {Charset::Cp437, 0x01, U'o'},
        {Charset::Cp437, 0x1B, U'<'},  {Charset::Cp437, 0x0D, U'd'},  {Charset::Cp437, 0x7F, U'^'},
        {Charset::Cp437, 0x1C, U'└'},  {Charset::Cp437, 0x07, U'∙'},  {Charset::Cp437, 0x02, U'O'},
        {Charset::Cp437, 0x01, U'☺', false, true}, {Charset::Cp437, 0x1C, U'∟', false, true},
        {Charset::Cp437, 0x1B, U'<', false, true}, {Charset::Cp437, 0x07, U'∙', false, true},
        {Charset::Utf8, 0xC9, U'╔'},   {Charset::Utf8, 0x7F, U'⌂'},
    };
    for (const TerminalKind& kind : allKinds) {
        ScratchDirectory scratch;
        TerminalHarness terminal;
        ASSERT_TRUE(showAllGlyphs(terminal, scratch.path, kind));
        for (const Case& c : cases) {
            if (c.charset != kind.charset || c.drawsControlGlyphs != kind.drawsControlGlyphs) continue;
            ScreenCell cell = terminal.cell(c.code % 80 + 1, c.code / 80 + 1);
            EXPECT_EQ(cell.glyph, c.glyph) << kind.name() << " code " << int{c.code};
            EXPECT_EQ(cell.reverse, c.reverse) << kind.name() << " code " << int{c.code};
        }
    }
}

// A library whose texts hold every control byte between letters, so that a
// cell lost on the terminal shifts the rest of its row: one listing file, one
// whole record of extended.dat and a part of a second, on which desctidy
// stops with its panel on the screen.
void writeControlLibrary(const std::string& directory) {
    // BEL, BS, LF and CR move the console's cursor or ring: they are no glyphs.
    std::string controls;
    for (int byte = 1; byte < 0x20; ++byte) {
        if (byte != 0x07 && byte != 0x08 && byte != 0x0A && byte != 0x0D) controls += static_cast<char>(byte);
    }
    controls += '\x7F';
    writeConfig(directory, "", '0');
    writeFileBytes(directory + "/fbases.dat", recordBytes(std::vector{makeFileBase("CTRL", 0)}));
    writeFileBytes(directory + "/CTRL.DIR",
                   recordBytes(std::vector{makeDirEntry("\x01\x02\x03\x04\x06shifted By Five", 0),
                                           makeDirEntry(std::string("x") + controls + "y", 1)}));
    Bytes extended = recordBytes(std::vector{makeExtended(
        {std::string("a") + controls.substr(0, 16) + "b", std::string("c") + controls.substr(16) + "d",
         "\x1C\x1D\x1E\x1F end", "fin"},
        0)});
    extended.resize(extended.size() + 100, 'z');
    writeFileBytes(directory + "/extended.dat", extended);
}

// What a line of text (desctidy-dump's) shows for `code`: never DEC graphics
// or reverse video, and stand-ins for all control bytes.
Shown shownInText(Charset charset, std::uint8_t code) {
    const CharsetGlyph& glyph = charsetGlyph(charset, code);
    if (glyph.form != GlyphForm::Characters) return {static_cast<char32_t>(glyph.plain), false};
    return shownGlyph(charset, code);
}

// Every screen of the three programs, on each kind of terminal: cell for
// cell the glyph of the UTF-8 screen (or its stand-in), in the same colours,
// so no cell is lost and nothing after one moves.
TEST(TerminalCharsets, ScreensOfEveryProgramOnEachKindOfTerminal) {
    enum class Screen { DesctidyStopped, LinesiftQuestion, Dump };
    struct Taken {
        std::vector<ScreenCell> cells;
        std::string sent;
        int exitStatus = -1;
    };
    auto screenOf = [](Screen screen, const TerminalKind& kind, Taken& taken) {
        ScratchDirectory work;
        writeControlLibrary(work.path);
        TerminalHarness terminal;
        HarnessOptions options;
        options.terminalCharset = kind.charset;
        options.drawsControlGlyphs = kind.drawsControlGlyphs;
        std::string option = "--charset=" + std::string(charsetName(kind.charset));
        std::vector<std::string> argv = {screen == Screen::Dump       ? DUMP_PROGRAM
                                         : screen == Screen::DesctidyStopped ? DESCTIDY_PROGRAM
                                                                      : LINESIFT_PROGRAM,
                                         option};
        if (screen == Screen::Dump) argv.push_back(work.path);
        ASSERT_TRUE(terminal.start(argv, work.path, options));
        if (screen == Screen::LinesiftQuestion) {
            ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.text(10, 15, 3) == "[1]"; }, 10s)) << terminal.dump();
            terminal.pumpFor(100ms);
        } else {
            ASSERT_TRUE(terminal.waitForExit(20s));
            taken.exitStatus = terminal.exitStatus();
        }
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) taken.cells.push_back(terminal.cell(column, row));
        }
        taken.sent = terminal.transcript();
        if (screen == Screen::LinesiftQuestion) {
            terminal.type("\x1C");  // the interrupt key
            ASSERT_TRUE(terminal.waitForExit(20s));
            EXPECT_EQ(terminal.exitStatus(), 255);
        }
    };
    for (Screen screen : {Screen::DesctidyStopped, Screen::LinesiftQuestion, Screen::Dump}) {
        Taken reference;
        screenOf(screen, {Charset::Utf8}, reference);
        ASSERT_EQ(reference.cells.size(), 2000u);
        if (screen == Screen::DesctidyStopped) {
            ASSERT_EQ(reference.exitStatus, 100);
        }
        for (const TerminalKind& kind : allKinds) {
            if (kind.charset == Charset::Utf8) continue;
            const char* names[] = {"desctidy ", "linesift ", "desctidy-dump "};
            SCOPED_TRACE(names[static_cast<int>(screen)] + kind.name());
            Taken taken;
            screenOf(screen, kind, taken);
            ASSERT_EQ(taken.cells.size(), 2000u);
            EXPECT_EQ(taken.exitStatus, reference.exitStatus);
            int mismatches = 0;
            for (std::size_t i = 0; i < taken.cells.size() && mismatches < 5; ++i) {
                const ScreenCell& want = reference.cells[i];
                const ScreenCell& got = taken.cells[i];
                int code = cp437FromUnicode(want.glyph);
                ASSERT_GE(code, 0) << "cell " << i;
                auto byte = static_cast<std::uint8_t>(code);
                Shown expected = screen == Screen::Dump ? shownInText(kind.charset, byte)
                                                        : shownGlyph(kind.charset, byte, kind.controls());
                bool same = got.glyph == expected.glyph && got.reverse == expected.reverse &&
                            got.foreground == want.foreground && got.background == want.background &&
                            got.blink == want.blink;
                if (!same) {
                    ++mismatches;
                    ADD_FAILURE() << "column " << i % 80 + 1 << ", row " << i / 80 + 1 << ": U+"
                                  << std::hex << static_cast<std::uint32_t>(got.glyph) << " for code "
                                  << std::dec << code;
                }
            }
            // The frames, up to the lines of the stop (with their line ends).
            std::string frames = taken.sent.substr(0, taken.sent.find("Runtime error"));
            if (screen != Screen::Dump) expectOnlyGlyphBytes(frames, kind.charset, kind.controls());
        }
    }
    // The cells that the control bytes would have lost, as the user reads
    // them on each kind of code page 437 terminal.
    for (const TerminalKind& kind : {TerminalKind{Charset::Cp437}, TerminalKind{Charset::Cp437, true}}) {
        Taken taken;
        screenOf(Screen::LinesiftQuestion, kind, taken);
        std::string line;
        for (int column = 10; column < 10 + 18; ++column) line += utf8Of(taken.cells[4 * 80 + column - 1].glyph);
        EXPECT_EQ(line, kind.drawsControlGlyphs ? "a☺☻♥♦&♠omfd*►<↕!¶b" : "aoOv*&^omfd*><|!Pb") << kind.name();
    }
}

TEST(TerminalCharsets, KeysTypedInEachCharset) {
    struct Case {
        Charset charset;
        std::string typed;  // é ü ñ
    };
    const Case cases[] = {
        {Charset::Utf8, "\xC3\xA9\xC3\xBC\xC3\xB1"},
        {Charset::Latin1, "\xE9\xFC\xF1"},
        {Charset::Cp437, "\x82\x81\xA4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(charsetName(c.charset)));
        ScratchDirectory scratch;
        TerminalHarness terminal;
        HarnessOptions options;
        options.terminalCharset = c.charset;
        options.environment = {localeFor(c.charset)};
        ASSERT_TRUE(terminal.start({driver, "blank", "flush", "keys", "3", "end"}, scratch.path, options));
        // Typed once the driver has taken the terminal (raw, no echo).
        ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.transcript().find("\033[2J") != std::string::npos; }, 10s));
        terminal.type(c.typed);
        ASSERT_TRUE(terminal.waitForExit(20s));
        EXPECT_EQ(terminal.text(1, 1, 12), "130 129 164 ");
    }
}

TEST(TerminalColours, TheVgaColoursInDirectColour) {
    for (const char* colorterm : {"truecolor", "24bit"}) {
        SCOPED_TRACE(colorterm);
        ScratchDirectory scratch;
        TerminalHarness terminal;
        HarnessOptions options;
        options.environment = {std::string("COLORTERM=") + colorterm};
        ASSERT_TRUE(terminal.start({driver, "attributes", "end"}, scratch.path, options));
        ASSERT_TRUE(terminal.waitForExit(20s));
        for (int attribute = 0; attribute < 256; ++attribute) {
            ScreenCell cell = terminal.cell(attribute % 80 + 1, attribute / 80 + 1);
            const PcColour& foreground = pcColour(attribute & 0x0F);
            const PcColour& background = pcColour((attribute >> 4) & 0x07);
            EXPECT_EQ(cell.foregroundRgb, (foreground.red << 16) | (foreground.green << 8) | foreground.blue)
                << "attribute " << attribute;
            EXPECT_EQ(cell.backgroundRgb, (background.red << 16) | (background.green << 8) | background.blue)
                << "attribute " << attribute;
            EXPECT_EQ(cell.blink, (attribute & 0x80) != 0) << "attribute " << attribute;
            EXPECT_FALSE(cell.bold);
        }
        EXPECT_EQ(terminal.cell(7, 1).foregroundRgb, 0xAA5500) << "brown";
        EXPECT_EQ(terminal.transcript().find("\033[0;33;"), std::string::npos) << "a palette colour";
    }
    // Without it, the palette as ever.
    ScratchDirectory scratch;
    TerminalHarness terminal;
    HarnessOptions options;
    options.environment = {"COLORTERM=yes"};
    ASSERT_TRUE(terminal.start({driver, "attributes", "end"}, scratch.path, options));
    ASSERT_TRUE(terminal.waitForExit(20s));
    EXPECT_EQ(terminal.cell(7, 1).foreground, 6);
    EXPECT_EQ(terminal.cell(7, 1).foregroundRgb, -1);
}

// A window larger than the screen is black outside it too, not in the
// terminal's own default background.
TEST(TerminalWindows, LargerWindowClearedInBlack) {
    ScratchDirectory scratch;
    TerminalHarness terminal;
    HarnessOptions options;
    options.rows = 40;
    options.columns = 100;
    ASSERT_TRUE(terminal.start({driver, "glyphs", "end"}, scratch.path, options));
    ASSERT_TRUE(terminal.waitForExit(20s));
    for (auto [column, row] : {std::pair{81, 1}, {100, 25}, {1, 26}, {50, 33}, {100, 40}}) {
        ScreenCell cell = terminal.cell(column, row);
        EXPECT_EQ(cell.background, 0) << column << "," << row;
        EXPECT_EQ(cell.glyph, U' ') << column << "," << row;
    }
    EXPECT_EQ(terminal.cell(2, 1).glyph, U'☺');
}

// linesift in a window that cannot show its question: only the notice, no
// key taken as an answer, the screen back once the window is large enough;
// the interrupt key still ends it.
TEST(TerminalWindows, LinesiftInAWindowTooSmallForItsQuestion) {
    const std::string notice = "linesift needs an 80x25 window (this one is 80x12)";
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    LibrarySnapshot before = snapshotOf(work.path);
    TerminalHarness terminal;
    HarnessOptions options;
    options.rows = 12;
    ASSERT_TRUE(terminal.start({LINESIFT_PROGRAM}, work.path, options));
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.text(1, 1, static_cast<int>(notice.size())) == notice; }, 10s))
        << terminal.dump();
    for (int row = 2; row <= 12; ++row) EXPECT_EQ(terminal.rowText(row), std::string(80, ' ')) << "row " << row;
    terminal.type("nnnn");  // no answers: the lines are kept
    terminal.pumpFor(300ms);
    EXPECT_EQ(terminal.text(1, 1, static_cast<int>(notice.size())), notice);

    terminal.resize(25, 80);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.text(10, 15, 3) == "[1]"; }, 10s)) << terminal.dump();
    EXPECT_EQ(terminal.text(10, 5, 12), "  first LINE");
    EXPECT_FALSE(terminal.screenContains("needs an 80x25"));
    // Smaller again at the question of line 2: the notice with the new size.
    terminal.type("y");
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.text(10, 15, 3) == "[2]"; }, 10s));
    terminal.resize(14, 70);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.screenContains("(this one is 70x14)"); }, 10s))
        << terminal.dump();
    terminal.type("n");
    terminal.pumpFor(200ms);
    terminal.resize(25, 80);
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.text(10, 15, 3) == "[2]"; }, 10s)) << terminal.dump();
    terminal.type("yyyyyyy");  // lines 2 to 8 of the two records
    ASSERT_TRUE(terminal.waitForExit(20s)) << terminal.dump();
    EXPECT_EQ(terminal.exitStatus(), 0);
    EXPECT_EQ(describeDifference(before, snapshotOf(work.path)), "") << "a key typed at the notice answered";

    // The interrupt key at the notice.
    TerminalHarness interrupted;
    ASSERT_TRUE(interrupted.start({LINESIFT_PROGRAM}, work.path, options));
    ASSERT_TRUE(interrupted.pumpUntil([&] { return interrupted.screenContains(notice); }, 10s));
    interrupted.type("\x1C");
    ASSERT_TRUE(interrupted.waitForExit(20s));
    EXPECT_EQ(interrupted.exitStatus(), 255);
    // "^C" and a line end after the notice, so the shell's prompt has a line
    // of its own.
    interrupted.pumpFor(100ms);
    EXPECT_EQ(interrupted.text(1, 1, static_cast<int>(notice.size()) + 2), notice + "^C") << interrupted.dump();
    EXPECT_EQ(interrupted.cursorRow(), 2) << interrupted.dump();
}
