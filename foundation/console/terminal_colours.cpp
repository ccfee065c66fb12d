#include "terminal_colours.h"

#include <cstring>

namespace {

// PC colour number -> SGR code and VGA RGB. The PC counts blue as bit 0,
// ANSI red: bits 0 and 2 swap. Brown is the VGA's dark yellow with half the
// green; bright colours add 0x55 to each part.
constexpr PcColour pcColours[16] = {
    {30, 40, 0x00, 0x00, 0x00},  // black
    {34, 44, 0x00, 0x00, 0xAA},  // blue
    {32, 42, 0x00, 0xAA, 0x00},  // green
    {36, 46, 0x00, 0xAA, 0xAA},  // cyan
    {31, 41, 0xAA, 0x00, 0x00},  // red
    {35, 45, 0xAA, 0x00, 0xAA},  // magenta
    {33, 43, 0xAA, 0x55, 0x00},  // brown
    {37, 47, 0xAA, 0xAA, 0xAA},  // light grey
    {90, 40, 0x55, 0x55, 0x55},  // dark grey
    {94, 44, 0x55, 0x55, 0xFF},  // light blue
    {92, 42, 0x55, 0xFF, 0x55},  // light green
    {96, 46, 0x55, 0xFF, 0xFF},  // light cyan
    {91, 41, 0xFF, 0x55, 0x55},  // light red
    {95, 45, 0xFF, 0x55, 0xFF},  // light magenta
    {93, 43, 0xFF, 0xFF, 0x55},  // yellow
    {97, 47, 0xFF, 0xFF, 0xFF},  // white
};

void appendNumber(SgrParameters& out, int number) {
    char digits[4];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) out.text[out.length++] = digits[--count];
}

SgrParameters parameters(int sgr, int directLead, const PcColour& colour, ColourMode mode) {
    SgrParameters out{};
    if (mode == ColourMode::Palette) {
        appendNumber(out, sgr);
        return out;
    }
    appendNumber(out, directLead);
    for (int part : {2, static_cast<int>(colour.red), static_cast<int>(colour.green), static_cast<int>(colour.blue)}) {
        out.text[out.length++] = ';';
        appendNumber(out, part);
    }
    return out;
}

}  // namespace

ColourMode colourModeFor(const char* colorterm) {
    if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourMode::Direct;
    }
    return ColourMode::Palette;
}

const PcColour& pcColour(int colour) { return pcColours[colour & 0x0F]; }

SgrParameters foregroundParameters(int colour, ColourMode mode) {
    const PcColour& pc = pcColour(colour);
    return parameters(pc.foregroundSgr, 38, pc, mode);
}

SgrParameters backgroundParameters(int colour, ColourMode mode) {
    const PcColour& pc = pcColour(colour & 0x07);
    return parameters(pc.backgroundSgr, 48, pc, mode);
}
