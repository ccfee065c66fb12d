#include "frame_composer.h"

#include <cstring>

#include "cp437.h"

namespace {

// PC colour number -> SGR code. The PC counts blue as bit 0, ANSI red:
// bits 0 and 2 swap. Backgrounds only have the eight dark colours.
constexpr std::uint8_t foregroundSgr[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                            90, 94, 92, 96, 91, 95, 93, 97};
constexpr std::uint8_t backgroundSgr[8] = {40, 44, 42, 46, 41, 45, 43, 47};

constexpr std::string_view clearSequence = "\033[0m\033[?25h\033[H\033[2J";

// Bells beyond these in one frame would only ring on and on.
constexpr std::uint32_t bellsPerFrame = 8;

void moveTo(int row, int column, ShownScreen& shown, FrameBytes& frame) {
    if (shown.cursorRow == row && shown.cursorColumn == column) return;
    frame.append("\033[");
    frame.appendNumber(row);
    frame.appendByte(';');
    frame.appendNumber(column);
    frame.appendByte('H');
    shown.cursorRow = row;
    shown.cursorColumn = column;
}

void drawCell(int row, int column, const Cell& cell, ShownScreen& shown, FrameBytes& frame) {
    moveTo(row, column, shown, frame);
    composeColours(cell.attribute, shown, frame);
    const Utf8Glyph& glyph = cp437Utf8(cell.character);
    frame.append({glyph.bytes, glyph.length});
    // In the terminal's last column the cursor waits to wrap: do not rely on
    // where it is.
    if (column == shown.columns) {
        shown.cursorRow = shown.cursorColumn = 0;
    } else {
        ++shown.cursorColumn;
    }
}

// The part of the model that fits, cell by cell where it differs from what
// the terminal shows; then the cursor.
void composeCells(const Console& console, ShownScreen& shown, FrameBytes& frame) {
    bool whole = !shown.cellsValid;
    if (whole) {
        frame.append(clearSequence);
        shown.attribute = -1;
        shown.cursorRow = shown.cursorColumn = 1;
    }
    int visibleRows = shown.rows < screenRows ? shown.rows : screenRows;
    int visibleColumns = shown.columns < screenColumns ? shown.columns : screenColumns;
    for (int row = 0; row < visibleRows; ++row) {
        const Cell* cells = console.cells[row];
        Cell* shownCells = shown.cells[row];
        if (!whole && std::memcmp(cells, shownCells, sizeof(Cell) * visibleColumns) == 0) continue;
        for (int column = 0; column < visibleColumns; ++column) {
            if (whole || !(cells[column] == shownCells[column])) {
                drawCell(row + 1, column + 1, cells[column], shown, frame);
                shownCells[column] = cells[column];
            }
        }
    }
    int cursorRow = console.cursorRow <= visibleRows ? console.cursorRow : visibleRows;
    int cursorColumn = console.cursorColumn <= visibleColumns ? console.cursorColumn : visibleColumns;
    moveTo(cursorRow, cursorColumn, shown, frame);
    shown.cellsValid = true;
}

}  // namespace

void FrameBytes::append(std::string_view text) {
    std::memcpy(bytes + length, text.data(), text.size());
    length += text.size();
}

void FrameBytes::appendNumber(int number) {
    char digits[8];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) appendByte(digits[--count]);
}

void composeColours(std::uint8_t attribute, ShownScreen& shown, FrameBytes& frame) {
    if (shown.attribute == attribute) return;
    int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
    bool blink = (attribute & 0x80) != 0;
    frame.append("\033[");
    if (shown.attribute < 0) {
        frame.append("0;");
        if (blink) frame.append("5;");
        frame.appendNumber(foregroundSgr[foreground]);
        frame.appendByte(';');
        frame.appendNumber(backgroundSgr[background]);
    } else {
        int oldForeground = shown.attribute & 0x0F, oldBackground = (shown.attribute >> 4) & 0x07;
        bool oldBlink = (shown.attribute & 0x80) != 0;
        bool first = true;
        auto part = [&first, &frame](int code) {
            if (!first) frame.appendByte(';');
            frame.appendNumber(code);
            first = false;
        };
        if (blink != oldBlink) part(blink ? 5 : 25);
        if (foreground != oldForeground) {
            if (oldForeground >= 8 && foreground < 8) part(22);
            part(foregroundSgr[foreground]);
        }
        if (background != oldBackground) part(backgroundSgr[background]);
    }
    frame.appendByte('m');
    shown.attribute = attribute;
}

void composeFrame(const Console& console, ShownScreen& shown, FrameBytes& frame) {
    if (console.drawn) composeCells(console, shown, frame);
    for (; shown.bellsRung != console.bellCount; ++shown.bellsRung) {
        if (console.bellCount - shown.bellsRung <= bellsPerFrame) frame.appendByte('\a');
    }
}
