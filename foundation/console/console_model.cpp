#include "console_model.h"

#include <algorithm>
#include <cstring>

#include "byte_chunks.h"

namespace {

void scrollUp(Console& console) {
    std::memmove(&console.cells[0][0], &console.cells[1][0],
                 sizeof(Cell) * screenColumns * (screenRows - 1));
    for (Cell& cell : console.cells[screenRows - 1]) {
        cell = Cell{' ', console.textAttribute};
    }
}

void lineFeed(Console& console) {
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
        if (console.cursorColumn == screenColumns) {
            console.cursorColumn = 1;
            lineFeed(console);
        } else {
            ++console.cursorColumn;
        }
    }
}

namespace {

// BEL, BS, LF and CR move the cursor or ring instead of being shown.
constexpr std::uint32_t controlMask = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);
constexpr bool isControl(std::uint8_t c) { return c < 14 && ((controlMask >> c) & 1u) != 0; }

// How many of the first `limit` characters are shown ones: eight at a time
// while none of the eight is below 14, where the four controls lie.
std::size_t shownRun(const std::uint8_t* characters, std::size_t limit) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    std::size_t run = 0;
    for (; run + 8 <= limit; run += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, characters + run, sizeof eight);
        if (((eight - ones * 14) & ~eight & highs) != 0) break;
    }
    while (run < limit && !isControl(characters[run])) ++run;
    return run;
}

}  // namespace

// desctidy puts some 90 characters on the screen per record: done one by
// one they cost more than the record's file operations.
void putCharacters(Console& console, const std::uint8_t* characters, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        // Up to column 79: a character in column 80 wraps, so it goes alone.
        std::size_t column = console.cursorColumn;
        std::size_t run = shownRun(characters + i, std::min<std::size_t>(count - i, screenColumns - column));
        Cell* cells = &console.cells[console.cursorRow - 1][column - 1];
        const std::uint8_t attribute = console.textAttribute;
        for (std::size_t k = 0; k < run; ++k) cells[k] = Cell{characters[i + k], attribute};
        console.cursorColumn = static_cast<std::uint8_t>(column + run);
        i += run;
        if (i < count) putCharacter(console, characters[i++]);
    }
}

// The common case in chunks of 16 (byte_chunks.h): a text with no control
// that stays within the cursor's row, as the programs' screens write them.
// Its characters are tested and put with the same steps for every text
// from the same column, the cells past the text written back as they were;
// any other text goes through putCharacters. The chunks read no further
// than the buffer's 128 bytes, and write no further than 16 cells into the
// next row, so not from the last row.
void putOutputBuffer(Console& console) {
    static_assert(sizeof console.outputBuffer >= screenColumns + byteChunkSize && sizeof console.outputBuffer <= 256);
    const std::size_t length = console.outputLength;
    const std::size_t column = console.cursorColumn;
    // Up to column 79: a character in column 80 wraps.
    const std::size_t room = screenColumns - column;
    const std::uint8_t* characters = console.outputBuffer;
    console.outputLength = 0;
    if (length > room || console.cursorRow == screenRows) {
        putCharacters(console, characters, length);
        return;
    }
    const std::size_t end = room + byteChunkSize;
    const std::uint8_t* inText = firstBytesMask(length);
    // First the bytes below 14, where the four controls lie; the controls
    // themselves only where there are any.
    ByteChunk low = {};
    for (std::size_t at = 0; at + byteChunkSize <= end; at += byteChunkSize) {
        low |= reinterpret_cast<ByteChunk>(loadChunk(characters + at) < 14) & loadChunk(inText + at);
    }
    if (anyByteSet(low) && std::any_of(characters, characters + length, isControl)) {
        putCharacters(console, characters, length);
        return;
    }
    auto* cells = reinterpret_cast<std::uint8_t*>(&console.cells[console.cursorRow - 1][column - 1]);
    const ByteChunk attribute = ByteChunk{} + console.textAttribute;
    for (std::size_t at = 0; at + byteChunkSize <= end; at += byteChunkSize) {
        ByteChunk c = loadChunk(characters + at), keep = loadChunk(inText + at);
        ByteChunk firstCells =
            __builtin_shufflevector(c, attribute, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        ByteChunk lastCells =
            __builtin_shufflevector(c, attribute, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        ByteChunk keepFirst = __builtin_shufflevector(keep, keep, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
        ByteChunk keepLast =
            __builtin_shufflevector(keep, keep, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
        std::uint8_t* into = cells + 2 * at;
        storeChunk(into, (firstCells & keepFirst) | (loadChunk(into) & ~keepFirst));
        storeChunk(into + byteChunkSize, (lastCells & keepLast) | (loadChunk(into + byteChunkSize) & ~keepLast));
    }
    console.cursorColumn = static_cast<std::uint8_t>(column + length);
}

void placeCursor(Console& console, int column, int row) {
    if (column < 1 || column > screenColumns || row < 1 || row > screenRows) return;
    console.cursorColumn = static_cast<std::uint8_t>(column);
    console.cursorRow = static_cast<std::uint8_t>(row);
}

// The colour is an 8-bit argument: taken as one before the arithmetic, so no
// value can reach the other bits of the attribute.
std::uint8_t attributeWithForeground(std::uint8_t attribute, int colour) {
    auto c = static_cast<std::uint8_t>(colour);
    int foreground = (c & 0xF0) ? (c % 16) + 128 : c;
    return static_cast<std::uint8_t>((attribute & 0x70) | foreground);
}

std::uint8_t attributeWithBackground(std::uint8_t attribute, int colour) {
    auto c = static_cast<std::uint8_t>(colour);
    return static_cast<std::uint8_t>((attribute & 0x8F) | ((c % 8) * 16));
}

void blankCells(Console& console) {
    for (auto& row : console.cells) {
        for (Cell& cell : row) cell = Cell{' ', 0x07};
    }
    console.cursorColumn = 1;
    console.cursorRow = 1;
    console.drawn = true;
}

void copyImage(Console& console, const std::uint8_t* image) {
    for (int row = 0; row < screenRows; ++row) {
        for (int column = 0; column < screenColumns; ++column) {
            const std::uint8_t* pair = image + 2 * (row * screenColumns + column);
            console.cells[row][column] = Cell{pair[0], pair[1]};
        }
    }
    console.drawn = true;
}
