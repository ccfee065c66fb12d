// The character sets a terminal may speak, and how each of the 256 code page
// 437 glyphs reaches a terminal in each of them: the one table of glyphs per
// charset, and the one place where the charset of the process is chosen.
//
//   utf-8   every glyph as its Unicode character (cp437.h)
//   cp437   the raw code page 437 byte, except the control bytes (0x00 to
//           0x1F, 0x7F), which get printable stand-ins; on a terminal that
//           draws control bytes as glyphs, only the few that every such
//           terminal acts on do
//   latin1  ISO-8859-1 (and -15) letters as themselves, lines and corners
//           in DEC special graphics, the rest as stand-ins; never a byte
//           from 0x80 to 0x9F (C1 controls on those terminals)
//   ascii   bytes 0x20 to 0x7E only, lines in DEC special graphics
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class Charset : std::uint8_t { Utf8, Cp437, Latin1, Ascii };

// How a glyph is put in a cell.
enum class GlyphForm : std::uint8_t {
    Characters,   // `bytes` as they are
    LineDrawing,  // `bytes` (one of ` a f g j-n o q s t-x y z { } ~) in DEC
                  // special graphics: ESC ( 0 before it, ESC ( B after
    Solid,        // a full cell of the foreground colour: a space in
                  // reverse video (the charset has no block)
};

struct CharsetGlyph {
    char bytes[3];
    std::uint8_t length;
    GlyphForm form;
    // For LineDrawing and Solid: the ASCII stand-in used in a line of text
    // (a file, a pipe), where no sequence may select DEC graphics or
    // reverse video.
    char plain;
};

// How a code page 437 terminal takes the control bytes that have glyphs:
// as controls, acting on them or dropping them without moving the cursor
// (PuTTY, luit), or drawing all but a few of them as their glyphs (the
// board world's own terminals). Only cp437 tells the two apart.
enum class ControlBytes : std::uint8_t { ActedOn, DrawnAsGlyphs };

const CharsetGlyph& charsetGlyph(Charset charset, std::uint8_t code,
                                 ControlBytes controls = ControlBytes::ActedOn);

// The control bytes, 0x00 to 0x1F and DEL: under cp437 a stand-in unless
// the terminal draws them.
bool cp437ControlByte(std::uint8_t byte);
// The control bytes that a terminal drawing control glyphs acts on all the
// same (NUL, ENQ, BEL, BS, HT, LF, VT, FF, CR, SO, SI, DC1, DC3, CAN, SUB,
// ESC, DEL): never sent as a glyph.
bool cp437AlwaysActedOn(std::uint8_t byte);

// "utf-8", "cp437", "latin1", "ascii"; also "utf8", "latin-1", "iso-8859-1",
// any case. Nothing for another name.
std::optional<Charset> charsetNamed(std::string_view name);
std::string_view charsetName(Charset charset);

// The charset for a codeset name as nl_langinfo(CODESET) or a locale name
// gives it ("UTF-8", "ISO-8859-15", "utf8"): UTF-8 as utf-8, ISO-8859-1
// and -15 as latin1, CP437/IBM437 as cp437, any other as ascii.
Charset charsetForCodeset(std::string_view codeset);

// The charset of the locale the environment names (LC_ALL, LC_CTYPE, LANG):
// its codeset through setlocale and nl_langinfo; the C and POSIX locales
// keep utf-8 (an ssh session without LANG on a UTF-8 terminal). A locale
// that is not installed is judged by the codeset in its name. The process's
// own locale is left as it was.
Charset localeCharset();

// The process's charset for the terminal and for printed texts: the one
// chosen with chooseCharset (--charset), else the locale's.
void chooseCharset(Charset charset);
Charset outputCharset();

// A byte from 0x80 up typed on a terminal of `charset`, as a code page 437
// code; -1 when it stands for no character of its own (a C1 control, a
// letter code page 437 lacks, any such byte under ascii). Under utf-8 such
// bytes are parts of UTF-8 and are decoded elsewhere.
int cp437FromTerminalByte(Charset charset, std::uint8_t byte);
