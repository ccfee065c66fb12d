// Characters put on the screen as runs land exactly as when put one by one:
// controls, the wrap at column 80 and the scroll at row 25 included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console_model.h"

namespace {

// A small deterministic generator, so a failure can be repeated.
struct Random {
    std::uint32_t state;
    std::uint32_t below(std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

// Texts rich in what matters: the four controls, the other low codes
// (shown as glyphs), letters and high codes, in runs of every length.
std::vector<std::uint8_t> randomText(Random& random) {
    static constexpr std::uint8_t special[] = {7, 8, 10, 13, 0, 9, 12, 14, 26, 27, 127, 128, 255};
    std::vector<std::uint8_t> text(random.below(400));
    for (std::uint8_t& c : text) {
        c = random.below(4) == 0 ? special[random.below(sizeof special)]
                                 : static_cast<std::uint8_t>(32 + random.below(224));
    }
    return text;
}

bool sameConsole(const Console& a, const Console& b) {
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.cursorColumn == b.cursorColumn &&
           a.cursorRow == b.cursorRow && a.bellCount == b.bellCount;
}

TEST(PutCharacters, SameScreenAsOneByOne) {
    Random random{2024};
    for (int round = 0; round < 3000; ++round) {
        Console start;
        for (auto& row : start.cells) {
            for (Cell& cell : row) cell = Cell{static_cast<std::uint8_t>(random.below(256)), 0x1E};
        }
        // Often near the right edge and the bottom row.
        start.cursorColumn = static_cast<std::uint8_t>(random.below(2) ? 70 + random.below(11) : 1 + random.below(80));
        start.cursorRow = static_cast<std::uint8_t>(random.below(2) ? 25 : 1 + random.below(25));
        start.textAttribute = static_cast<std::uint8_t>(random.below(256));
        std::vector<std::uint8_t> text = randomText(random);

        Console oneByOne = start, asRuns = start;
        for (std::uint8_t c : text) putCharacter(oneByOne, c);
        putCharacters(asRuns, text.data(), text.size());
        ASSERT_TRUE(sameConsole(oneByOne, asRuns)) << "round " << round;
    }
}

}  // namespace
