// The clean-up rules for one text: stripping and the five case rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup_rules.h"
#include "test_random.h"

namespace {

std::string clean(std::string_view input, CaseMode mode) {
    return std::string(cleanText(makeText(input), mode).text());
}

const char* nameOf(CaseMode mode) { return caseRuleOf(mode).name; }

struct CleanCase {
    std::string input;
    CaseMode mode;
    std::string expected;
};

// The reference results of the rules, edge cases included.
const CleanCase cleanCases[] = {
    {"  hello WORLD", CaseMode::TitleCase, "Hello World"},
    {"  hello WORLD", CaseMode::SentenceCase, "Hello world"},
    {"  hello WORLD", CaseMode::UpperCase, "HELLO WORLD"},
    {"  hello WORLD", CaseMode::LowerVowels, "HeLLo WoRLD"},
    {"  hello WORLD", CaseMode::Unchanged, "hello WORLD"},
    {"the DOS-based (shareware) utility", CaseMode::TitleCase, "The Dos-based (shareware) Utility"},
    {"the DOS-based (shareware) utility", CaseMode::SentenceCase, "The dos-based (shareware) utility"},
    {"[new] VERSION 2", CaseMode::SentenceCase, "[new] version 2"},
    {"[new] VERSION 2", CaseMode::TitleCase, "[new] Version 2"},
    {"rock'n'roll JUKEBOX x-mas", CaseMode::TitleCase, "Rock'n'roll Jukebox X-mas"},
    {"Yearly", CaseMode::LowerVowels, "YeaRLY"},
    {"ABC", CaseMode::LowerVowels, "aBC"},
    {" 1st place", CaseMode::SentenceCase, "1st place"},
    {" 1st place", CaseMode::TitleCase, "1st Place"},
    // A quote in first place: the letter after it is an inner letter.
    {"\"QUOTED\" text", CaseMode::SentenceCase, "\"quoted\" text"},
    {"\"quoted\" text", CaseMode::SentenceCase, "\"quoted\" text"},
    // One letter.
    {"a", CaseMode::TitleCase, "A"},
    {"A", CaseMode::TitleCase, "A"},
    {"a", CaseMode::SentenceCase, "A"},
    {"A", CaseMode::SentenceCase, "A"},
    {"a", CaseMode::UpperCase, "A"},
    {"A", CaseMode::UpperCase, "A"},
    {"a", CaseMode::LowerVowels, "a"},
    {"A", CaseMode::LowerVowels, "a"},
    {"z", CaseMode::LowerVowels, "Z"},
    // Only a space starts a word: not a tab, which is not stripped either.
    {"\tHello", CaseMode::TitleCase, "\thello"},
    {"hello  world", CaseMode::TitleCase, "Hello  World"},
    {"one\ttwo-three(four", CaseMode::TitleCase, "One\ttwo-three(four"},
    // "Y" is no vowel; every vowel ends lower case whatever it was.
    {"yAeIoUy", CaseMode::LowerVowels, "YaeiouY"},
    // Code page 437 letters (130 e acute, 142 A umlaut, 154 U umlaut) never change.
    {"caf\x82 cr\x8E" "me", CaseMode::UpperCase, "CAF\x82 CR\x8E" "ME"},
    {"\x82t\x82 \x9A" "BER", CaseMode::TitleCase, "\x82t\x82 \x9A" "ber"},
    {"\x82" "COLE", CaseMode::SentenceCase, "\x82" "cole"},
    {"\x82", CaseMode::LowerVowels, "\x82"},
    // Stripping: any mix of the strip set, then nothing after the first
    // other byte; NUL and tab are not stripped; trailing blanks stay.
    {"\b\n\f\r \r\n  text \b ", CaseMode::Unchanged, "text \b "},
    {std::string("\0 text", 6), CaseMode::Unchanged, std::string("\0 text", 6)},
    {" \x01text", CaseMode::Unchanged, "\x01text"},
    {" \b\n\f\r ", CaseMode::TitleCase, ""},
    {"", CaseMode::TitleCase, ""},
    // Digits, punctuation and other bytes are never tested or changed.
    {"@[`{ 123 ~\x7F", CaseMode::UpperCase, "@[`{ 123 ~\x7F"},
    {"@[`{ 123 ~\x7F", CaseMode::LowerVowels, "@[`{ 123 ~\x7F"},
};

TEST(CleanupRules, CleanTextGivesTheReferenceResults) {
    for (const CleanCase& c : cleanCases) {
        EXPECT_EQ(clean(c.input, c.mode), c.expected)
            << "input \"" << c.input << "\" under " << nameOf(c.mode);
    }
}

TEST(CleanupRules, EmptyAndStripSetOnlyTextsBecomeEmptyUnderEveryRule) {
    for (CaseMode mode : allCaseModes) {
        EXPECT_EQ(clean("", mode), "") << nameOf(mode);
        EXPECT_EQ(clean("   ", mode), "") << nameOf(mode);
        EXPECT_EQ(clean("\r\n\b\f", mode), "") << nameOf(mode);
    }
}

TEST(CleanupRules, CaseModeCharacterChoosesTheRule) {
    EXPECT_EQ(caseModeFor('1'), CaseMode::TitleCase);
    EXPECT_EQ(caseModeFor('2'), CaseMode::SentenceCase);
    EXPECT_EQ(caseModeFor('3'), CaseMode::UpperCase);
    EXPECT_EQ(caseModeFor('4'), CaseMode::LowerVowels);
    for (int c : {int{'0'}, int{'5'}, int{'9'}, int{'a'}, int{' '}, 13, 26, 0, 255}) {
        EXPECT_EQ(caseModeFor(static_cast<std::uint8_t>(c)), CaseMode::Unchanged) << c;
    }
}

// Every rule applied to its own result gives that result again; the case
// rules keep the length, stripping never lengthens.
TEST(CleanupRules, RulesAreIdempotentAndNeverLengthen) {
    const std::string samples[] = {
        "  hello WORLD", "\tTab LED", "rAnDoM cApItAlS hErE", "  \b\f\r\nDOS-BASED x-mas",
        "caf\x82 \x8E\x99 yAEiou", "\"quoted\" [new] 1st", std::string(255, 'x'),
        "a  b   c", "", "\x01\x02 \x03",
    };
    for (const std::string& sample : samples) {
        Text input = makeText(sample);
        for (CaseMode mode : allCaseModes) {
            Text once = cleanText(input, mode);
            Text twice = cleanText(once, mode);
            EXPECT_EQ(twice.text(), once.text()) << "\"" << sample << "\" " << nameOf(mode);
            EXPECT_LE(once.length, input.length);
            Text recased = applyCaseMode(input, mode);
            EXPECT_EQ(recased.length, input.length);
            EXPECT_EQ(applyCaseMode(recased, mode).text(), recased.text());
        }
        EXPECT_EQ(stripLeading(stripLeading(input)).text(), stripLeading(input).text());
    }
}

// Every byte value outside the two ASCII letter ranges survives every rule.
TEST(CleanupRules, OnlyAsciiLettersEverChange) {
    for (int value = 0; value < 256; ++value) {
        bool letter = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z');
        if (letter) continue;
        std::string text(3, 'x');
        text[1] = static_cast<char>(value);
        for (CaseMode mode : allCaseModes) {
            Text result = applyCaseMode(makeText(text), mode);
            ASSERT_EQ(result.length, 3);
            EXPECT_EQ(result.chars[1], value) << "byte " << value << " under " << nameOf(mode);
        }
    }
}

}  // namespace

namespace {


// cleanFieldInto must give what cleanTextInto gives for the field's text,
// and call it changed exactly when the result differs from the text.
void expectFieldCleanedAsText(const std::vector<std::uint8_t>& field, std::size_t length, CaseMode mode) {
    std::string_view text(reinterpret_cast<const char*>(field.data()), length);
    std::uint8_t expected[255], cleaned[255];
    std::size_t expectedLength = cleanTextInto(text, mode, expected);
    CleanedField result = cleanFieldInto(field.data(), length, field.size(), mode, cleaned);
    std::string_view want(reinterpret_cast<const char*>(expected), expectedLength);
    std::string_view got(reinterpret_cast<const char*>(cleaned), result.length);
    ASSERT_EQ(got, want) << "capacity " << field.size() << ", length " << length << ", " << nameOf(mode);
    ASSERT_EQ(result.changed, want != text) << "capacity " << field.size() << ", length " << length << ", "
                                            << nameOf(mode);
}

}  // namespace

// Fields of every size around the 16-byte chunks, texts of every length in
// them, with letters, spaces and other bytes both in the text and past it
// (what lies past the text must neither change the result nor count as a
// change), and texts that start with something to strip.
TEST(CleanupRules, FieldCleaningGivesWhatTextCleaningGives) {
    static constexpr std::uint8_t alphabet[] = "aAzZmMeEiIoOuUyY  @[`{\x82\x8E\x01\x08\x0D\xFF" "09";
    TestRandom random{77};
    for (std::size_t capacity : {1, 15, 16, 17, 31, 32, 33, 50, 60, 255}) {
        for (int round = 0; round < 60; ++round) {
            std::vector<std::uint8_t> field(capacity);
            for (std::uint8_t& c : field) c = alphabet[random.below(sizeof alphabet - 1)];
            if (round % 3 == 0) field[0] = 'a';  // nothing to strip: the chunked path
            for (std::size_t length = 0; length <= capacity; ++length) {
                for (CaseMode mode : allCaseModes) expectFieldCleanedAsText(field, length, mode);
            }
        }
    }
}

// Every pair of a byte and the byte before it, at a chunk's start, inside a
// chunk and at the end of the field, under every rule.
TEST(CleanupRules, FieldCleaningOfEveryBytePair) {
    std::vector<std::uint8_t> field(60, 'x');
    for (std::size_t at : {1, 16, 17, 44, 45, 59}) {
        for (int before = 0; before < 256; ++before) {
            for (int value = 0; value < 256; ++value) {
                field[0] = 'q';
                field[at - 1] = static_cast<std::uint8_t>(before);
                field[at] = static_cast<std::uint8_t>(value);
                for (CaseMode mode : allCaseModes) expectFieldCleanedAsText(field, 60, mode);
                if (HasFatalFailure()) return;
            }
        }
        field.assign(60, 'x');
    }
}
