#include "charsets.h"

#include <array>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string>

#include "cp437.h"

namespace {

// The stand-in of every code page 437 glyph on a terminal that has only
// ASCII and DEC special graphics; codes 0x20 to 0x7E are themselves. The
// ascii charset is this table; latin1 takes its own letters first, cp437 its
// raw bytes. In DEC graphics, double lines are drawn single and the three
// shades as its one checkerboard; the half blocks as the scan line at that
// edge (▀ top, ▄ bottom), the full and the side half blocks as a solid cell.
struct StandIn {
    char byte;
    GlyphForm form;
    char plain;  // for LineDrawing and Solid: the byte in a line of text
};

constexpr StandIn T(char byte) { return {byte, GlyphForm::Characters, byte}; }
constexpr StandIn D(char decByte, char plain) { return {decByte, GlyphForm::LineDrawing, plain}; }
constexpr StandIn S = {' ', GlyphForm::Solid, '#'};
// DEC special graphics: j ┘ k ┐ l ┌ m └ n ┼ q ─ t ├ u ┤ v ┴ w ┬ x │,
// ` ◆ a ▒ f ° g ± o ⎺ s ⎽ y ≤ z ≥ { π } £ ~ ·
constexpr StandIn V = D('x', '|'), H = D('q', '-');
constexpr StandIn UL = D('l', '+'), UR = D('k', '+'), LL = D('m', '+'), LR = D('j', '+');
constexpr StandIn TL = D('t', '+'), TR = D('u', '+'), TU = D('v', '+'), TD = D('w', '+'),
                  X = D('n', '+'), SH = D('a', '#');

// 0x00-0x1F and 0x7F, the glyphs that code page 437 gives control codes.
constexpr StandIn lowStandIns[32] = {
    //  (blank) ☺     ☻       ♥       ♦             ♣       ♠       •
    T(' '), T('o'), T('O'), T('v'), D('`', '*'), T('&'), T('^'), T('*'),
    //  ◘     ○       ◙       ♂       ♀       ♪       ♫       ☼
    T('#'), T('o'), T('0'), T('m'), T('f'), T('d'), T('d'), T('*'),
    //  ►     ◄       ↕       ‼       ¶       §       ▬       ↨
    T('>'), T('<'), T('|'), T('!'), T('P'), T('S'), T('='), T('|'),
    //  ↑     ↓       →       ←       ∟       ↔       ▲       ▼
    T('^'), T('v'), T('>'), T('<'), T('L'), T('-'), T('^'), T('v'),
};
constexpr StandIn houseStandIn = T('^');  // ⌂ 0x7F

// 0x80-0xFF.
constexpr StandIn highStandIns[128] = {
    // Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    T('C'), T('u'), T('e'), T('a'), T('a'), T('a'), T('a'), T('c'),
    T('e'), T('e'), T('e'), T('i'), T('i'), T('i'), T('A'), T('A'),
    // É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    T('E'), T('a'), T('A'), T('o'), T('o'), T('o'), T('u'), T('u'),
    T('y'), T('O'), T('U'), T('c'), D('}', 'L'), T('Y'), T('P'), T('f'),
    // á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    T('a'), T('i'), T('o'), T('u'), T('n'), T('N'), T('a'), T('o'),
    T('?'), T('-'), T('-'), T('%'), T('%'), T('!'), T('<'), T('>'),
    // ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    SH, SH, SH, V, TR, TR, TR, UR, UR, TR, V, UR, LR, LR, LR, UR,
    // └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    LL, TU, TD, TL, H, X, TL, TL, LL, UL, TU, TD, TL, H, X, TU,
    // ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    TU, TD, TD, LL, LL, UL, UL, X, X, LR, UL, S, D('s', '_'), S, S, D('o', '-'),
    // α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    T('a'), T('B'), T('G'), D('{', 'n'), T('S'), T('s'), T('u'), T('t'),
    T('F'), T('O'), T('W'), T('d'), T('8'), T('f'), T('e'), T('n'),
    // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ (blank)
    T('='), D('g', '+'), D('z', '>'), D('y', '<'), T('('), T(')'), T('/'), T('~'),
    D('f', 'o'), D('~', '.'), D('~', '.'), T('v'), T('n'), T('2'), T('#'), T(' '),
};

constexpr StandIn standInFor(int code) {
    if (code < 0x20) return lowStandIns[code];
    if (code == 0x7F) return houseStandIn;
    if (code >= 0x80) return highStandIns[code - 0x80];
    return T(static_cast<char>(code));
}

constexpr CharsetGlyph glyphOf(StandIn standIn) {
    return {{standIn.byte, 0, 0}, 1, standIn.form, standIn.plain};
}

constexpr CharsetGlyph byteGlyph(int byte) {
    char c = static_cast<char>(byte);
    return {{c, 0, 0}, 1, GlyphForm::Characters, c};
}

// CP437 glyphs that Latin-1 shows as a near letter of its own.
struct NearLetter {
    std::uint8_t code;
    std::uint8_t shownAs;  // the charset's byte
};
constexpr NearLetter latin1NearLetters[] = {
    {0x07, 0xB7},  // • as ·
    {0xF9, 0xB7},  // ∙ as ·
};

// The byte a Latin-1 terminal shows `glyph` as, or 0. ¼ and ½ are left to
// their stand-ins: ISO-8859-15 has Œ and œ there.
int latin1ByteFor(char32_t glyph) {
    if (glyph > U' ' && glyph < 0x7F) return static_cast<int>(glyph);
    if (glyph >= 0xA1 && glyph <= 0xFF && glyph != 0xBC && glyph != 0xBD) return static_cast<int>(glyph);
    return 0;
}

// Code page 437's own glyphs nearer to a control code's glyph than its
// ASCII stand-in.
constexpr NearLetter cp437NearGlyphs[] = {
    {0x07, 0xF9},  // • as ∙
    {0x16, 0xDC},  // ▬ as ▄
    {0x1C, 0xC0},  // ∟ as └
};

// The stand-in of a control code under cp437: a character, never DEC
// graphics (the board world's terminals have none).
CharsetGlyph cp437StandIn(int code, StandIn standIn) {
    for (const NearLetter& near : cp437NearGlyphs) {
        if (near.code == code) return byteGlyph(near.shownAs);
    }
    return byteGlyph(static_cast<unsigned char>(standIn.plain));
}

constexpr bool cp437ActedOn[32] = {
    true,  false, false, false, false, true,  false, true,   // NUL ENQ BEL
    true,  true,  true,  true,  true,  true,  true,  true,   // BS HT LF VT FF CR SO SI
    false, true,  false, true,  false, false, false, false,  // DC1 DC3
    true,  false, true,  true,  false, false, false, false,  // CAN SUB ESC
};  // and DEL (0x7F)

// One table per charset, then cp437 for terminals drawing control glyphs.
constexpr int cp437DrawingControls = 4;
struct GlyphTables {
    std::array<CharsetGlyph, 256> tables[5];
};

GlyphTables buildTables() {
    GlyphTables all{};
    for (int code = 0; code < 256; ++code) {
        auto byte = static_cast<std::uint8_t>(code);
        StandIn standIn = standInFor(code);

        const Utf8Glyph& utf8 = cp437Utf8(byte);
        CharsetGlyph& utf8Glyph = all.tables[static_cast<int>(Charset::Utf8)][code];
        utf8Glyph = {{utf8.bytes[0], utf8.bytes[1], utf8.bytes[2]}, utf8.length, GlyphForm::Characters, 0};
        utf8Glyph.plain = utf8.length == 1 ? utf8.bytes[0] : standIn.plain;

        all.tables[static_cast<int>(Charset::Cp437)][code] =
            cp437ControlByte(byte) ? cp437StandIn(code, standIn) : byteGlyph(code);
        all.tables[cp437DrawingControls][code] =
            cp437AlwaysActedOn(byte) ? cp437StandIn(code, standIn) : byteGlyph(code);

        int latin1 = latin1ByteFor(cp437Glyph(byte));
        for (const NearLetter& near : latin1NearLetters) {
            if (near.code == code) latin1 = near.shownAs;
        }
        all.tables[static_cast<int>(Charset::Latin1)][code] = latin1 != 0 ? byteGlyph(latin1) : glyphOf(standIn);

        all.tables[static_cast<int>(Charset::Ascii)][code] = glyphOf(standIn);
    }
    return all;
}

struct CharsetNameEntry {
    std::string_view name;  // lower case, without '-' and '_'
    Charset charset;
};
constexpr CharsetNameEntry charsetNames[] = {
    {"utf8", Charset::Utf8},      {"cp437", Charset::Cp437},    {"ibm437", Charset::Cp437},
    {"latin1", Charset::Latin1},  {"iso88591", Charset::Latin1}, {"ascii", Charset::Ascii},
};

// Codesets, written the same way.
constexpr CharsetNameEntry codesetNames[] = {
    {"utf8", Charset::Utf8},         {"iso88591", Charset::Latin1}, {"iso885915", Charset::Latin1},
    {"latin1", Charset::Latin1},     {"latin9", Charset::Latin1},   {"cp437", Charset::Cp437},
    {"ibm437", Charset::Cp437},      {"437", Charset::Cp437},
};

std::string folded(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The first of LC_ALL, LC_CTYPE and LANG that is set, as setlocale reads them.
std::string_view localeNameFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

bool cLocaleName(std::string_view name) { return name.empty() || name == "C" || name == "POSIX"; }

// Judged by its name alone: "en_US.ISO-8859-1@euro" has the codeset
// between the dot and the at sign; no codeset is the C locale's case.
Charset charsetOfLocaleName(std::string_view name) {
    if (cLocaleName(name)) return Charset::Utf8;
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return Charset::Utf8;
    std::string_view codeset = name.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return charsetForCodeset(codeset);
}

// The charset of the process, chosen once at start: read by every glyph
// lookup down to the stop path's last frame, which has no run to ask.
std::optional<Charset> chosenCharset;

}  // namespace

const CharsetGlyph& charsetGlyph(Charset charset, std::uint8_t code, ControlBytes controls) {
    static const GlyphTables tables = buildTables();
    bool drawn = charset == Charset::Cp437 && controls == ControlBytes::DrawnAsGlyphs;
    return tables.tables[drawn ? cp437DrawingControls : static_cast<int>(charset)][code];
}

bool cp437ControlByte(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

bool cp437AlwaysActedOn(std::uint8_t byte) { return byte == 0x7F || (byte < 32 && cp437ActedOn[byte]); }

std::optional<Charset> charsetNamed(std::string_view name) {
    std::string key = folded(name);
    for (const CharsetNameEntry& entry : charsetNames) {
        if (entry.name == key) return entry.charset;
    }
    return std::nullopt;
}

std::string_view charsetName(Charset charset) {
    switch (charset) {
    case Charset::Cp437: return "cp437";
    case Charset::Latin1: return "latin1";
    case Charset::Ascii: return "ascii";
    case Charset::Utf8: break;
    }
    return "utf-8";
}

Charset charsetForCodeset(std::string_view codeset) {
    std::string key = folded(codeset);
    for (const CharsetNameEntry& entry : codesetNames) {
        if (entry.name == key) return entry.charset;
    }
    return Charset::Ascii;
}

Charset localeCharset() {
    std::string previous;
    if (const char* current = std::setlocale(LC_CTYPE, nullptr)) previous = current;
    const char* name = std::setlocale(LC_CTYPE, "");
    Charset charset;
    if (name == nullptr) {
        charset = charsetOfLocaleName(localeNameFromEnvironment());
    } else if (cLocaleName(name)) {
        charset = Charset::Utf8;
    } else {
        charset = charsetForCodeset(nl_langinfo(CODESET));
    }
    // The programs work in bytes of code page 437: no library call of theirs
    // may start reading texts as the locale's characters.
    std::setlocale(LC_CTYPE, previous.empty() ? "C" : previous.c_str());
    return charset;
}

void chooseCharset(Charset charset) { chosenCharset = charset; }

Charset outputCharset() {
    if (!chosenCharset) chosenCharset = localeCharset();
    return *chosenCharset;
}

int cp437FromTerminalByte(Charset charset, std::uint8_t byte) {
    if (byte < 0x80) return byte;
    switch (charset) {
    case Charset::Cp437: return byte;
    case Charset::Latin1: return byte < 0xA0 ? -1 : cp437FromUnicode(byte);
    case Charset::Utf8:
    case Charset::Ascii: break;
    }
    return -1;
}
