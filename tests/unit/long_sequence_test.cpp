// A control sequence longer than any key (found by the key decoder fuzzer):
// it waits for its end like a short one, and however it arrives in reads it
// is dropped whole, so none of its bytes reach a prompt as keys; a "n" at
// its end would otherwise reject a line in linesift.
#include <gtest/gtest.h>

#include <string>

#include "key_decoder.h"

TEST(LongSequence, WaitsForItsEndAndIsDroppedWhole) {
    std::string sequence = "\033[";
    for (int i = 0; i < 30; ++i) sequence += "12;";
    sequence += "n";
    auto data = reinterpret_cast<const std::uint8_t*>(sequence.data());
    for (std::size_t length = 1; length < sequence.size(); ++length) {
        EXPECT_EQ(decodeKey(data, length, KeyboardDialect::Xterm, false).match, KeyMatch::Partial)
            << "cut to " << length;
    }
    DecodedKey whole = decodeKey(data, sequence.size(), KeyboardDialect::Xterm, false);
    EXPECT_EQ(whole.match, KeyMatch::None);
    EXPECT_EQ(whole.consumed, sequence.size());

    // Cut off by the escape timeout, what came is dropped in one piece.
    DecodedKey cut = decodeKey(data, 50, KeyboardDialect::Xterm, true);
    EXPECT_EQ(cut.match, KeyMatch::None);
    EXPECT_EQ(cut.consumed, 50u);
}
