// Terminal key bytes to PC keyboard codes: the sequences of xterm, VTE,
// tmux, rxvt and the Linux console, partial and unknown sequences, UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437.h"
#include "key_decoder.h"

namespace {

using Codes = std::vector<int>;

// The codes that successive reads of the console give for `bytes` typed at
// once: a character code, or 0 and the scan code. When the bytes end inside
// a sequence, the escape timeout passes.
Codes codesOf(const std::string& bytes, KeyboardDialect dialect = KeyboardDialect::Xterm,
              Charset charset = Charset::Utf8) {
    Codes codes;
    auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        DecodedKey key = decodeKey(data + at, bytes.size() - at, dialect, false, charset);
        if (key.match == KeyMatch::Partial) key = decodeKey(data + at, bytes.size() - at, dialect, true, charset);
        if (key.match == KeyMatch::Partial || key.consumed == 0) {
            ADD_FAILURE() << "no progress at byte " << at;
            break;
        }
        if (key.match == KeyMatch::Found) {
            codes.push_back(key.key.character);
            if (key.key.character == 0) codes.push_back(key.key.scanCode);
        }
        at += key.consumed;
    }
    return codes;
}

std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", c);
        out += text;
    }
    return out;
}

struct KeyCase {
    std::string bytes;
    Codes codes;
};

void expectKeys(const std::vector<KeyCase>& cases, KeyboardDialect dialect) {
    for (const KeyCase& c : cases) EXPECT_EQ(codesOf(c.bytes, dialect), c.codes) << hex(c.bytes);
}

}  // namespace

TEST(KeyDecoder, XtermFunctionKeysWithModifiers) {
    // F1-F10: 59-68, Shift 84-93, Ctrl 94-103, Alt 104-113; F11 and F12:
    // 133/134, Shift 135/136, Ctrl 137/138, Alt 139/140.
    const char* const plainF1toF4[] = {"\033OP", "\033OQ", "\033OR", "\033OS"};
    const char finals[] = {'P', 'Q', 'R', 'S'};
    const int tildeNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
    for (int key = 1; key <= 12; ++key) {
        int plain = key <= 10 ? 58 + key : 122 + key;
        int shift = key <= 10 ? 83 + key : 124 + key;
        int ctrl = key <= 10 ? 93 + key : 126 + key;
        int alt = key <= 10 ? 103 + key : 128 + key;
        auto sequence = [&](int modifier) {
            if (key <= 4) {
                return modifier == 1 ? std::string(plainF1toF4[key - 1])
                                     : "\033[1;" + std::to_string(modifier) + finals[key - 1];
            }
            std::string number = std::to_string(tildeNumbers[key - 5]);
            return modifier == 1 ? "\033[" + number + "~"
                                 : "\033[" + number + ";" + std::to_string(modifier) + "~";
        };
        EXPECT_EQ(codesOf(sequence(1)), (Codes{0, plain})) << "F" << key;
        EXPECT_EQ(codesOf(sequence(2)), (Codes{0, shift})) << "Shift-F" << key;
        EXPECT_EQ(codesOf(sequence(5)), (Codes{0, ctrl})) << "Ctrl-F" << key;
        EXPECT_EQ(codesOf(sequence(3)), (Codes{0, alt})) << "Alt-F" << key;
        EXPECT_EQ(codesOf(sequence(7)), (Codes{0, alt})) << "Ctrl-Alt-F" << key << " counts as Alt";
    }
}

TEST(KeyDecoder, XtermCursorAndEditingKeys) {
    expectKeys({
                   {"\033[A", {0, 72}}, {"\033[B", {0, 80}}, {"\033[C", {0, 77}}, {"\033[D", {0, 75}},
                   {"\033OA", {0, 72}}, {"\033OD", {0, 75}},  // cursor-key application mode
                   {"\033[H", {0, 71}}, {"\033[F", {0, 79}}, {"\033OH", {0, 71}}, {"\033OF", {0, 79}},
                   {"\033[1~", {0, 71}}, {"\033[4~", {0, 79}},  // tmux
                   {"\033[5~", {0, 73}}, {"\033[6~", {0, 81}}, {"\033[2~", {0, 82}}, {"\033[3~", {0, 83}},
                   {"\033[1;2A", {0, 72}}, {"\033[1;2H", {0, 71}}, {"\033[3;2~", {0, 83}},
                   {"\033[1;5A", {0, 141}}, {"\033[1;5B", {0, 145}}, {"\033[1;5C", {0, 116}},
                   {"\033[1;5D", {0, 115}}, {"\033[1;5H", {0, 119}}, {"\033[1;5F", {0, 117}},
                   {"\033[5;5~", {0, 132}}, {"\033[6;5~", {0, 118}}, {"\033[2;5~", {0, 146}},
                   {"\033[3;5~", {0, 147}}, {"\033[1;5E", {0, 143}},
                   {"\033[1;3A", {0, 152}}, {"\033[1;3B", {0, 160}}, {"\033[1;3C", {0, 157}},
                   {"\033[1;3D", {0, 155}}, {"\033[1;3H", {0, 151}}, {"\033[1;3F", {0, 159}},
                   {"\033[5;3~", {0, 153}}, {"\033[6;3~", {0, 161}}, {"\033[2;3~", {0, 162}},
                   {"\033[3;3~", {0, 163}},
                   {"\033[Z", {0, 15}},
               },
               KeyboardDialect::Xterm);
}

// The cursor and editing keys of every dialect with Shift, Ctrl and Alt, as
// each terminal sends them: xterm's modifier digit (Ctrl+Shift counts as
// Ctrl, Ctrl+Alt as Alt, as on the PC) or an ESC in front for Alt; rxvt's
// "$" for Shift, "^" for Ctrl and "@" for Ctrl+Shift, Alt as an ESC in
// front; the Linux console's plain keys and Alt. The PC has no Shift code
// of its own for these keys: Shift gives the plain code.
TEST(KeyDecoder, EditingKeysOfEveryDialectWithTheirModifiers) {
    struct EditingKey {
        const char* name;
        std::string xterm;   // CSI then this, the modifier going before its last byte
        std::string rxvt;    // the same key on rxvt, before its ~ $ ^ @
        int plain, ctrl, alt;
    };
    const EditingKey keys[] = {
        {"Insert", "2~", "2", 82, 146, 162},   {"Delete", "3~", "3", 83, 147, 163},
        {"Home", "H", "7", 71, 119, 151},      {"End", "F", "8", 79, 117, 159},
        {"Home (tmux)", "1~", "7", 71, 119, 151}, {"End (tmux)", "4~", "8", 79, 117, 159},
        {"Page Up", "5~", "5", 73, 132, 153},  {"Page Down", "6~", "6", 81, 118, 161},
        {"Up", "A", "", 72, 141, 152},         {"Down", "B", "", 80, 145, 160},
        {"Right", "C", "", 77, 116, 157},      {"Left", "D", "", 75, 115, 155},
    };
    for (const EditingKey& key : keys) {
        SCOPED_TRACE(key.name);
        std::string last = key.xterm.substr(key.xterm.size() - 1);
        std::string number = key.xterm.size() > 1 ? key.xterm.substr(0, key.xterm.size() - 1) : "1";
        auto xterm = [&](const char* modifier) { return "\033[" + number + ";" + modifier + last; };
        std::string plain = "\033[" + key.xterm;
        expectKeys({{plain, {0, key.plain}},
                    {xterm("2"), {0, key.plain}},
                    {xterm("5"), {0, key.ctrl}},
                    {xterm("6"), {0, key.ctrl}},
                    {xterm("3"), {0, key.alt}},
                    {xterm("7"), {0, key.alt}},
                    {"\033" + plain, {0, key.alt}}},
                   KeyboardDialect::Xterm);
        expectKeys({{plain, {0, key.plain}}, {"\033" + plain, {0, key.alt}}}, KeyboardDialect::LinuxConsole);
        if (key.rxvt.empty()) {
            // rxvt's arrows: lower case for Shift, SS3 and lower case for Ctrl.
            std::string lower(1, static_cast<char>(last[0] - 'A' + 'a'));
            expectKeys({{plain, {0, key.plain}},
                        {"\033[" + lower, {0, key.plain}},
                        {"\033O" + lower, {0, key.ctrl}},
                        {"\033" + plain, {0, key.alt}},
                        {"\033\033[" + lower, {0, key.alt}}},
                       KeyboardDialect::Rxvt);
        } else {
            std::string rxvt = "\033[" + key.rxvt;
            expectKeys({{rxvt + "~", {0, key.plain}},
                        {rxvt + "$", {0, key.plain}},
                        {rxvt + "^", {0, key.ctrl}},
                        {"\033" + rxvt + "~", {0, key.alt}},
                        {"\033" + rxvt + "$", {0, key.alt}},
                        {"\033" + rxvt + "^", {0, key.alt}},
                        // Ctrl+Shift has no code here (xterm's digit 6 gives
                        // Ctrl's): the sequence is dropped whole, and the key
                        // after it still comes.
                        {rxvt + "@x", {120}}},
                       KeyboardDialect::Rxvt);
        }
    }
}

TEST(KeyDecoder, CharactersAndControlKeys) {
    expectKeys({
                   {"a", {97}}, {"Z", {90}}, {" ", {32}}, {"~", {126}},
                   {"\r", {13}}, {"\n", {10}}, {"\t", {9}},
                   {"\x7F", {8}},    // the Backspace key sends DEL
                   {"\x08", {8}},    // Ctrl+H (and Ctrl-Backspace) send BS
                   {std::string(1, '\0'), {0, 3}},  // Ctrl-2
                   {"\x03", {3}}, {"\x13", {19}}, {"\x11", {17}}, {"\x1A", {26}}, {"\x1C", {28}},
               },
               KeyboardDialect::Xterm);
}

TEST(KeyDecoder, AltByEscapePrefix) {
    expectKeys({
                   {"\033n", {0, 49}}, {"\033N", {0, 49}}, {"\033q", {0, 16}}, {"\033p", {0, 25}},
                   {"\033a", {0, 30}}, {"\033l", {0, 38}}, {"\033z", {0, 44}}, {"\033m", {0, 50}},
                   {"\0331", {0, 120}}, {"\0339", {0, 128}}, {"\0330", {0, 129}},
                   {"\033-", {0, 130}}, {"\033=", {0, 131}},
                   {"\033\033", {0, 1}}, {"\033\x7F", {0, 14}}, {"\033\r", {0, 28}}, {"\033\t", {0, 165}},
                   {"\033O", {0, 24}},            // Alt-O once the timeout has passed
                   {"\033\033[A", {0, 152}},      // ESC in front of a sequence
                   {"\033!", {}},                 // Alt with a key that has no code
               },
               KeyboardDialect::Xterm);
}

TEST(KeyDecoder, RxvtSequences) {
    expectKeys({
                   {"\033[11~", {0, 59}}, {"\033[14~", {0, 62}}, {"\033[15~", {0, 63}},
                   {"\033[23~", {0, 84}}, {"\033[24~", {0, 85}},  // Shift-F1, Shift-F2 (F11, F12 on xterm)
                   {"\033[25~", {0, 86}}, {"\033[34~", {0, 93}},
                   {"\033[23$", {0, 135}}, {"\033[24$", {0, 136}},
                   {"\033[11^", {0, 94}}, {"\033[21^", {0, 103}}, {"\033[24^", {0, 138}},
                   {"\033\033[11~", {0, 104}}, {"\033\033[18~", {0, 110}},
                   {"\033[7~", {0, 71}}, {"\033[8~", {0, 79}},
                   {"\033[a", {0, 72}}, {"\033Oa", {0, 141}}, {"\033Od", {0, 115}},
                   {"\033[7^", {0, 119}}, {"\033[8^", {0, 117}}, {"\033[5^", {0, 132}}, {"\033[3$", {0, 83}},
                   {"\033\t", {0, 165}},
               },
               KeyboardDialect::Rxvt);
}

TEST(KeyDecoder, LinuxConsoleSequences) {
    expectKeys({
                   {"\033[[A", {0, 59}}, {"\033[[E", {0, 63}}, {"\033[17~", {0, 64}},
                   {"\033[23~", {0, 84}}, {"\033[24~", {0, 85}}, {"\033[25~", {0, 86}},
                   {"\033[1~", {0, 71}}, {"\033[4~", {0, 79}},
                   {"\033\t", {0, 15}},  // Shift-Tab of the console keymap
                   {"\033[G", {}},       // keypad 5 has no code
               },
               KeyboardDialect::LinuxConsole);
}

// PuTTY 0.78's keyboard settings over ssh (TERM=xterm) and mlterm 3.9, as
// read on the far side with od: each setting's function keys, Home and End,
// and Alt as an ESC in front.
TEST(KeyDecoder, PuttyKeyboardSettingsAndMlterm) {
    expectKeys({
                   // VT100+: F1-F12 as SS3 P to SS3 [.
                   {"\033OP", {0, 59}}, {"\033OT", {0, 63}}, {"\033OU", {0, 64}}, {"\033OV", {0, 65}},
                   {"\033OW", {0, 66}}, {"\033OX", {0, 67}}, {"\033OY", {0, 68}},
                   {"\033OZ", {0, 133}}, {"\033O[", {0, 134}}, {"\033\033OV", {0, 110}},
                   // SCO: F1-F12, Shift, Ctrl and Ctrl+Shift, each on its own letter.
                   {"\033[M", {0, 59}}, {"\033[Q", {0, 63}}, {"\033[W", {0, 133}}, {"\033[X", {0, 134}},
                   {"\033[Y", {0, 84}}, {"\033[a", {0, 86}}, {"\033[h", {0, 93}}, {"\033[j", {0, 136}},
                   {"\033[k", {0, 94}}, {"\033[t", {0, 103}}, {"\033[v", {0, 138}},
                   {"\033[w", {0, 94}}, {"\033[@", {0, 98}}, {"\033[[", {0, 99}}, {"\033[\\", {0, 100}},
                   {"\033[_", {0, 103}}, {"\033[{", {0, 138}},
                   {"\033[Z", {0, 15}},  // Shift-F2's bytes are xterm's Shift-Tab, which wins
                   {"\033\033[S", {0, 110}}, {"\033\033[M", {0, 104}}, {"\033[H", {0, 71}}, {"\033[F", {0, 79}},
                   {"\033[L", {0, 82}}, {"\033[I", {0, 73}}, {"\033[G", {0, 81}},
                   // Shift-F3 to Shift-F10 of most settings: F13 to F20's bytes.
                   {"\033[25~", {0, 86}}, {"\033[29~", {0, 89}}, {"\033[34~", {0, 93}},
                   // ESC[n~, Linux and Xterm R6: Alt as an ESC in front.
                   {"\033\033[18~", {0, 110}}, {"\033[[E", {0, 63}}, {"\033\033[[A", {0, 104}},
                   // rxvt Home/End.
                   {"\033Ow", {0, 79}}, {"\033\033Ow", {0, 159}},
                   // mlterm with Alt sending ESC: the ESC and the Alt modifier together.
                   {"\033\033[18;3~", {0, 110}}, {"\033\033[1;3P", {0, 104}},
                   {"\033\033[1;5A", {0, 152}},  // Alt wins over Ctrl
               },
               KeyboardDialect::Xterm);
    // Where another family sends the same bytes, TERM decides.
    EXPECT_EQ(codesOf("\033[a", KeyboardDialect::Rxvt), (Codes{0, 72}));
    EXPECT_EQ(codesOf("\033[P", KeyboardDialect::LinuxConsole), (Codes{}));  // Pause
}

TEST(KeyDecoder, DialectOnlyDecidesWhereTerminalsDisagree) {
    EXPECT_EQ(codesOf("\033[23~", KeyboardDialect::Xterm), (Codes{0, 133}));
    EXPECT_EQ(codesOf("\033[24~", KeyboardDialect::Xterm), (Codes{0, 134}));
    EXPECT_EQ(codesOf("\033[11~", KeyboardDialect::Xterm), (Codes{0, 59}));
    EXPECT_EQ(codesOf("\033[[A", KeyboardDialect::Xterm), (Codes{0, 59}));

    EXPECT_EQ(keyboardDialectFor("xterm-256color"), KeyboardDialect::Xterm);
    EXPECT_EQ(keyboardDialectFor("tmux-256color"), KeyboardDialect::Xterm);
    EXPECT_EQ(keyboardDialectFor("screen"), KeyboardDialect::Xterm);
    EXPECT_EQ(keyboardDialectFor(""), KeyboardDialect::Xterm);
    EXPECT_EQ(keyboardDialectFor("rxvt-unicode-256color"), KeyboardDialect::Rxvt);
    EXPECT_EQ(keyboardDialectFor("linux"), KeyboardDialect::LinuxConsole);
}

TEST(KeyDecoder, EveryPrefixOfASequenceWaitsForMore) {
    const std::string sequences[] = {"\033[15;5~", "\033[1;3P", "\033OP", "\033[[A", "\033\033[11~",
                                     "\033[23$", "\xE2\x98\xBA"};
    for (const std::string& sequence : sequences) {
        auto data = reinterpret_cast<const std::uint8_t*>(sequence.data());
        for (std::size_t length = 1; length < sequence.size(); ++length) {
            DecodedKey key = decodeKey(data, length, KeyboardDialect::Rxvt, false);
            EXPECT_EQ(key.match, KeyMatch::Partial) << hex(sequence) << "cut to " << length;
        }
        EXPECT_EQ(decodeKey(data, sequence.size(), KeyboardDialect::Rxvt, false).match, KeyMatch::Found)
            << hex(sequence);
    }
}

TEST(KeyDecoder, LoneEscapeAfterTheTimeout) {
    const std::uint8_t escape = 0x1B;
    EXPECT_EQ(decodeKey(&escape, 1, KeyboardDialect::Xterm, false).match, KeyMatch::Partial);
    DecodedKey key = decodeKey(&escape, 1, KeyboardDialect::Xterm, true);
    EXPECT_EQ(key.match, KeyMatch::Found);
    EXPECT_EQ(key.key, (PcKey{27, 0}));
    EXPECT_EQ(key.consumed, 1u);
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
    expectKeys({
                   {"\033[99~x", {120}},
                   {"\033[1;5Yx", {120}},
                   {"\033[<0;12;5Mx", {120}},     // a mouse report
                   {"\033[?1;2cx", {120}},        // a device attributes reply
                   {"\033[200~x", {120}},         // bracketed paste start
                   {"\033[1;9Px", {120}},         // Meta: no PC code
                   {"\033[12\rx", {13, 120}},     // broken off by a control character
                   {"\033[" + std::string(40, '1') + "~x", {120}},
                   {"\033[1;", {}},               // cut off for good
                   {"\033[E", {}}, {"\033OE", {}},  // keypad 5
               },
               KeyboardDialect::Xterm);
}

TEST(KeyDecoder, KeysTypedAheadComeInOrder) {
    EXPECT_EQ(codesOf("a\033[Ab\033OP\x7F\033n"), (Codes{97, 0, 72, 98, 0, 59, 8, 0, 49}));
}

TEST(KeyDecoder, Utf8InputGivesCodePage437) {
    expectKeys({
                   {"\xC3\xA9", {130}},            // é
                   {"\xC3\xBF", {152}},            // ÿ
                   {"\xE2\x98\xBA", {1}},          // ☺
                   {"\xE2\x8C\x82", {127}},        // ⌂
                   {"\xE2\x96\x91", {176}},        // ░
                   {"\xCE\xB1", {224}},            // α
                   {"\xC2\xA0", {255}},           // the no-break space
                   {"\xC2\xA9x", {120}},           // ©: not in code page 437
                   {"\xE2\x82\xAC", {}},           // €
                   {"\xF0\x9F\x98\x80", {}},       // an emoji
                   {"\xFFx", {120}}, {"\x80x", {120}},
                   {"\xC0\x80x", {120}},           // overlong
                   {"\xED\xA0\x80x", {120}},       // a surrogate
                   {"\xE2\x98x", {120}},           // broken off
                   {"\xC3", {}},                   // cut off for good
               },
               KeyboardDialect::Xterm);
}

TEST(KeyDecoder, EightBitCharsetsGiveCodePage437) {
    // The same typed letters under each charset: é, ü, ñ, │ and a C1 byte.
    struct CharsetKeys {
        Charset charset;
        std::string bytes;
        Codes codes;
    };
    const CharsetKeys cases[] = {
        {Charset::Latin1, "\xE9\xFC\xF1x", {130, 129, 164, 120}},
        {Charset::Latin1, "\x85\x9Bx", {120}},             // C1 controls are no keys
        {Charset::Latin1, "\xA4\xBDx", {171, 120}},  // ¤ has no code; ½ is 171
        {Charset::Latin1, "\xC3\xA9", {}},                 // UTF-8 is Ã and ©: neither in CP437
        {Charset::Cp437, "\x82\x81\xA4\xB3\xFF", {130, 129, 164, 179, 255}},
        {Charset::Ascii, "\xE9\xC3\xA9x", {120}},
        {Charset::Utf8, "\xC3\xA9\xE9x", {130, 120}},
        {Charset::Latin1, "\033[A\033n\xE9", {0, 72, 0, 49, 130}},  // sequences as ever
    };
    for (const CharsetKeys& c : cases) {
        EXPECT_EQ(codesOf(c.bytes, KeyboardDialect::Xterm, c.charset), c.codes)
            << charsetName(c.charset) << ": " << hex(c.bytes);
    }
}

TEST(CodePage437, EveryGlyphMapsBackToItsCode) {
    for (int code = 1; code < 255; ++code) {
        EXPECT_EQ(cp437FromUnicode(cp437Glyph(static_cast<std::uint8_t>(code))), code) << code;
    }
    EXPECT_EQ(cp437Glyph(0), U' ');
    EXPECT_EQ(cp437Glyph(255), U' ');
    EXPECT_EQ(cp437FromUnicode(U'A'), 'A');
    EXPECT_EQ(cp437FromUnicode(U'\u20AC'), -1);
    const Utf8Glyph& light = cp437Utf8(0xB0);
    EXPECT_EQ(std::string(light.bytes, light.length), "\xE2\x96\x91");
}
