// Frames: the bytes that bring the terminal from what it shows to the
// console model. The one place where a cell becomes bytes (its glyph and its
// colours); no I/O, so every frame can be checked byte for byte in memory.
//
// Sequences composed (ECMA-48 and xterm), text in UTF-8:
//   CSI 0 m CSI ? 25 h CSI H CSI 2 J
//                       a whole frame (the first, and after a resize or a
//                       stop): clears the whole terminal, cursor visible
//   CSI row ; column H  moves the cursor (only where drawing is not contiguous)
//   CSI ... m           colours of the cells: 30-37 and 90-97 foreground,
//                       40-47 background, 5/25 blink on/off, 22 normal
//                       intensity (the Linux console shows 90-97 as bold);
//                       after anything unknown a reset (0) and every part
//   the cells' glyphs   code page 437 as Unicode, one column each
//   BEL                 the bell, once for each rung since the last frame
//                       (at most 8 in a row)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console_model.h"

// What the terminal shows, as far as the frames sent so far tell.
struct ShownScreen {
    // The model's cells as last sent. Not valid before the first frame, nor
    // after a resize or a stop: the next frame then clears and draws whole.
    Cell cells[screenRows][screenColumns] = {};
    bool cellsValid = false;
    int rows = screenRows;           // the terminal's size
    int columns = screenColumns;
    int attribute = -1;              // the colours last sent; -1 unknown
    int cursorRow = 0;               // the terminal's cursor, 1-based; 0 unknown
    int cursorColumn = 0;
    std::uint32_t bellsRung = 0;     // the model's bellCount as last sent
};

// One frame's bytes, gathered for a single write.
struct FrameBytes {
    // Worst case of a whole frame: a cursor move, a full colour change and a
    // three-byte glyph for every cell, plus the clearing and a few bells.
    static constexpr std::size_t capacity = 2 * 1024 * 32 + 1024;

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
