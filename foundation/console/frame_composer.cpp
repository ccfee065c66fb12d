#include "frame_composer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int reverseVideo = 0x100;  // beside the attribute byte in `shown.attribute`
constexpr std::uint8_t noticeAttribute = 0x07;
constexpr std::string_view selectLineDrawing = "\033(0";
constexpr std::string_view selectAscii = "\033(B";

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

void appendParameters(const SgrParameters& parameters, FrameBytes& frame) { frame.append(parameters.view()); }

// The colours, blink and reverse video of `attribute` (bit 8 reverse),
// sending only the parts that differ from those last sent.
void composeAttribute(int attribute, ShownScreen& shown, FrameBytes& frame) {
    if (shown.attribute == attribute) return;
    int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
    bool blink = (attribute & 0x80) != 0, reverse = (attribute & reverseVideo) != 0;
    frame.append("\033[");
    if (shown.attribute < 0) {
        frame.append("0;");
        if (blink) frame.append("5;");
        if (reverse) frame.append("7;");
        appendParameters(foregroundParameters(foreground, shown.colourMode), frame);
        frame.appendByte(';');
        appendParameters(backgroundParameters(background, shown.colourMode), frame);
    } else {
        int oldForeground = shown.attribute & 0x0F, oldBackground = (shown.attribute >> 4) & 0x07;
        bool oldBlink = (shown.attribute & 0x80) != 0, oldReverse = (shown.attribute & reverseVideo) != 0;
        bool first = true;
        auto separate = [&first, &frame] {
            if (!first) frame.appendByte(';');
            first = false;
        };
        auto part = [&separate, &frame](int code) {
            separate();
            frame.appendNumber(code);
        };
        if (blink != oldBlink) part(blink ? 5 : 25);
        if (reverse != oldReverse) part(reverse ? 7 : 27);
        if (foreground != oldForeground) {
            // Palette colours 90-97 are bold on the Linux console.
            if (shown.colourMode == ColourMode::Palette && oldForeground >= 8 && foreground < 8) part(22);
            separate();
            appendParameters(foregroundParameters(foreground, shown.colourMode), frame);
        }
        if (background != oldBackground) {
            separate();
            appendParameters(backgroundParameters(background, shown.colourMode), frame);
        }
    }
    frame.appendByte('m');
    shown.attribute = attribute;
}

void selectCharacters(bool lineDrawing, ShownScreen& shown, FrameBytes& frame) {
    if (shown.lineDrawing == lineDrawing) return;
    frame.append(lineDrawing ? selectLineDrawing : selectAscii);
    shown.lineDrawing = lineDrawing;
}

void drawCell(int row, int column, const Cell& cell, ShownScreen& shown, FrameBytes& frame) {
    moveTo(row, column, shown, frame);
    const CharsetGlyph& glyph = charsetGlyph(shown.charset, cell.character, shown.controlBytes);
    composeAttribute(cell.attribute | (glyph.form == GlyphForm::Solid ? reverseVideo : 0), shown, frame);
    selectCharacters(glyph.form == GlyphForm::LineDrawing, shown, frame);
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
// Clears the whole window in black and leaves the cursor home, the
// character set ASCII and the colours unknown.
void clearWindow(ShownScreen& shown, FrameBytes& frame) {
    frame.append("\033[0;");
    appendParameters(backgroundParameters(0, shown.colourMode), frame);
    frame.append("m\033[?25h\033[H\033[2J");
    if (shown.charset == Charset::Latin1 || shown.charset == Charset::Ascii) frame.append(selectAscii);
    shown.lineDrawing = false;
    shown.attribute = -1;
    shown.cursorRow = shown.cursorColumn = 1;
}

// Only the notice, cut to the window's width, on a cleared window; drawn
// again only when the size changes (the caller then marks it not shown).
void composeNotice(ShownScreen& shown, FrameBytes& frame) {
    shown.cellsValid = false;  // when the window grows, the screen comes back whole
    if (shown.noticeShown) return;
    clearWindow(shown, frame);
    composeAttribute(noticeAttribute, shown, frame);
    char notice[160];
    int length = std::snprintf(notice, sizeof notice, "%.*s needs an %dx%d window (this one is %dx%d)",
                               static_cast<int>(shown.programName.size()), shown.programName.data(),
                               screenColumns, screenRows, shown.columns, shown.rows);
    length = std::min({length, static_cast<int>(sizeof notice) - 1, shown.columns - 1});
    if (length > 0) frame.append({notice, static_cast<std::size_t>(length)});
    shown.cursorRow = shown.cursorColumn = 0;
    shown.noticeShown = true;
}

void composeCells(const Console& console, ShownScreen& shown, FrameBytes& frame) {
    shown.noticeShown = false;
    bool whole = !shown.cellsValid;
    if (whole) clearWindow(shown, frame);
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
    selectCharacters(false, shown, frame);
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

bool windowTooSmall(const ShownScreen& shown) {
    return shown.columns < shown.requiredColumns || shown.rows < shown.requiredRows;
}

void composeColours(std::uint8_t attribute, ShownScreen& shown, FrameBytes& frame) {
    composeAttribute(attribute, shown, frame);
}

void composeFrame(const Console& console, ShownScreen& shown, FrameBytes& frame) {
    if (console.drawn && windowTooSmall(shown)) {
        composeNotice(shown, frame);
    } else if (console.drawn) {
        composeCells(console, shown, frame);
    }
    for (; shown.bellsRung != console.bellCount; ++shown.bellsRung) {
        if (console.bellCount - shown.bellsRung <= bellsPerFrame) frame.appendByte('\a');
    }
}
