#include "console_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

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

namespace {

// The common case in chunks of 16 (byte_chunks.h): a text with no control
// that stays within the cursor's row, as the programs' screens write them,
// also when a CR LF follows it (a line written with its end). Its
// characters are tested and put with the same steps for every text from
// the same column, `Chunks` chunks (enough for the row's room): each chunk
// starts at 16 times its number or, past the text's last 16 characters, at
// those (so no chunk holds a character past the text, and a chunk put again
// puts the same cells); a text shorter than 16 is put as the buffer's first
// 16 characters and the 16 cells past the text are written back as they
// were. The chunks read no further than the buffer's 128 bytes, and write
// no further than 16 cells into the next row, so not from the last row.
// `shown` characters of the `length` in the buffer are the text, the
// others its CR LF; a text with a control goes through putCharacters.
template <std::size_t Chunks>
void putShownText(Console& console, std::size_t shown, std::size_t length) {
    const std::uint8_t* characters = console.outputBuffer;
    const std::size_t lastChunk = std::max(shown, byteChunkSize) - byteChunkSize;
    std::size_t at[Chunks + 1];
    ByteChunk chunk[Chunks + 1];
    // First the bytes below 14, where the four controls lie, from the
    // smallest byte at each place of the chunks; the controls themselves
    // only where there are any.
    ByteChunk smallest = ~ByteChunk{};
    for (std::size_t i = 0; i < Chunks; ++i) {
        at[i] = std::min(i * byteChunkSize, lastChunk);
        chunk[i] = loadChunk(characters + at[i]);
        smallest = smallerBytes(smallest, chunk[i]);
    }
    // Past the text only in a text shorter than 16, whose chunks all start
    // at its first character.
    ByteChunk low = reinterpret_cast<ByteChunk>(smallest < 14) & loadChunk(firstBytesMask(shown));
    if (anyByteSet(low) && std::any_of(characters, characters + shown, isControl)) {
        putCharacters(console, characters, length);
        return;
    }
    auto* cells = reinterpret_cast<std::uint8_t*>(&console.cells[console.cursorRow - 1][console.cursorColumn - 1]);
    std::uint8_t* past = cells + 2 * shown;
    const ByteChunk pastFirst = loadChunk(past), pastLast = loadChunk(past + byteChunkSize);
    const ByteChunk attribute = ByteChunk{} + console.textAttribute;
    for (std::size_t i = 0; i < Chunks; ++i) {
        std::uint8_t* into = cells + 2 * at[i];
        storeChunk(into, __builtin_shufflevector(chunk[i], attribute, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6,
                                                 22, 7, 23));
        storeChunk(into + byteChunkSize, __builtin_shufflevector(chunk[i], attribute, 8, 24, 9, 25, 10, 26, 11, 27,
                                                                 12, 28, 13, 29, 14, 30, 15, 31));
    }
    storeChunk(past, pastFirst);
    storeChunk(past + byteChunkSize, pastLast);
    // A CR to column 1, its LF to the next row (never from the last row).
    const bool lineEnd = shown != length;
    console.cursorColumn = static_cast<std::uint8_t>(lineEnd ? 1 : console.cursorColumn + shown);
    console.cursorRow = static_cast<std::uint8_t>(console.cursorRow + (lineEnd ? 1 : 0));
}

// putShownText for each number of chunks a row's room can need.
template <std::size_t... Chunks>
constexpr auto shownTextPutters(std::index_sequence<Chunks...>) {
    return std::array<void (*)(Console&, std::size_t, std::size_t), sizeof...(Chunks)>{&putShownText<Chunks>...};
}
constexpr auto putShownTextIn =
    shownTextPutters(std::make_index_sequence<(screenColumns - 1 + byteChunkSize - 1) / byteChunkSize + 1>());

}  // namespace

// The buffer's text through putShownText where it can go, any other text
// through putCharacters; either empties the buffer.
void putOutputBuffer(Console& console) {
    static_assert(sizeof console.outputBuffer >= byteChunkSize && sizeof console.outputBuffer <= 256);
    const std::size_t length = console.outputLength;
    // Up to column 79: a character in column 80 wraps.
    const std::size_t room = screenColumns - console.cursorColumn;
    const std::uint8_t* characters = console.outputBuffer;
    console.outputLength = 0;
    const bool lineEnd = length >= 2 && characters[length - 2] == 13 && characters[length - 1] == 10;
    const std::size_t shown = lineEnd ? length - 2 : length;
    if (shown > room || console.cursorRow == screenRows) {
        putCharacters(console, characters, length);
    } else {
        putShownTextIn[(room + byteChunkSize - 1) / byteChunkSize](console, shown, length);
    }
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
