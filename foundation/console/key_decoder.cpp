#include "key_decoder.h"

#include <span>

#include "charsets.h"
#include "cp437.h"

namespace {

constexpr std::uint8_t escape = 0x1B;

// The scan codes of one key: plain, with Shift, with Ctrl, with Alt (0 = the
// combination has no code). The PC has no own Shift code for the grey
// cursor and editing keys: they give their plain code.
enum Slot : std::uint8_t { plain, shifted, withCtrl, withAlt };
struct KeyCodes {
    std::uint8_t scan[4];
};

constexpr KeyCodes f1{{59, 84, 94, 104}}, f2{{60, 85, 95, 105}}, f3{{61, 86, 96, 106}},
    f4{{62, 87, 97, 107}}, f5{{63, 88, 98, 108}}, f6{{64, 89, 99, 109}}, f7{{65, 90, 100, 110}},
    f8{{66, 91, 101, 111}}, f9{{67, 92, 102, 112}}, f10{{68, 93, 103, 113}},
    f11{{133, 135, 137, 139}}, f12{{134, 136, 138, 140}};
constexpr KeyCodes up{{72, 72, 141, 152}}, down{{80, 80, 145, 160}}, right{{77, 77, 116, 157}},
    left{{75, 75, 115, 155}}, home{{71, 71, 119, 151}}, end{{79, 79, 117, 159}},
    pageUp{{73, 73, 132, 153}}, pageDown{{81, 81, 118, 161}}, insert{{82, 82, 146, 162}},
    del{{83, 83, 147, 163}}, keypadCentre{{0, 0, 143, 0}}, backTab{{15, 15, 0, 0}};

enum Dialects : std::uint8_t {
    xtermFamily = 1,
    rxvtFamily = 2,
    linuxFamily = 4,
    everyDialect = 7,
};

// One sequence a terminal sends for a key. In `bytes`, '_' before the final
// byte stands for xterm's modifier digit (2 Shift, 3 Alt, 5 Ctrl, and their
// sums plus one), which selects the slot; otherwise `slot` says which
// combination it is.
struct KeySequence {
    std::string_view bytes;
    KeyCodes codes;
    Slot slot = plain;
    std::uint8_t dialects = everyDialect;
};

// xterm, VTE and tmux first, then what rxvt and the Linux console send
// besides. Where they disagree, the entry names its dialects.
constexpr KeySequence keySequences[] = {
    {"\033OP", f1}, {"\033[1;_P", f1}, {"\033O_P", f1}, {"\033[11~", f1}, {"\033[11^", f1, withCtrl}, {"\033[[A", f1},
    {"\033OQ", f2}, {"\033[1;_Q", f2}, {"\033O_Q", f2}, {"\033[12~", f2}, {"\033[12^", f2, withCtrl}, {"\033[[B", f2},
    {"\033OR", f3}, {"\033[1;_R", f3}, {"\033O_R", f3}, {"\033[13~", f3}, {"\033[13^", f3, withCtrl}, {"\033[[C", f3},
    {"\033OS", f4}, {"\033[1;_S", f4}, {"\033O_S", f4}, {"\033[14~", f4}, {"\033[14^", f4, withCtrl}, {"\033[[D", f4},
    {"\033[15~", f5}, {"\033[15;_~", f5}, {"\033[15^", f5, withCtrl}, {"\033[[E", f5},
    {"\033[17~", f6}, {"\033[17;_~", f6}, {"\033[17^", f6, withCtrl},
    {"\033[18~", f7}, {"\033[18;_~", f7}, {"\033[18^", f7, withCtrl},
    {"\033[19~", f8}, {"\033[19;_~", f8}, {"\033[19^", f8, withCtrl},
    {"\033[20~", f9}, {"\033[20;_~", f9}, {"\033[20^", f9, withCtrl},
    {"\033[21~", f10}, {"\033[21;_~", f10}, {"\033[21^", f10, withCtrl},
    {"\033[23~", f11, plain, xtermFamily}, {"\033[23;_~", f11}, {"\033[23$", f11, shifted}, {"\033[23^", f11, withCtrl},
    {"\033[24~", f12, plain, xtermFamily}, {"\033[24;_~", f12}, {"\033[24$", f12, shifted}, {"\033[24^", f12, withCtrl},
    // The VT100+ function keys: F5 to F12 go on after F1 to F4's SS3 P to S.
    {"\033OT", f5}, {"\033OU", f6}, {"\033OV", f7}, {"\033OW", f8},
    {"\033OX", f9}, {"\033OY", f10}, {"\033OZ", f11}, {"\033O[", f12},
    // SCO function keys: one final letter each for F1 to F12, then Shift,
    // Ctrl and Ctrl+Shift (which the PC gives as Ctrl). These terminals call
    // themselves xterm, and no other terminal of that family sends these
    // bytes, except CSI Z, which stays xterm's Shift-Tab.
    {"\033[M", f1, plain, xtermFamily}, {"\033[N", f2, plain, xtermFamily},
    {"\033[O", f3, plain, xtermFamily}, {"\033[P", f4, plain, xtermFamily},
    {"\033[Q", f5, plain, xtermFamily}, {"\033[R", f6, plain, xtermFamily},
    {"\033[S", f7, plain, xtermFamily}, {"\033[T", f8, plain, xtermFamily},
    {"\033[U", f9, plain, xtermFamily}, {"\033[V", f10, plain, xtermFamily},
    {"\033[W", f11, plain, xtermFamily}, {"\033[X", f12, plain, xtermFamily},
    {"\033[Y", f1, shifted, xtermFamily},
    {"\033[a", f3, shifted, xtermFamily}, {"\033[b", f4, shifted, xtermFamily},
    {"\033[c", f5, shifted, xtermFamily}, {"\033[d", f6, shifted, xtermFamily},
    {"\033[e", f7, shifted, xtermFamily}, {"\033[f", f8, shifted, xtermFamily},
    {"\033[g", f9, shifted, xtermFamily}, {"\033[h", f10, shifted, xtermFamily},
    {"\033[i", f11, shifted, xtermFamily}, {"\033[j", f12, shifted, xtermFamily},
    {"\033[k", f1, withCtrl, xtermFamily}, {"\033[l", f2, withCtrl, xtermFamily},
    {"\033[m", f3, withCtrl, xtermFamily}, {"\033[n", f4, withCtrl, xtermFamily},
    {"\033[o", f5, withCtrl, xtermFamily}, {"\033[p", f6, withCtrl, xtermFamily},
    {"\033[q", f7, withCtrl, xtermFamily}, {"\033[r", f8, withCtrl, xtermFamily},
    {"\033[s", f9, withCtrl, xtermFamily}, {"\033[t", f10, withCtrl, xtermFamily},
    {"\033[u", f11, withCtrl, xtermFamily}, {"\033[v", f12, withCtrl, xtermFamily},
    {"\033[w", f1, withCtrl, xtermFamily}, {"\033[x", f2, withCtrl, xtermFamily},
    {"\033[y", f3, withCtrl, xtermFamily}, {"\033[z", f4, withCtrl, xtermFamily},
    {"\033[@", f5, withCtrl, xtermFamily}, {"\033[[", f6, withCtrl, xtermFamily},
    {"\033[\\", f7, withCtrl, xtermFamily}, {"\033[]", f8, withCtrl, xtermFamily},
    {"\033[^", f9, withCtrl, xtermFamily}, {"\033[_", f10, withCtrl, xtermFamily},
    {"\033[`", f11, withCtrl, xtermFamily}, {"\033[{", f12, withCtrl, xtermFamily},
    // rxvt, the Linux console and most of PuTTY's settings send Shift-F1 to
    // Shift-F10 as F11 to F20. Only F11 and F12 mean another key in xterm's
    // family; F13 to F20 have no PC key of their own.
    {"\033[23~", f1, shifted, rxvtFamily | linuxFamily}, {"\033[24~", f2, shifted, rxvtFamily | linuxFamily},
    {"\033[25~", f3, shifted}, {"\033[26~", f4, shifted}, {"\033[28~", f5, shifted},
    {"\033[29~", f6, shifted}, {"\033[31~", f7, shifted}, {"\033[32~", f8, shifted},
    {"\033[33~", f9, shifted}, {"\033[34~", f10, shifted},

    {"\033[A", up}, {"\033OA", up}, {"\033[1;_A", up}, {"\033Oa", up, withCtrl},
    {"\033[B", down}, {"\033OB", down}, {"\033[1;_B", down}, {"\033Ob", down, withCtrl},
    {"\033[C", right}, {"\033OC", right}, {"\033[1;_C", right}, {"\033Oc", right, withCtrl},
    {"\033[D", left}, {"\033OD", left}, {"\033[1;_D", left}, {"\033Od", left, withCtrl},
    // rxvt's shifted arrows (the SCO Shift-F3 to Shift-F6 in xterm's family).
    {"\033[a", up, shifted, rxvtFamily | linuxFamily}, {"\033[b", down, shifted, rxvtFamily | linuxFamily},
    {"\033[c", right, shifted, rxvtFamily | linuxFamily}, {"\033[d", left, shifted, rxvtFamily | linuxFamily},
    {"\033[H", home}, {"\033OH", home}, {"\033[1;_H", home}, {"\033[1~", home}, {"\033[1;_~", home},
    {"\033[7~", home}, {"\033[7$", home, shifted}, {"\033[7^", home, withCtrl},
    {"\033[F", end}, {"\033OF", end}, {"\033[1;_F", end}, {"\033[4~", end}, {"\033[4;_~", end},
    {"\033Ow", end},  // the rxvt Home/End setting of some terminals
    // SCO's editing keys (its Delete sends DEL, the Backspace key's byte).
    {"\033[L", insert, plain, xtermFamily}, {"\033[I", pageUp, plain, xtermFamily},
    {"\033[G", pageDown, plain, xtermFamily},
    {"\033[8~", end}, {"\033[8$", end, shifted}, {"\033[8^", end, withCtrl},
    {"\033[5~", pageUp}, {"\033[5;_~", pageUp}, {"\033[5$", pageUp, shifted}, {"\033[5^", pageUp, withCtrl},
    {"\033[6~", pageDown}, {"\033[6;_~", pageDown}, {"\033[6$", pageDown, shifted}, {"\033[6^", pageDown, withCtrl},
    {"\033[2~", insert}, {"\033[2;_~", insert}, {"\033[2$", insert, shifted}, {"\033[2^", insert, withCtrl},
    {"\033[3~", del}, {"\033[3;_~", del}, {"\033[3$", del, shifted}, {"\033[3^", del, withCtrl},
    {"\033[1;_E", keypadCentre},
    {"\033[Z", backTab},
    // The Linux console's Shift-Tab; elsewhere these bytes are Alt-Tab.
    {"\033\t", backTab, plain, linuxFamily},
};

// Single bytes that are not their own character code: the terminal's DEL is
// the Backspace key (8); NUL is Ctrl-2. BS stays 8: it is Ctrl+H, and
// terminals send it for Ctrl-Backspace too.
struct ByteKey {
    std::uint8_t byte;
    PcKey key;
};
constexpr ByteKey byteKeys[] = {{0x00, {0, 3}}, {0x7F, {8, 0}}};

// Alt with a key that has a character: ESC followed by the key's bytes.
struct AltRow {
    std::string_view characters;
    std::uint8_t firstScanCode;
};
constexpr AltRow altRows[] = {
    {"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}, {"1234567890", 120}, {"-=", 130},
};
struct AltControl {
    std::uint8_t character;
    std::uint8_t scanCode;
};
constexpr AltControl altControls[] = {{27, 1}, {8, 14}, {13, 28}, {9, 165}};

struct TermPrefix {
    std::string_view prefix;
    KeyboardDialect dialect;
};
constexpr TermPrefix termPrefixes[] = {
    {"rxvt", KeyboardDialect::Rxvt},
    {"linux", KeyboardDialect::LinuxConsole},
};

// A decoded key together with the scan code of the same key with Alt, for an
// ESC in front of it.
struct Decoded {
    DecodedKey result;
    std::uint8_t altScanCode = 0;
};

Decoded found(PcKey key, std::size_t consumed, std::uint8_t altScanCode = 0) {
    return {{KeyMatch::Found, key, consumed}, altScanCode};
}
Decoded partial() { return {{KeyMatch::Partial, {}, 0}, 0}; }
Decoded dropped(std::size_t consumed) { return {{KeyMatch::None, {}, consumed}, 0}; }

std::uint8_t dialectBit(KeyboardDialect dialect) {
    switch (dialect) {
    case KeyboardDialect::Rxvt: return rxvtFamily;
    case KeyboardDialect::LinuxConsole: return linuxFamily;
    case KeyboardDialect::Xterm: break;
    }
    return xtermFamily;
}

// xterm's modifier digit: 1 + Shift 1 + Alt 2 + Ctrl 4. Like the PC, Alt
// wins over Ctrl and Ctrl over Shift.
bool slotForModifier(std::uint8_t digit, Slot& slot) {
    if (digit < '2' || digit > '8') return false;
    int bits = digit - '1';
    slot = (bits & 2) ? withAlt : (bits & 4) ? withCtrl : shifted;
    return true;
}

bool matches(const KeySequence& entry, std::span<const std::uint8_t> sequence, Slot& slot) {
    if (entry.bytes.size() != sequence.size()) return false;
    slot = entry.slot;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        // The modifier digit is never the final byte: a final '_' is itself.
        if (entry.bytes[i] == '_' && i + 1 < sequence.size()) {
            if (!slotForModifier(sequence[i], slot)) return false;
        } else if (static_cast<std::uint8_t>(entry.bytes[i]) != sequence[i]) {
            return false;
        }
    }
    return true;
}

// A whole sequence looked up in the table; unknown or without a PC code, it
// is dropped whole.
Decoded lookUp(std::span<const std::uint8_t> sequence, KeyboardDialect dialect) {
    for (const KeySequence& entry : keySequences) {
        Slot slot;
        if ((entry.dialects & dialectBit(dialect)) == 0 || !matches(entry, sequence, slot)) continue;
        std::uint8_t scanCode = entry.codes.scan[slot];
        if (scanCode == 0) break;
        // An ESC in front gives the key with Alt, also when the sequence
        // already carries a modifier (Alt with Alt is Alt; Alt wins).
        return found({0, scanCode}, sequence.size(), entry.codes.scan[withAlt]);
    }
    return dropped(sequence.size());
}

std::uint8_t altScanCodeFor(std::uint8_t character) {
    if (character >= 'A' && character <= 'Z') character = static_cast<std::uint8_t>(character - 'A' + 'a');
    for (const AltRow& row : altRows) {
        std::size_t at = row.characters.find(static_cast<char>(character));
        if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.firstScanCode + at);
    }
    for (const AltControl& control : altControls) {
        if (control.character == character) return control.scanCode;
    }
    return 0;
}

bool isFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isParameterByte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediateByte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }

// A sequence that the buffer ends inside of: wait, or drop it once no more
// bytes come. However long it grows, it is not cut short: the rest of a
// sequence dropped in the middle would come out as keys.
Decoded unfinished(std::size_t length, bool noMoreBytes) {
    if (noMoreBytes) return dropped(length);
    return partial();
}

// CSI: parameters, intermediates, a final byte. The Linux console's F1-F5
// put a '[' and one byte after the CSI, and rxvt ends some keys with '$'.
Decoded decodeCsi(std::span<const std::uint8_t> bytes, KeyboardDialect dialect, bool noMoreBytes) {
    std::size_t i = 2;
    if (i < bytes.size() && bytes[i] == '[') {
        // Alone once the time is up, CSI [ is a key of its own (SCO's Ctrl+Shift+F6).
        if (i + 1 >= bytes.size()) {
            return noMoreBytes ? lookUp(bytes.first(i + 1), dialect) : partial();
        }
        return lookUp(bytes.first(i + 2), dialect);
    }
    while (i < bytes.size() && isParameterByte(bytes[i])) ++i;
    if (i < bytes.size() && bytes[i] == '$') return lookUp(bytes.first(i + 1), dialect);
    while (i < bytes.size() && isIntermediateByte(bytes[i])) ++i;
    if (i == bytes.size()) return unfinished(bytes.size(), noMoreBytes);
    if (!isFinalByte(bytes[i])) return dropped(i);  // broken off: drop what came so far
    return lookUp(bytes.first(i + 1), dialect);
}

Decoded decodeBytes(std::span<const std::uint8_t> bytes, KeyboardDialect dialect, Charset charset,
                    bool noMoreBytes, bool altPrefixAllowed);

// Alt with a key: ESC and then that key's own bytes.
Decoded decodeAltPrefix(std::span<const std::uint8_t> bytes, KeyboardDialect dialect, Charset charset,
                        bool noMoreBytes) {
    Decoded inner = decodeBytes(bytes.subspan(1), dialect, charset, noMoreBytes, false);
    if (inner.result.match == KeyMatch::Partial) return inner;
    std::size_t consumed = 1 + inner.result.consumed;
    if (inner.result.match == KeyMatch::None || inner.altScanCode == 0) return dropped(consumed);
    return found({0, inner.altScanCode}, consumed);
}

// SS3: one final byte, after xterm's modifier digit in some terminals.
// "ESC O" followed by anything else is Alt-O.
Decoded decodeSs3(std::span<const std::uint8_t> bytes, KeyboardDialect dialect, bool noMoreBytes,
                  bool altPrefixAllowed) {
    std::size_t i = 2;
    while (i < bytes.size() && isParameterByte(bytes[i])) ++i;
    if (i == bytes.size()) {
        if (!noMoreBytes) return partial();
        if (i > 2) return dropped(i);
    } else if (isFinalByte(bytes[i])) {
        return lookUp(bytes.first(i + 1), dialect);
    } else if (i > 2) {
        return dropped(i);
    }
    if (!altPrefixAllowed) return found({27, 0}, 1, altScanCodeFor(27));
    return found({0, altScanCodeFor('O')}, 2);
}

Decoded decodeEscape(std::span<const std::uint8_t> bytes, KeyboardDialect dialect, Charset charset,
                     bool noMoreBytes, bool altPrefixAllowed) {
    if (bytes.size() == 1) {
        if (!noMoreBytes) return partial();
        return found({27, 0}, 1, altScanCodeFor(27));
    }
    if (bytes[1] == '[') return decodeCsi(bytes, dialect, noMoreBytes);
    if (bytes[1] == 'O') return decodeSs3(bytes, dialect, noMoreBytes, altPrefixAllowed);
    Decoded pair = lookUp(bytes.first(2), dialect);
    if (pair.result.match == KeyMatch::Found) return pair;
    // Behind an ESC that was itself a prefix, a second ESC is the Escape key.
    if (!altPrefixAllowed) return found({27, 0}, 1, altScanCodeFor(27));
    return decodeAltPrefix(bytes, dialect, charset, noMoreBytes);
}

// UTF-8: the character's code page 437 code, if it has one.

struct Utf8Lead {
    std::uint8_t low, high;      // range of the first byte
    std::uint8_t length;         // bytes in all
    std::uint8_t secondLow, secondHigh;  // excludes overlong forms and surrogates
};
constexpr Utf8Lead utf8Leads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

Decoded decodeUtf8(std::span<const std::uint8_t> bytes, bool noMoreBytes) {
    const Utf8Lead* lead = nullptr;
    for (const Utf8Lead& candidate : utf8Leads) {
        if (bytes[0] >= candidate.low && bytes[0] <= candidate.high) lead = &candidate;
    }
    if (lead == nullptr) return dropped(1);
    char32_t character = bytes[0] & (0x7F >> lead->length);
    for (std::size_t i = 1; i < lead->length; ++i) {
        if (i == bytes.size()) return noMoreBytes ? dropped(i) : partial();
        std::uint8_t low = i == 1 ? lead->secondLow : 0x80;
        std::uint8_t high = i == 1 ? lead->secondHigh : 0xBF;
        if (bytes[i] < low || bytes[i] > high) return dropped(i);
        character = (character << 6) | (bytes[i] & 0x3F);
    }
    int code = cp437FromUnicode(character);
    if (code < 0) return dropped(lead->length);
    return found({static_cast<std::uint8_t>(code), 0}, lead->length);
}

// A byte from 0x80 up: part of UTF-8 under utf-8; elsewhere one character
// of the terminal's 8-bit charset.
Decoded decodeHighByte(std::span<const std::uint8_t> bytes, Charset charset, bool noMoreBytes) {
    if (charset == Charset::Utf8) return decodeUtf8(bytes, noMoreBytes);
    int code = cp437FromTerminalByte(charset, bytes[0]);
    if (code < 0) return dropped(1);
    return found({static_cast<std::uint8_t>(code), 0}, 1);
}

Decoded decodeBytes(std::span<const std::uint8_t> bytes, KeyboardDialect dialect, Charset charset,
                    bool noMoreBytes, bool altPrefixAllowed) {
    if (bytes.empty()) return partial();
    std::uint8_t first = bytes[0];
    if (first == escape) return decodeEscape(bytes, dialect, charset, noMoreBytes, altPrefixAllowed);
    if (first >= 0x80) return decodeHighByte(bytes, charset, noMoreBytes);
    PcKey key{first, 0};
    for (const ByteKey& byteKey : byteKeys) {
        if (byteKey.byte == first) key = byteKey.key;
    }
    return found(key, 1, key.character != 0 ? altScanCodeFor(key.character) : 0);
}

}  // namespace

KeyboardDialect keyboardDialectFor(std::string_view term) {
    for (const TermPrefix& entry : termPrefixes) {
        if (term.starts_with(entry.prefix)) return entry.dialect;
    }
    return KeyboardDialect::Xterm;
}

DecodedKey decodeKey(const std::uint8_t* bytes, std::size_t length, KeyboardDialect dialect,
                     bool noMoreBytes, Charset charset) {
    return decodeBytes({bytes, length}, dialect, charset, noMoreBytes, true).result;
}
