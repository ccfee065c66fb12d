/*
 * Keeps a text screen in memory as a grid of character and attribute cells, with a cursor counted
 * from 1 and an attribute for new text. Characters go in at the cursor and move it, scrolling at
 * the bottom; a colour change touches no cell already written.
 */
#include "console_model.h"

#include <cstring>

namespace {

void scrollUp(Console& console) {
    // The two ranges overlap, so memcpy would not do.
    std::memmove(&console.cells[0][0], &console.cells[1][0],
                 sizeof(Cell) * screenColumns * (screenRows - 1));
    for (Cell& cell : console.cells[screenRows - 1]) {
        cell = Cell{' ', console.textAttribute};
    }
}

void lineFeed(Console& console) {
    // On the bottom row the text moves up instead of the cursor; the column stays in both cases.
    if (console.cursorRow == screenRows) {
        scrollUp(console);
    } else {
        ++console.cursorRow;
    }
}

}  // namespace

void putCharacter(Console& console, std::uint8_t character) {
    switch (character) {
    case 7:
        ++console.bellCount;
        return;
    case 8:
        if (console.cursorColumn > 1) --console.cursorColumn;
        return;
    case 10:
        lineFeed(console);
        return;
    case 13:
        console.cursorColumn = 1;
        return;
    default:
        console.cells[console.cursorRow - 1][console.cursorColumn - 1] =
            Cell{character, console.textAttribute};
        // The wrap comes at once, so a character in the bottom right cell scrolls the screen.
        if (console.cursorColumn == screenColumns) {
            console.cursorColumn = 1;
            lineFeed(console);
        } else {
            ++console.cursorColumn;
        }
    }
}

void moveCursor(Console& console, int column, int row) {
    if (column < 1 || column > screenColumns || row < 1 || row > screenRows) return;
    console.cursorColumn = static_cast<std::uint8_t>(column);
    console.cursorRow = static_cast<std::uint8_t>(row);
}

// The colour is an 8-bit argument: taken as one before the arithmetic, so no
// value can reach the other bits of the attribute.
void setForeground(Console& console, int colour) {
    auto c = static_cast<std::uint8_t>(colour);
    // Colours from 16 up set bit 7: 20 gives 4 + 128 = 0x84. The mask 0x70 below drops the old bit
    // 7, so a colour under 16 clears it.
    int foreground = (c & 0xF0) ? (c % 16) + 128 : c;
    console.textAttribute = static_cast<std::uint8_t>((console.textAttribute & 0x70) | foreground);
}

void setBackground(Console& console, int colour) {
    auto c = static_cast<std::uint8_t>(colour);
    // Keeps the foreground and bit 7; colour 9 wraps to 1, giving 0x10.
    console.textAttribute = static_cast<std::uint8_t>((console.textAttribute & 0x8F) | ((c % 8) * 16));
}

void blankScreen(Console& console) {
    for (auto& row : console.cells) {
        for (Cell& cell : row) cell = Cell{' ', 0x07};
    }
    console.cursorColumn = 1;
    console.cursorRow = 1;
    console.drawn = true;
}

void paintImage(Console& console, const std::uint8_t* image) {
    for (int row = 0; row < screenRows; ++row) {
        for (int column = 0; column < screenColumns; ++column) {
            // The image holds two bytes a cell, character then attribute, row by row.
            const std::uint8_t* pair = image + 2 * (row * screenColumns + column);
            console.cells[row][column] = Cell{pair[0], pair[1]};
        }
    }
    console.drawn = true;
}
