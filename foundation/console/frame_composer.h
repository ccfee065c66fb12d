// Frames: the bytes that bring the terminal from what it shows to the
// console model. The one place where a cell becomes bytes (its glyph and its
// colours); no I/O, so every frame can be checked byte for byte in memory.
//
// Sequences composed (ECMA-48, DEC and xterm), text in the terminal's
// charset (charsets.h):
//   CSI 0 ; 40 m CSI ? 25 h CSI H CSI 2 J
//                       a whole frame (the first, and after a resize or a
//                       stop): clears the whole terminal in black, the
//                       console's background, also outside 80x25; cursor
//                       visible (48;2;0;0;0 for black in direct colour)
//   ESC ( B             latin1 and ascii: also on a whole frame, G0 as ASCII
//   CSI row ; column H  moves the cursor (only where drawing is not contiguous)
//   CSI ... m           colours of the cells: 30-37 and 90-97 foreground,
//                       40-47 background, or 38;2;R;G;B and 48;2;R;G;B with
//                       the VGA's values in direct colour (terminal_colours.h);
//                       5/25 blink on/off, 7/27 reverse video (a solid cell
//                       where the charset has no block), 22 normal intensity
//                       (the Linux console shows 90-97 as bold); after
//                       anything unknown a reset (0) and every part
//   ESC ( 0 ... ESC ( B DEC special graphics around lines and corners in
//                       latin1 and ascii; always back to ASCII at a frame's end
//   the cells' glyphs   one column each, as the charset's table gives them
//                       (cp437: control bytes as glyphs only where the
//                       terminal draws them, see terminal.cpp)
//   BEL                 the bell, once for each rung since the last frame
//                       (at most 8 in a row)
// A window smaller than the screen needs (requiredColumns and requiredRows)
// shows only the notice on its top row, in light grey on black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "charsets.h"
#include "console_model.h"
#include "terminal_colours.h"

// What the terminal shows, as far as the frames sent so far tell.
struct ShownScreen {
    // The model's cells as last sent. Not valid before the first frame, nor
    // after a resize or a stop: the next frame then clears and draws whole.
    Cell cells[screenRows][screenColumns] = {};
    bool cellsValid = false;
    int rows = screenRows;           // the terminal's size
    int columns = screenColumns;
    int attribute = -1;              // the colours last sent (bit 8: reverse
                                     // video); -1 unknown
    bool lineDrawing = false;        // DEC special graphics selected in G0
    int cursorRow = 0;               // the terminal's cursor, 1-based; 0 unknown
    int cursorColumn = 0;
    std::uint32_t bellsRung = 0;     // the model's bellCount as last sent

    // How the terminal is spoken to; fixed once the terminal is started.
    Charset charset = Charset::Utf8;
    ControlBytes controlBytes = ControlBytes::ActedOn;  // cp437: whether it draws them
    ColourMode colourMode = ColourMode::Palette;
    // The smallest window that shows what the screen asks (0: any size
    // will do, the screen is clipped), and the notice shown instead in a
    // smaller one: "<name> needs an 80x25 window (this one is CxR)".
    int requiredColumns = 0;
    int requiredRows = 0;
    std::string_view programName;
    bool noticeShown = false;        // the terminal shows the notice now
};

// Whether the terminal's window is too small for the screen (the notice is
// shown then, and no key is an answer).
bool windowTooSmall(const ShownScreen& shown);

// One frame's bytes, gathered for a single write.
struct FrameBytes {
    // Worst case of a whole frame: a cursor move, a full colour change and a
    // three-byte glyph for every cell, plus the clearing and a few bells.
    // In direct colour a full change is some 45 bytes.
    static constexpr std::size_t capacity = 2000 * 64 + 1024;

    char bytes[capacity];
    std::size_t length = 0;

    void append(std::string_view text);
    void appendByte(char byte) { bytes[length++] = byte; }
    void appendNumber(int number);
    std::string_view text() const { return {bytes, length}; }
};

// Appends to `frame` what makes the terminal show `console` and updates
// `shown` to match: when the model has been drawn, every cell after a
// clearing (`shown` not valid) or else only the cells that differ, within
// the part of the screen that fits the terminal, then the cursor; and the
// bells rung since the last frame.
void composeFrame(const Console& console, ShownScreen& shown, FrameBytes& frame);

// Appends the colour change from `shown.attribute` to `attribute`, sending
// only the parts that differ (nothing when none does), and notes it.
void composeColours(std::uint8_t attribute, ShownScreen& shown, FrameBytes& frame);
