#include "cleanup_rules.h"

namespace {

bool inStripSet(std::uint8_t c) { return c == 8 || c == 10 || c == 12 || c == 13 || c == 32; }
bool isUpperLetter(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool isVowel(std::uint8_t c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

std::uint8_t lowered(std::uint8_t c) {
    return isUpperLetter(c) ? static_cast<std::uint8_t>(c + 32) : c;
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

Text stripLeading(const Text& text) {
    std::size_t first = 0;
    while (first < text.length && inStripSet(text.chars[first])) ++first;
    return makeText(text.text().substr(first));
}

Text applyCaseMode(const Text& text, CaseMode mode) {
    Text result = text;
    for (std::size_t i = 0; i < result.length; ++i) {
        std::uint8_t& c = result.chars[i];
        switch (mode) {
        case CaseMode::UpperCase:
            c = upCase(c);
            break;
        case CaseMode::SentenceCase:
            c = i == 0 ? upCase(c) : lowered(c);
            break;
        case CaseMode::TitleCase:
            // Spaces never change, so the input's previous byte decides.
            c = (i == 0 || text.chars[i - 1] == ' ') ? upCase(c) : lowered(c);
            break;
        case CaseMode::LowerVowels:
            c = upCase(c);
            if (isVowel(c)) c = lowered(c);
            break;
        case CaseMode::Unchanged:
            return result;
        }
    }
    return result;
}

Text cleanText(const Text& text, CaseMode mode) { return applyCaseMode(stripLeading(text), mode); }
