// The glyph tables of the terminal charsets, the charset names and codesets,
// the locale's charset, the PC colours as terminal colours.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "charsets.h"
#include "cp437.h"
#include "terminal_colours.h"
#include "text_display.h"

namespace {

// Checks how code page 437 bytes become output on four kinds of terminal, how a charset is chosen
// by name, codeset or locale, and how PC colours become SGR parameters. Broad sweeps over the 256
// codes hold rules that no table entry may break, and small tables of worked examples then pin
// single results. The glyph tests compare bytes together with a form, because the same byte can
// mean a letter or a piece of a box. The locale test changes the process environment through a
// scoped helper, so its cases leave nothing behind for later tests.
constexpr Charset allCharsets[] = {Charset::Utf8, Charset::Cp437, Charset::Latin1, Charset::Ascii};

// Builds the string from the stored length, so nothing here relies on a terminating NUL after the
// glyph's bytes.
std::string bytesOf(const CharsetGlyph& glyph) { return std::string(glyph.bytes, glyph.length); }

// The bytes of DEC special graphics that the tables use.
bool decGraphicsByte(char byte) { return std::string_view("`afgjklmnoqstuvwxyz{}~").find(byte) != std::string_view::npos; }

// Sets an environment variable for one test and puts it back after.
class ScopedVariable {
public:
    // A null value means the variable is to be absent for the scope, which is not the same as
    // empty. The old value is copied into a string before the change, since setenv and unsetenv
    // may invalidate what getenv returned.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Objects in one scope are undone in reverse order of construction, so nested changes to the
    // same variable would unwind correctly too.
    ~ScopedVariable() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    // Tells a variable that was unset from one that was set to an empty string; old_ is empty in
    // both cases.
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(Charsets, NoGlyphIsAControlByteOrOutsideItsCharset) {
    for (Charset charset : allCharsets) {
        for (int code = 0; code < 256; ++code) {
            const CharsetGlyph& glyph = charsetGlyph(charset, static_cast<std::uint8_t>(code));
            SCOPED_TRACE(std::string(charsetName(charset)) + " code " + std::to_string(code));
            // An assertion that ends the test, because the checks below read bytes[0].
            ASSERT_GE(glyph.length, 1);
            for (int i = 0; i < glyph.length; ++i) {
                auto byte = static_cast<std::uint8_t>(glyph.bytes[i]);
                // Holds for multi-byte glyphs as well: UTF-8 lead and continuation bytes are 0x80
                // or above, so they pass.
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "a C0 control or DEL";
                if (charset == Charset::Latin1) {
                    // Asked of Latin-1 alone: 0x80 to 0x9F are printable glyphs in code page 437
                    // and ordinary continuation bytes in UTF-8.
                    EXPECT_FALSE(byte >= 0x80 && byte < 0xA0) << "a C1 control";
                }
                if (charset == Charset::Ascii) {
                    EXPECT_LT(byte, 0x80);
                }
            }
            if (glyph.form == GlyphForm::LineDrawing) {
                EXPECT_TRUE(charset == Charset::Latin1 || charset == Charset::Ascii);
                EXPECT_EQ(glyph.length, 1);
                EXPECT_TRUE(decGraphicsByte(glyph.bytes[0])) << glyph.bytes[0];
            }
            if (glyph.form != GlyphForm::Characters) {
                auto plain = static_cast<std::uint8_t>(glyph.plain);
                EXPECT_TRUE(plain > 0x20 && plain < 0x7F) << "the stand-in in a line of text";
            }
        }
    }
    // Only on a terminal that draws them: the control bytes other than those
    // every such terminal acts on. No other charset tells the two apart.
    for (int code = 0; code < 256; ++code) {
        auto byte = static_cast<std::uint8_t>(code);
        const CharsetGlyph& drawn = charsetGlyph(Charset::Cp437, byte, ControlBytes::DrawnAsGlyphs);
        EXPECT_FALSE(cp437AlwaysActedOn(static_cast<std::uint8_t>(drawn.bytes[0]))) << code;
        for (Charset other : {Charset::Utf8, Charset::Latin1, Charset::Ascii}) {
            // Compares addresses, not contents: for these charsets both calls must return a
            // reference to the very same table entry.
            EXPECT_EQ(&charsetGlyph(other, byte, ControlBytes::DrawnAsGlyphs), &charsetGlyph(other, byte));
        }
    }
}

// Ties the tables to the predicates in both directions: a code is replaced exactly when its
// predicate says so, first with control bytes kept off the terminal, then with them drawn.
TEST(Charsets, Utf8AndCp437AreTheGlyphsThemselves) {
    int standIns = 0, drawnStandIns = 0;
    for (int code = 0; code < 256; ++code) {
        auto byte = static_cast<std::uint8_t>(code);
        const Utf8Glyph& utf8 = cp437Utf8(byte);
        EXPECT_EQ(bytesOf(charsetGlyph(Charset::Utf8, byte)), std::string(utf8.bytes, utf8.length));
        const std::string itself(1, static_cast<char>(code));
        const CharsetGlyph& raw = charsetGlyph(Charset::Cp437, byte);
        const CharsetGlyph& drawn = charsetGlyph(Charset::Cp437, byte, ControlBytes::DrawnAsGlyphs);
        // The comparison adds 0 or 1, so the totals below catch a predicate and a table that are
        // wrong together.
        standIns += bytesOf(raw) != itself;
        EXPECT_EQ(bytesOf(raw) != itself, cp437ControlByte(byte)) << code;
        drawnStandIns += bytesOf(drawn) != itself;
        EXPECT_EQ(bytesOf(drawn) != itself, cp437AlwaysActedOn(byte)) << code;
        EXPECT_EQ(raw.form, GlyphForm::Characters) << "no DEC graphics on a board terminal";
    }
    // Codes 0 to 31 and 127 make 32 + 1 = 33.
    EXPECT_EQ(standIns, 33);
    // NUL, ENQ, BEL to SI but DLE, DC1, DC3, CAN, SUB, ESC, DEL.
    EXPECT_EQ(drawnStandIns, 17);
    for (int control : {0, 7, 8, 9, 10, 12, 13, 27, 127}) EXPECT_TRUE(cp437AlwaysActedOn(control)) << control;
    // Code 16 is drawn, so the 17 above are NUL and ENQ, the nine from 7 to 15, and the six from
    // DC1 to DEL.
    for (int glyph : {1, 4, 16, 30, 31, 128, 255}) EXPECT_FALSE(cp437AlwaysActedOn(glyph)) << glyph;
    // Where code page 437 has a nearer glyph than ASCII.
    EXPECT_EQ(bytesOf(charsetGlyph(Charset::Cp437, 0x07)), "\xF9");
    // The right-angle sign at 0x1C borrows the box corner at 0xC0, whereas the face at 0x01 has to
    // make do with a letter.
    EXPECT_EQ(bytesOf(charsetGlyph(Charset::Cp437, 0x1C)), "\xC0");
    EXPECT_EQ(bytesOf(charsetGlyph(Charset::Cp437, 0x01)), "o");
}

TEST(Charsets, Latin1LettersDecLinesAndStandIns) {
    struct Expected {
        std::uint8_t code;
        std::string latin1;  // the bytes, for Text
        GlyphForm latin1Form;
        std::string ascii;
        GlyphForm asciiForm;
    };
    // The form decides how a byte is read: "q" as LineDrawing is a horizontal line in DEC special
    // graphics, while "A" as Characters is just the letter. 0x9C shows the charsets parting:
    // Latin-1 has its own pound sign at 0xA3, and ASCII borrows DEC's "}".
    const Expected cases[] = {
        {0x82, "\xE9", GlyphForm::Characters, "e", GlyphForm::Characters},        // é
        {0x81, "\xFC", GlyphForm::Characters, "u", GlyphForm::Characters},        // ü
        {0xA4, "\xF1", GlyphForm::Characters, "n", GlyphForm::Characters},        // ñ
        {0xE1, "\xDF", GlyphForm::Characters, "B", GlyphForm::Characters},        // ß
        {0x14, "\xB6", GlyphForm::Characters, "P", GlyphForm::Characters},        // ¶
        {0xFA, "\xB7", GlyphForm::Characters, "~", GlyphForm::LineDrawing},  // · (DEC's centred dot)
        {0xAB, "%", GlyphForm::Characters, "%", GlyphForm::Characters},           // ½: Œ in ISO-8859-15
        {0xC4, "q", GlyphForm::LineDrawing, "q", GlyphForm::LineDrawing},  // ─
        {0xCD, "q", GlyphForm::LineDrawing, "q", GlyphForm::LineDrawing},  // ═ drawn single
        {0xC9, "l", GlyphForm::LineDrawing, "l", GlyphForm::LineDrawing},  // ╔
        {0xB3, "x", GlyphForm::LineDrawing, "x", GlyphForm::LineDrawing},  // │
        {0xC5, "n", GlyphForm::LineDrawing, "n", GlyphForm::LineDrawing},  // ┼
        {0xB1, "a", GlyphForm::LineDrawing, "a", GlyphForm::LineDrawing},  // ▒
        {0xDB, " ", GlyphForm::Solid, " ", GlyphForm::Solid},              // █
        {0x9C, "\xA3", GlyphForm::Characters, "}", GlyphForm::LineDrawing},     // £
        {0xE3, "{", GlyphForm::LineDrawing, "{", GlyphForm::LineDrawing},  // π
        {0x18, "^", GlyphForm::Characters, "^", GlyphForm::Characters},                // ↑
        {0x00, " ", GlyphForm::Characters, " ", GlyphForm::Characters},
        {0xFF, " ", GlyphForm::Characters, " ", GlyphForm::Characters},
        {'A', "A", GlyphForm::Characters, "A", GlyphForm::Characters},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        const CharsetGlyph& latin1 = charsetGlyph(Charset::Latin1, c.code);
        EXPECT_EQ(bytesOf(latin1), c.latin1);
        EXPECT_EQ(latin1.form, c.latin1Form);
        const CharsetGlyph& ascii = charsetGlyph(Charset::Ascii, c.code);
        EXPECT_EQ(bytesOf(ascii), c.ascii);
        EXPECT_EQ(ascii.form, c.asciiForm);
    }
}

// Besides the glyphs, shownText puts quotation marks round the text: guillemets where the charset
// has them, otherwise < and >.
TEST(Charsets, TextsInEachCharset) {
    const std::string text = "\xC9\xCD\x82\xDB\x07\x01";  // ╔═é█•☺
    EXPECT_EQ(shownText(text, Charset::Utf8), "\xC2\xAB\xE2\x95\x94\xE2\x95\x90\xC3\xA9\xE2\x96\x88\xE2\x80\xA2\xE2\x98\xBA\xC2\xBB");
    // A line of text may reach any terminal: no control byte under cp437.
    EXPECT_EQ(shownText(text, Charset::Cp437), "\xAE\xC9\xCD\x82\xDB\xF9o\xAF");
    EXPECT_EQ(shownText(text, Charset::Latin1), "\xAB+-\xE9#\xB7o\xBB");
    EXPECT_EQ(shownText(text, Charset::Ascii), "<+-e#*o>");
}

// The two lookups treat the unknown differently: charsetNamed returns nullopt, so a caller can
// reject the name, while charsetForCodeset falls back to Ascii, as KOI8-R shows.
TEST(Charsets, NamesAndCodesets) {
    EXPECT_EQ(charsetNamed("utf-8"), Charset::Utf8);
    EXPECT_EQ(charsetNamed("UTF8"), Charset::Utf8);
    EXPECT_EQ(charsetNamed("cp437"), Charset::Cp437);
    EXPECT_EQ(charsetNamed("latin1"), Charset::Latin1);
    EXPECT_EQ(charsetNamed("ISO-8859-1"), Charset::Latin1);
    EXPECT_EQ(charsetNamed("ascii"), Charset::Ascii);
    EXPECT_EQ(charsetNamed("koi8-r"), std::nullopt);
    EXPECT_EQ(charsetNamed(""), std::nullopt);
    // Round trip: the name printed for a charset must be accepted as input for it.
    for (Charset charset : allCharsets) EXPECT_EQ(charsetNamed(charsetName(charset)), charset);

    EXPECT_EQ(charsetForCodeset("UTF-8"), Charset::Utf8);
    EXPECT_EQ(charsetForCodeset("utf8"), Charset::Utf8);
    EXPECT_EQ(charsetForCodeset("ISO-8859-1"), Charset::Latin1);
    EXPECT_EQ(charsetForCodeset("ISO-8859-15"), Charset::Latin1);
    EXPECT_EQ(charsetForCodeset("iso885915"), Charset::Latin1);
    EXPECT_EQ(charsetForCodeset("IBM437"), Charset::Cp437);
    EXPECT_EQ(charsetForCodeset("KOI8-R"), Charset::Ascii);
    EXPECT_EQ(charsetForCodeset("ANSI_X3.4-1968"), Charset::Ascii);
}

TEST(Charsets, LocaleCharset) {
    // Locales that are not installed are judged by their names; C and POSIX
    // keep UTF-8. The process's own locale stays as it was.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    struct Case {
        const char* lcAll;
        const char* lang;
        Charset charset;
    };
    // The POSIX row proves precedence: LC_ALL wins over a LANG that would give Latin1. The @euro
    // row shows that a modifier after the codeset is ignored, and the bare xx_XX row that a name
    // with no codeset gives UTF-8.
    const Case cases[] = {
        {nullptr, nullptr, Charset::Utf8},
        {nullptr, "C", Charset::Utf8},
        {"POSIX", "en_US.ISO-8859-1", Charset::Utf8},
        {"C.UTF-8", nullptr, Charset::Utf8},
        {nullptr, "xx_XX.UTF-8", Charset::Utf8},
        {nullptr, "xx_XX.ISO-8859-1", Charset::Latin1},
        {nullptr, "xx_XX.iso885915@euro", Charset::Latin1},
        {nullptr, "xx_XX.KOI8-R", Charset::Ascii},
        {nullptr, "xx_XX", Charset::Utf8},
    };
    // LC_CTYPE ranks between LC_ALL and LANG, so a value inherited from the tester's environment
    // would override the rows that set just LANG.
    ScopedVariable noCtype("LC_CTYPE", nullptr);
    for (const Case& c : cases) {
        ScopedVariable all("LC_ALL", c.lcAll);
        ScopedVariable lang("LANG", c.lang);
        EXPECT_EQ(localeCharset(), c.charset) << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
        EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
    }
}

// The reverse direction, from a typed byte to a code page 437 code. The result is wider than a
// byte, so -1 for "no such character" cannot be confused with 0xFF.
TEST(Charsets, TypedBytesOfEightBitCharsets) {
    EXPECT_EQ(cp437FromTerminalByte(Charset::Latin1, 0xE9), 130);  // é
    EXPECT_EQ(cp437FromTerminalByte(Charset::Latin1, 0x85), -1);   // C1
    EXPECT_EQ(cp437FromTerminalByte(Charset::Latin1, 0xA9), -1);   // ©
    EXPECT_EQ(cp437FromTerminalByte(Charset::Cp437, 0xB3), 0xB3);
    // ASCII has no characters above 0x7F, so the byte that Latin1 takes as a letter is refused
    // here.
    EXPECT_EQ(cp437FromTerminalByte(Charset::Ascii, 0xE9), -1);
    EXPECT_EQ(cp437FromTerminalByte(Charset::Ascii, 'n'), 'n');
}

TEST(TerminalColours, PaletteAndDirectColour) {
    EXPECT_EQ(colourModeFor("truecolor"), ColourMode::Direct);
    EXPECT_EQ(colourModeFor("24bit"), ColourMode::Direct);
    EXPECT_EQ(colourModeFor("yes"), ColourMode::Palette);
    EXPECT_EQ(colourModeFor(nullptr), ColourMode::Palette);

    struct Case {
        int colour;
        const char* palette;
        const char* direct;
    };
    // PC colours count blue 1, green 2, red 4, and the terminal's count red 1, green 2, blue 4, so
    // 1 becomes 34 and 12 (8 + 4) becomes 91. In direct colour a set bit gives 170 and the bright
    // bit adds 85 to each part: 12 is 255;85;85. Colour 6 is the exception, its green halved to 85
    // to make brown instead of dark yellow.
    const Case foregrounds[] = {
        {0, "30", "38;2;0;0;0"},       {1, "34", "38;2;0;0;170"},     {6, "33", "38;2;170;85;0"},
        {7, "37", "38;2;170;170;170"}, {8, "90", "38;2;85;85;85"},    {9, "94", "38;2;85;85;255"},
        {12, "91", "38;2;255;85;85"},  {14, "93", "38;2;255;255;85"}, {15, "97", "38;2;255;255;255"},
    };
    for (const Case& c : foregrounds) {
        EXPECT_EQ(foregroundParameters(c.colour, ColourMode::Palette).view(), c.palette) << c.colour;
        EXPECT_EQ(foregroundParameters(c.colour, ColourMode::Direct).view(), c.direct) << c.colour;
    }
    // Backgrounds use the same colour order from base 40, or 48 for direct colour; 6 must keep its
    // brown here too.
    EXPECT_EQ(backgroundParameters(1, ColourMode::Palette).view(), "44");
    EXPECT_EQ(backgroundParameters(6, ColourMode::Direct).view(), "48;2;170;85;0");
    EXPECT_EQ(backgroundParameters(7, ColourMode::Direct).view(), "48;2;170;170;170");
}
