// Characters put on the screen as runs land exactly as when put one by one:
// controls, the wrap at column 80 and the scroll at row 25 included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console_model.h"
#include "test_random.h"

namespace {


// Texts rich in what matters: the four controls, the other low codes
// (shown as glyphs), letters and high codes, in runs of every length.
std::vector<std::uint8_t> randomText(TestRandom& random) {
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
    TestRandom random{2024};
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

// The output buffer put on the screen (putOutputBuffer) lands as its
// characters put one by one, with whatever the buffer holds past them
// (controls included) left out, and the buffer is empty after.
void expectBufferLandsAsOneByOne(Console start, const std::vector<std::uint8_t>& text,
                                 std::uint8_t stale, const char* what) {
    ASSERT_LE(text.size(), sizeof start.outputBuffer);
    std::memset(start.outputBuffer, stale, sizeof start.outputBuffer);
    if (!text.empty()) std::memcpy(start.outputBuffer, text.data(), text.size());
    start.outputLength = static_cast<std::uint8_t>(text.size());
    Console oneByOne = start, buffered = start;
    for (std::uint8_t c : text) putCharacter(oneByOne, c);
    putOutputBuffer(buffered);
    EXPECT_TRUE(sameConsole(oneByOne, buffered)) << what << ": column " << int{start.cursorColumn} << ", row "
                                                 << int{start.cursorRow} << ", " << text.size() << " characters";
    EXPECT_EQ(buffered.outputLength, 0) << what;
}

Console filledConsole(TestRandom& random) {
    Console console;
    for (auto& row : console.cells) {
        for (Cell& cell : row) cell = Cell{static_cast<std::uint8_t>(random.below(256)), 0x1E};
    }
    console.textAttribute = 0x5B;
    return console;
}

}  // namespace

// The edges of the chunked path: a text that ends in column 79 (the last
// that goes as a run), in column 80 (which wraps) or past it, from near the
// first and the last column, on the row above the last (whose chunks reach
// into the last row) and on the last row (which scrolls), with a control at
// the start, inside or at the end, every length up to the buffer's 128,
// a line end (CR LF) after the text, and stale controls or letters in the
// buffer past the text.
TEST(PutOutputBuffer, SameScreenAsOneByOneAtTheEdges) {
    TestRandom random{99};
    const std::uint8_t controls[] = {7, 8, 10, 13};
    for (int row : {1, 15, 24, 25}) {
        for (int column : {1, 2, 13, 44, 64, 65, 66, 78, 79, 80}) {
            for (std::size_t length = 0; length <= 128; ++length) {
                Console start = filledConsole(random);
                start.cursorColumn = static_cast<std::uint8_t>(column);
                start.cursorRow = static_cast<std::uint8_t>(row);
                std::vector<std::uint8_t> text(length);
                for (std::uint8_t& c : text) c = static_cast<std::uint8_t>(32 + random.below(224));
                expectBufferLandsAsOneByOne(start, text, 10, "shown characters, stale line feeds");
                expectBufferLandsAsOneByOne(start, text, 'x', "shown characters, stale letters");
                // A line written with its end, as endLine leaves it.
                if (length >= 2) {
                    std::vector<std::uint8_t> line = text;
                    line[length - 2] = 13;
                    line[length - 1] = 10;
                    expectBufferLandsAsOneByOne(start, line, 'x', "a line end");
                    line[length / 2 - 1] = controls[random.below(4)];
                    expectBufferLandsAsOneByOne(start, line, 10, "a line end and a control");
                }
                if (length == 0) continue;
                for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
                    std::vector<std::uint8_t> withControl = text;
                    withControl[at] = controls[random.below(4)];
                    expectBufferLandsAsOneByOne(start, withControl, ' ', "a control");
                }
                // Bytes below 14 that are shown, not acted on.
                std::vector<std::uint8_t> lowGlyphs = text;
                lowGlyphs[length / 2] = static_cast<std::uint8_t>(random.below(2) ? 9 : 0);
                expectBufferLandsAsOneByOne(start, lowGlyphs, 13, "a low glyph");
                if (HasFailure()) return;
            }
        }
    }
}

TEST(PutOutputBuffer, SameScreenAsOneByOneForRandomTexts) {
    TestRandom random{4711};
    for (int round = 0; round < 3000; ++round) {
        Console start = filledConsole(random);
        start.cursorColumn = static_cast<std::uint8_t>(1 + random.below(80));
        start.cursorRow = static_cast<std::uint8_t>(1 + random.below(25));
        start.textAttribute = static_cast<std::uint8_t>(random.below(256));
        std::vector<std::uint8_t> text = randomText(random);
        text.resize(std::min<std::size_t>(text.size(), random.below(129)));
        expectBufferLandsAsOneByOne(start, text, static_cast<std::uint8_t>(random.below(256)), "random");
        if (HasFailure()) return;
    }
}
