#include "progress_screen.h"

#include "console.h"
#include "io_result.h"
#include "panel_image.h"

namespace {

constexpr int lightBlue = 9;
constexpr int lightRed = 12;
constexpr int blinkingLightRed = 140;  // 12 with the blink bit
constexpr int black = 0;

constexpr std::string_view markerBlocks = "\xDB\xDB";
constexpr int markerColumn = 12;
constexpr int baseStageRow = 6;
constexpr int extendedStageRow = 9;

constexpr int nameColumn = 44;
constexpr std::string_view nameFieldBlank = "                   ";  // 19
constexpr int extendedLabelColumn = 50;

constexpr int windowColumn = 13;
constexpr int windowTopRow = 15;
constexpr int windowRows = 6;
// Clears columns 13-68 only: the last four characters of a 57- to
// 60-character text stay until a text as long is written in that row.
constexpr std::string_view windowRowBlank =
    "                                                        ";  // 56

constexpr int bannerColumn = 10;
constexpr int bannerRow = 10;

// One write statement: the text, then the flush that shows it and acts on a
// pending interrupt key.
void showText(std::string_view text) {
    writeText(text);
    flushOutput();
    checkIo(CheckSite::ScreenText);
}

void showTextWithLineEnd(std::string_view text) {
    writeText(text);
    endLine();
    checkIo(CheckSite::ScreenTextWithLineEnd);
}

void showAt(int column, int row, std::string_view text) {
    moveCursor(column, row);
    showText(text);
}

}  // namespace

void ProgressScreen::runStarted() {
    blankScreen();
    // The cursor stays at column 1, row 1.
    paintImage(PanelImage.data());
}

void ProgressScreen::baseStageStarted() {
    setForeground(blinkingLightRed);
    setBackground(black);
    showAt(markerColumn, baseStageRow, markerBlocks);
}

void ProgressScreen::baseStarted(std::string_view name) {
    setForeground(lightBlue);
    // Blanked first, so nothing of a longer name before stays.
    showAt(nameColumn, baseStageRow, nameFieldBlank);
    showAt(nameColumn, baseStageRow, name);
    windowRow = 0;
}

void ProgressScreen::descriptionShown(std::string_view text) {
    setForeground(lightBlue);
    showAt(windowColumn, windowTopRow + windowRow, windowRowBlank);
    showAt(windowColumn, windowTopRow + windowRow, text);
    windowRow = static_cast<std::int16_t>((windowRow + 1) % windowRows);
}

void ProgressScreen::extendedStageStarted() {
    // In whatever textAttribute holds: black background either way.
    showAt(markerColumn, baseStageRow, "  ");
    setForeground(blinkingLightRed);
    setBackground(black);
    showAt(markerColumn, extendedStageRow, markerBlocks);
    setForeground(lightBlue);
    showAt(extendedLabelColumn, extendedStageRow, "EXTENDED.DAT");
}

void ProgressScreen::extendedFileOpened() {
    for (int row = 0; row < windowRows; ++row) {
        showAt(windowColumn, windowTopRow + row, windowRowBlank);
    }
}

void ProgressScreen::extendedLineShown(int lineNumber, std::string_view text) {
    setForeground(lightBlue);
    showAt(windowColumn, windowTopRow + lineNumber, windowRowBlank);
    moveCursor(windowColumn, windowTopRow + lineNumber);
    showTextWithLineEnd(text);
}

void ProgressScreen::runFinished() {
    blankScreen();
    moveCursor(bannerColumn, bannerRow);
    setForeground(lightRed);
    showTextWithLineEnd("DESCTIDY V1.0 - KORVALD SOFTWARE");
}
