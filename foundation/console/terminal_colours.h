// The PC's sixteen text colours as a terminal shows them: the one table of
// PC colours to terminal colours. A terminal that says it takes direct
// colour (COLORTERM=truecolor or 24bit) gets the VGA's exact RGB values, so
// brown is brown and light blue is readable whatever its palette; any
// other gets the sixteen palette colours of ECMA-48 and aixterm.
#pragma once

#include <cstdint>
#include <string_view>

enum class ColourMode : std::uint8_t { Palette, Direct };

// The mode for the value of COLORTERM (null when unset).
ColourMode colourModeFor(const char* colorterm);

struct PcColour {
    std::uint8_t foregroundSgr;  // 30-37, 90-97
    std::uint8_t backgroundSgr;  // 40-47 (the dark eight only)
    std::uint8_t red, green, blue;
};

// Colour 0 to 15 (the low four bits of `colour`).
const PcColour& pcColour(int colour);

// The SGR parameters that select a colour: "93" or "38;2;255;255;85" for a
// foreground, "44" or "48;2;0;0;170" for a background (colours 0 to 7).
struct SgrParameters {
    char text[20];
    std::uint8_t length;
    std::string_view view() const { return {text, length}; }
};
SgrParameters foregroundParameters(int colour, ColourMode mode);
SgrParameters backgroundParameters(int colour, ColourMode mode);
