// Streams of console operations, as the programs make them, on the process's
// console (without a terminal) and on a plain model written out here: after
// every operation both must agree cell for cell, with the cursor always on
// the screen, the 128-character output buffer put on the screen when it
// fills, and nothing else changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"

namespace {

// Aborts instead of using assert, so the checks still hold when NDEBUG is defined and the fuzzing
// engine sees a failure as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

// The expected console. Cells are indexed from 0, the cursor counts from 1, and `pending` holds
// output not yet drawn. Its characters take the cursor and attribute in force when they are
// flushed, so a colour change or move made in between affects them.
struct PlainConsole {
    Cell cells[25][80];
    int column = 1, row = 1;
    std::uint8_t attribute = 0x07;
    std::string pending;
    std::uint32_t bells = 0;

    void scroll() {
        // The 3,840 bytes of rows 2 to 25 move up one row; the ranges overlap, hence memmove.
        std::memmove(cells[0], cells[1], sizeof cells - sizeof cells[0]);
        for (Cell& cell : cells[24]) cell = Cell{' ', attribute};
    }
    void lineFeed() {
        if (row == 25) scroll();
        else ++row;
    }
    // BEL, backspace, LF and CR draw nothing: backspace stops at column 1 without erasing, and LF
    // keeps the column.
    void put(std::uint8_t c) {
        if (c == 7) ++bells;
        else if (c == 8) column = column > 1 ? column - 1 : 1;
        else if (c == 10) lineFeed();
        else if (c == 13) column = 1;
        else {
            cells[row - 1][column - 1] = Cell{c, attribute};
            // The wrap happens at once, so column 81 never exists; a character at column 80 of row
            // 25 scrolls the screen immediately.
            if (column == 80) {
                column = 1;
                lineFeed();
            } else {
                ++column;
            }
        }
    }
    void flush() {
        for (char c : pending) put(static_cast<std::uint8_t>(c));
        pending.clear();
    }
    void append(std::uint8_t c) {
        pending += static_cast<char>(c);
        // Between operations fewer than 128 characters are therefore pending.
        if (pending.size() == 128) flush();
    }
};

void requireSame(const PlainConsole& plain) {
    const Console& console = consoleScreen();
    require(console.cursorColumn >= 1 && console.cursorColumn <= 80);
    require(console.cursorRow >= 1 && console.cursorRow <= 25);
    require(console.cursorColumn == plain.column && console.cursorRow == plain.row);
    require(console.textAttribute == plain.attribute);
    require(console.outputLength == plain.pending.size());
    require(std::memcmp(console.outputBuffer, plain.pending.data(), plain.pending.size()) == 0);
    require(console.bellCount == plain.bells);
    // Two bytes leave no room for padding, so memcmp compares only characters and attributes.
    static_assert(sizeof(Cell) == 2, "cells are two bytes");
    require(std::memcmp(console.cells, plain.cells, sizeof plain.cells) == 0);
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool empty() const { return at >= size; }
    // Past the end it gives 0, so an operation cut short still completes with zero arguments.
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Start from the console as the previous input left it, buffer empty.
    flushOutput();
    const Console& start = consoleScreen();
    PlainConsole plain;
    // The console outlives each input, so the model copies its state, the running bell count
    // included.
    std::memcpy(plain.cells, start.cells, sizeof plain.cells);
    plain.column = start.cursorColumn;
    plain.row = start.cursorRow;
    plain.attribute = start.textAttribute;
    plain.bells = start.bellCount;

    Input input{data, size};
    while (!input.empty()) {
        switch (input.byte() % 10) {
        case 0: {
            std::string text;
            // Up to 199 characters: with 127 already pending that makes 326, two flushes and 70
            // left over.
            for (int n = input.byte() % 200; n > 0; --n) text += static_cast<char>(input.byte());
            writeText(text);
            for (char c : text) plain.append(static_cast<std::uint8_t>(c));
            break;
        }
        case 1: {
            std::uint8_t c = input.byte();
            writeChar(c);
            plain.append(c);
            break;
        }
        case 2: {
            std::uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = bits << 8 | input.byte();
            auto number = static_cast<std::int32_t>(bits);
            writeNumber(number);
            for (char c : std::to_string(static_cast<long long>(number))) plain.append(static_cast<std::uint8_t>(c));
            break;
        }
        case 3:
            flushOutput();
            plain.flush();
            break;
        case 4:
            endLine();
            // CR and LF pass through the buffer too: with 127 pending, CR fills it and LF goes out
            // in the final flush.
            plain.append(13);
            plain.append(10);
            plain.flush();
            break;
        case 5: {
            // Column and row from -40 to 215: off the screen on every side.
            int column = input.byte() - 40, row = input.byte() - 40;
            moveCursor(column, row);
            // A move with either coordinate off the screen is ignored whole, not clamped.
            if (column >= 1 && column <= 80 && row >= 1 && row <= 25) {
                plain.column = column;
                plain.row = row;
            }
            break;
        }
        case 6: {
            std::uint8_t colour = input.byte();
            setForeground(colour);
            // Colours from 16 set the blink bit: 20 becomes 4 + 128 = 0x84. Lower ones clear it,
            // since the mask keeps only the background.
            int foreground = colour >= 16 ? colour % 16 + 128 : colour;
            plain.attribute = static_cast<std::uint8_t>((plain.attribute & 0x70) | foreground);
            break;
        }
        case 7: {
            std::uint8_t colour = input.byte();
            setBackground(colour);
            // Blink and foreground stay; colour 9 wraps to background 1, 0x10.
            plain.attribute = static_cast<std::uint8_t>((plain.attribute & 0x8F) | (colour % 8) * 16);
            break;
        }
        case 8:
            blankScreen();
            // Blanking uses 0x07 whatever the current attribute, which stays as it was, as does
            // the pending text.
            for (auto& cells : plain.cells) {
                for (Cell& cell : cells) cell = Cell{' ', 0x07};
            }
            plain.column = plain.row = 1;
            break;
        case 9: {
            std::uint8_t image[4000];
            std::uint32_t seed = input.byte();
            for (std::uint8_t& b : image) {
                seed = seed * 1664525u + 1013904223u;
                b = static_cast<std::uint8_t>(seed >> 24);
            }
            paintImage(image);
            // Codes such as 7 or 13 are stored as glyphs here, and the cursor stays. Cell 81 takes
            // bytes 162 and 163 and lands in row 2, column 2.
            for (int i = 0; i < 2000; ++i) plain.cells[i / 80][i % 80] = Cell{image[2 * i], image[2 * i + 1]};
            break;
        }
        }
        requireSame(plain);
    }
    return 0;
}
