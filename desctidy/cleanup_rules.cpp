#include "cleanup_rules.h"

#include <array>

namespace {

using ByteMap = std::array<std::uint8_t, 256>;

constexpr bool inStripSet(std::uint8_t c) { return c == 8 || c == 10 || c == 12 || c == 13 || c == 32; }
constexpr bool isUpperLetter(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isVowel(std::uint8_t c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

constexpr std::uint8_t lowered(std::uint8_t c) {
    return isUpperLetter(c) ? static_cast<std::uint8_t>(c + 32) : c;
}

constexpr std::uint8_t lowerVowel(std::uint8_t c) {
    std::uint8_t raised = upCase(c);
    return isVowel(raised) ? lowered(raised) : raised;
}

template <std::uint8_t (*map)(std::uint8_t)>
constexpr ByteMap byteMap() {
    ByteMap table{};
    for (int c = 0; c < 256; ++c) table[c] = map(static_cast<std::uint8_t>(c));
    return table;
}

constexpr std::uint8_t unchanged(std::uint8_t c) { return c; }

constexpr ByteMap raisedBytes = byteMap<upCase>();
constexpr ByteMap loweredBytes = byteMap<lowered>();
constexpr ByteMap lowerVowelBytes = byteMap<lowerVowel>();
constexpr ByteMap sameBytes = byteMap<unchanged>();

// Each rule as two byte maps: one for the first character and, in title
// case, every character after a space; one for all the others.
struct CaseRule {
    const ByteMap* wordStart;
    const ByteMap* inner;
    bool wordsStartAfterSpaces;
};

CaseRule ruleFor(CaseMode mode) {
    switch (mode) {
    case CaseMode::TitleCase: return {&raisedBytes, &loweredBytes, true};
    case CaseMode::SentenceCase: return {&raisedBytes, &loweredBytes, false};
    case CaseMode::UpperCase: return {&raisedBytes, &raisedBytes, false};
    case CaseMode::LowerVowels: return {&lowerVowelBytes, &lowerVowelBytes, false};
    case CaseMode::Unchanged: break;
    }
    return {&sameBytes, &sameBytes, false};
}

// Re-cases `count` bytes from `from` into `to`. Spaces never change, so
// testing the input's previous byte is the same as testing the result's.
void recase(const std::uint8_t* from, std::size_t count, CaseMode mode, std::uint8_t* to) {
    const CaseRule rule = ruleFor(mode);
    for (std::size_t i = 0; i < count; ++i) {
        bool wordStart = i == 0 || (rule.wordsStartAfterSpaces && from[i - 1] == ' ');
        to[i] = (*(wordStart ? rule.wordStart : rule.inner))[from[i]];
    }
}

std::size_t leadingStripCount(const Text& text) {
    std::size_t first = 0;
    while (first < text.length && inStripSet(text.chars[first])) ++first;
    return first;
}

}  // namespace

CaseMode caseModeFor(std::uint8_t caseModeCharacter) {
    switch (caseModeCharacter) {
    case '1': return CaseMode::TitleCase;
    case '2': return CaseMode::SentenceCase;
    case '3': return CaseMode::UpperCase;
    case '4': return CaseMode::LowerVowels;
    default: return CaseMode::Unchanged;
    }
}

Text stripLeading(const Text& text) { return makeText(text.text().substr(leadingStripCount(text))); }

Text applyCaseMode(const Text& text, CaseMode mode) {
    Text result;
    result.length = text.length;
    recase(text.chars, text.length, mode, result.chars);
    return result;
}

std::size_t cleanTextInto(std::string_view text, CaseMode mode, std::uint8_t* cleaned) {
    const auto* chars = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t first = 0;
    while (first < text.size() && inStripSet(chars[first])) ++first;
    recase(chars + first, text.size() - first, mode, cleaned);
    return text.size() - first;
}

// One pass, with no intermediate text.
Text cleanText(const Text& text, CaseMode mode) {
    Text result;
    result.length = static_cast<std::uint8_t>(cleanTextInto(text.text(), mode, result.chars));
    return result;
}
