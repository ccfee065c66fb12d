#include "panel_image.h"

#include <string_view>

namespace {

// Code page 437 glyphs of the panel.
constexpr std::uint8_t lightVertical = 0xB3;
constexpr std::uint8_t cornerDownLeft = 0xBF;
constexpr std::uint8_t cornerUpRight = 0xC0;
constexpr std::uint8_t lightHorizontal = 0xC4;
constexpr std::uint8_t cornerUpLeft = 0xD9;
constexpr std::uint8_t cornerDownRight = 0xDA;
constexpr std::uint8_t fullBlock = 0xDB;
constexpr std::uint8_t lowerHalf = 0xDC;
constexpr std::uint8_t leftHalf = 0xDD;
constexpr std::uint8_t rightHalf = 0xDE;
constexpr std::uint8_t upperHalf = 0xDF;

// Attributes: foreground in the low nibble, background in the next three bits.
constexpr std::uint8_t lightGreyOnBlack = 0x07;
constexpr std::uint8_t darkGreyOnBlack = 0x08;
constexpr std::uint8_t lightGreenOnBlack = 0x0A;
constexpr std::uint8_t whiteOnBlack = 0x0F;
constexpr std::uint8_t blueOnGrey = 0x71;
constexpr std::uint8_t darkGreyOnGrey = 0x78;  // top and left edges: sunken
constexpr std::uint8_t whiteOnGrey = 0x7F;     // bottom and right edges

// Cells firstColumn..lastColumn of rows firstRow..lastRow: one character
// repeated, or, when `text` is given, its characters one per column.
struct PanelSpan {
    int firstRow, lastRow;
    int firstColumn, lastColumn;
    std::uint8_t character;
    std::uint8_t attribute;
    std::string_view text = {};
};

constexpr std::string_view title = "DESCTIDY  V 1.0 - KORVALD SOFTWARE";
// Centred in the title box's inside, columns 11 to 74.
constexpr int titleColumn = 11 + (64 - static_cast<int>(title.size())) / 2;
constexpr std::string_view baseLabel = "PROCESSING FILE BASE :";
constexpr std::string_view extendedLabel = "PROCESSING EXTENDED FILE BASE :";
constexpr std::string_view descriptionsLabel = "DESCRIPTIONS :";

// Every cell not named here is a space, white on black (columns 1-7 and
// 78-80 of every row, rows 24 and 25).
constexpr PanelSpan panelSpans[] = {
    // Top shadow.
    {1, 1, 8, 8, lowerHalf, lightGreyOnBlack},
    {1, 1, 9, 76, lowerHalf, whiteOnBlack},
    {1, 1, 77, 77, lowerHalf, lightGreyOnBlack},
    // The outer wall, rows 2 to 22: white left, dark grey right.
    {2, 22, 8, 8, fullBlock, whiteOnBlack},
    {2, 22, 77, 77, fullBlock, darkGreyOnBlack},
    // Inner wall left and right of the boxes below the title.
    {5, 22, 9, 9, fullBlock, lightGreyOnBlack},
    {5, 22, 76, 76, fullBlock, lightGreyOnBlack},

    // Title box, rows 2 to 4, columns 9 to 76.
    {2, 2, 9, 9, cornerDownRight, darkGreyOnGrey},
    {2, 2, 10, 75, lightHorizontal, darkGreyOnGrey},
    {2, 2, 76, 76, cornerDownLeft, whiteOnGrey},
    {3, 3, 9, 9, lightVertical, darkGreyOnGrey},
    {3, 3, 10, 10, rightHalf, darkGreyOnGrey},
    {3, 3, titleColumn, titleColumn + static_cast<int>(title.size()) - 1, 0,
     lightGreenOnBlack, title},
    {3, 3, 75, 75, leftHalf, whiteOnGrey},
    {3, 3, 76, 76, lightVertical, whiteOnGrey},
    {4, 4, 9, 9, cornerUpRight, darkGreyOnGrey},
    {4, 4, 10, 75, lightHorizontal, whiteOnGrey},
    {4, 4, 76, 76, cornerUpLeft, whiteOnGrey},

    // The two stage boxes, rows 5 to 7 and 8 to 10, columns 10 to 75.
    {5, 5, 10, 10, cornerDownRight, darkGreyOnGrey},
    {5, 5, 11, 74, lightHorizontal, darkGreyOnGrey},
    {5, 5, 75, 75, cornerDownLeft, whiteOnGrey},
    {8, 8, 10, 10, cornerDownRight, darkGreyOnGrey},
    {8, 8, 11, 74, lightHorizontal, darkGreyOnGrey},
    {8, 8, 75, 75, cornerDownLeft, whiteOnGrey},
    {6, 6, 10, 10, lightVertical, darkGreyOnGrey},
    {9, 9, 10, 10, lightVertical, darkGreyOnGrey},
    // The marker slot (12-13) between a right and a left half block.
    {6, 6, 11, 11, rightHalf, darkGreyOnGrey},
    {9, 9, 11, 11, rightHalf, darkGreyOnGrey},
    {6, 6, 14, 14, leftHalf, whiteOnGrey},
    {9, 9, 14, 14, leftHalf, whiteOnGrey},
    {6, 6, 15, 15, ' ', whiteOnGrey},
    {9, 9, 15, 15, ' ', whiteOnGrey},
    {6, 6, 16, 37, 0, blueOnGrey, baseLabel},
    {9, 9, 16, 46, 0, blueOnGrey, extendedLabel},
    {6, 6, 38, 38, rightHalf, darkGreyOnGrey},
    {9, 9, 47, 47, rightHalf, darkGreyOnGrey},
    {6, 6, 74, 74, leftHalf, whiteOnGrey},
    {9, 9, 74, 74, leftHalf, whiteOnGrey},
    {6, 6, 75, 75, lightVertical, whiteOnGrey},
    {9, 9, 75, 75, lightVertical, whiteOnGrey},
    {7, 7, 10, 10, cornerUpRight, darkGreyOnGrey},
    {7, 7, 11, 74, lightHorizontal, whiteOnGrey},
    {7, 7, 75, 75, cornerUpLeft, whiteOnGrey},
    {10, 10, 10, 10, cornerUpRight, darkGreyOnGrey},
    {10, 10, 11, 74, lightHorizontal, whiteOnGrey},
    {10, 10, 75, 75, cornerUpLeft, whiteOnGrey},

    // The "DESCRIPTIONS :" box, rows 11 to 13, columns 10 to 27.
    {11, 11, 10, 10, cornerDownRight, darkGreyOnGrey},
    {11, 11, 11, 26, lightHorizontal, darkGreyOnGrey},
    {11, 11, 27, 27, cornerDownLeft, whiteOnGrey},
    {12, 12, 10, 10, lightVertical, darkGreyOnGrey},
    {12, 12, 11, 11, ' ', darkGreyOnGrey},
    {12, 12, 12, 25, 0, blueOnGrey, descriptionsLabel},
    {12, 12, 26, 26, ' ', blueOnGrey},
    {12, 12, 27, 27, lightVertical, whiteOnGrey},
    {13, 13, 10, 10, cornerUpRight, darkGreyOnGrey},
    {13, 13, 11, 26, lightHorizontal, whiteOnGrey},
    {13, 13, 27, 27, cornerUpLeft, whiteOnGrey},

    // The window's sides: rows 11 to 13 beside the label box, rows 14 to 21
    // across the whole width.
    {11, 13, 28, 28, rightHalf, darkGreyOnGrey},
    {14, 21, 10, 10, rightHalf, darkGreyOnGrey},
    {11, 21, 75, 75, leftHalf, whiteOnGrey},

    // Bottom wall and shadow.
    {22, 22, 9, 76, fullBlock, lightGreyOnBlack},
    {23, 23, 8, 8, upperHalf, lightGreyOnBlack},
    {23, 23, 9, 76, upperHalf, darkGreyOnBlack},
    {23, 23, 77, 77, upperHalf, lightGreyOnBlack},
};

constexpr std::array<std::uint8_t, screenImageSize> buildPanelImage() {
    std::array<std::uint8_t, screenImageSize> image{};
    for (std::size_t i = 0; i < image.size(); i += 2) {
        image[i] = ' ';
        image[i + 1] = whiteOnBlack;
    }
    for (const PanelSpan& span : panelSpans) {
        for (int row = span.firstRow; row <= span.lastRow; ++row) {
            for (int column = span.firstColumn; column <= span.lastColumn; ++column) {
                std::size_t offset = 2 * static_cast<std::size_t>(screenColumns * (row - 1) + column - 1);
                image[offset] = span.text.empty()
                                    ? span.character
                                    : static_cast<std::uint8_t>(span.text[column - span.firstColumn]);
                image[offset + 1] = span.attribute;
            }
        }
    }
    return image;
}

}  // namespace

// Built at compile time: no code runs for it when the program starts.
constinit const std::array<std::uint8_t, screenImageSize> PanelImage = buildPanelImage();
