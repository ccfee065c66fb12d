// Code page 437, the character set of the console's cells, and Unicode: the
// glyph each of the 256 codes shows as, and the code a typed Unicode
// character stands for. The one place for this mapping.
#pragma once

#include <cstddef>
#include <cstdint>

// The glyph shown for a code: 1 to 31 and 127 as their graphic glyphs, never
// as control codes; 0 and 255 show blank (a space).
char32_t cp437Glyph(std::uint8_t code);

// The glyph as UTF-8, 1 to 3 bytes.
struct Utf8Glyph {
    char bytes[3];
    std::uint8_t length;
};
const Utf8Glyph& cp437Utf8(std::uint8_t code);

// The code page 437 code whose glyph is `character`, or -1 when it has none.
// A space is 32 (not the blank codes 0 and 255); the no-break space is 255.
int cp437FromUnicode(char32_t character);
