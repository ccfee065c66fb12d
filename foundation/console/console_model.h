// The 80x25 colour text screen as plain cells in memory, with the cursor and
// the current attribute. Every console operation (console.h) acts on this
// model through the functions below, whose names are their own: the
// console's operations keep the names the programs call them by. The
// terminal only displays the model. Nothing here does any I/O.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;
inline constexpr std::size_t screenImageSize = 2 * screenColumns * screenRows;

// A character byte of code page 437 and its attribute: bits 0-3 foreground,
// 4-6 background, 7 blink.
struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Console {
    Cell cells[screenRows][screenColumns] = {};
    std::uint8_t cursorColumn = 1;  // 1 to 80
    std::uint8_t cursorRow = 1;     // 1 to 25
    std::uint8_t textAttribute = 0x07;
    std::uint8_t outputBuffer[128] = {};
    std::uint8_t outputLength = 0;
    std::uint8_t pendingScanCode = 0;
    // Counts BEL characters put on the screen, so the display can sound them.
    std::uint32_t bellCount = 0;
    // Set by the first blankScreen or paintImage: until then the program has
    // drawn nothing and the display must leave the terminal alone.
    bool drawn = false;

    const Cell& at(int column, int row) const { return cells[row - 1][column - 1]; }
};

// Puts one character at the cursor: BEL rings, BS moves left, LF moves down,
// CR goes to column 1; every other code is shown and advances the cursor,
// wrapping at column 80 and scrolling at row 25.
void putCharacter(Console& console, std::uint8_t character);

// putCharacter for each of `count` characters in order, with the shown
// characters that stay within a row copied into it as a run.
void putCharacters(Console& console, const std::uint8_t* characters, std::size_t count);

// putCharacters of the output buffer's characters; the buffer is then empty.
void putOutputBuffer(Console& console);

// Puts the cursor on a cell; ignored unless 1 <= column <= 80 and
// 1 <= row <= 25. Here, with the two below, since every write of the
// programs' screens goes through them.
inline void placeCursor(Console& console, int column, int row) {
    if (column < 1 || column > screenColumns || row < 1 || row > screenRows) return;
    console.cursorColumn = static_cast<std::uint8_t>(column);
    console.cursorRow = static_cast<std::uint8_t>(row);
}

// `attribute` with the foreground and blink of `colour` (colours of 16 and
// above blink); the background stays. Both take the low 8 bits of
// `colour`, as an 8-bit argument, before the arithmetic, so no value can
// reach the other bits of the attribute.
inline std::uint8_t attributeWithForeground(std::uint8_t attribute, int colour) {
    auto c = static_cast<std::uint8_t>(colour);
    int foreground = (c & 0xF0) ? (c % 16) + 128 : c;
    return static_cast<std::uint8_t>((attribute & 0x70) | foreground);
}
// `attribute` with the background `colour` mod 8; foreground and blink stay.
inline std::uint8_t attributeWithBackground(std::uint8_t attribute, int colour) {
    auto c = static_cast<std::uint8_t>(colour);
    return static_cast<std::uint8_t>((attribute & 0x8F) | ((c % 8) * 16));
}

// Every cell a space in 0x07, cursor to column 1, row 1.
void blankCells(Console& console);

// Copies a 4000-byte character/attribute image onto the cells, cell for cell.
void copyImage(Console& console, const std::uint8_t* image);
