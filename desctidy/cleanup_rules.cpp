#include "cleanup_rules.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "byte_chunks.h"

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

// The case rules sixteen characters at a time (byte_chunks.h), for whole
// record fields. A letter changes case by its 0x20 bit, as in the byte maps
// above.

// 0xFF where a byte is one of the 26 letters from `first` on, 0 elsewhere.
ByteChunk letters(ByteChunk c, std::uint8_t first) {
    return reinterpret_cast<ByteChunk>(static_cast<ByteChunk>(c - first) < 26);
}

// `c` under the rule, with 0xFF in `wordStart` where a character starts a
// word (for the rules that raise a word's first letter).
template <CaseMode mode>
ByteChunk recaseChunk(ByteChunk c, ByteChunk wordStart) {
    ByteChunk lower = letters(c, 'a');
    if constexpr (mode == CaseMode::TitleCase || mode == CaseMode::SentenceCase) {
        return c ^ (((wordStart & lower) | (~wordStart & letters(c, 'A'))) & 0x20);
    } else if constexpr (mode == CaseMode::UpperCase) {
        return c ^ (lower & 0x20);
    } else if constexpr (mode == CaseMode::LowerVowels) {
        ByteChunk raised = c ^ (lower & 0x20);
        ByteChunk vowel = chunkBytesEqual(raised, 'A') | chunkBytesEqual(raised, 'E') | chunkBytesEqual(raised, 'I') |
                      chunkBytesEqual(raised, 'O') | chunkBytesEqual(raised, 'U');
        return raised | (vowel & 0x20);
    } else {
        return c;
    }
}

// The rule over a whole field of `capacity` (17 or more) bytes into
// `cleaned`, in chunks of 16, the last one ending at the field's end (it may
// overlap the one before: each result depends on the input alone). True
// when any of the first `length` results differs from its byte. In title
// case the first character, a word start with no byte before it, is done
// on its own and the chunks start at the second.
template <CaseMode mode>
bool recaseField(const std::uint8_t* field, std::size_t length, std::size_t capacity, std::uint8_t* cleaned) {
    const ByteChunk firstOnly = {0xFF};
    const ByteChunk none = {};
    const std::uint8_t* inText = firstBytesMask(length);
    ByteChunk differences = {};
    std::size_t start = 0;
    std::uint8_t firstDifference = 0;
    if constexpr (mode == CaseMode::TitleCase) {
        cleaned[0] = upCase(field[0]);
        firstDifference = static_cast<std::uint8_t>((cleaned[0] ^ field[0]) & inText[0]);
        start = 1;
    }
    for (std::size_t next = start; next < capacity; next += byteChunkSize) {
        std::size_t at = std::min(next, capacity - byteChunkSize);
        ByteChunk c = loadChunk(field + at);
        ByteChunk wordStart = at == 0 ? firstOnly : none;
        if constexpr (mode == CaseMode::TitleCase) {
            wordStart = chunkBytesEqual(loadChunk(field + at - 1), ' ');
        }
        ByteChunk result = recaseChunk<mode>(c, wordStart);
        storeChunk(cleaned + at, result);
        differences |= (result ^ c) & loadChunk(inText + at);
    }
    return anyByteSet(differences) || firstDifference != 0;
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

CleanedField cleanFieldInto(const std::uint8_t* field, std::size_t length, std::size_t capacity, CaseMode mode,
                            std::uint8_t* cleaned) {
    std::size_t first = 0;
    while (first < length && inStripSet(field[first])) ++first;
    if (first == 0 && capacity > byteChunkSize) {
        switch (mode) {
        case CaseMode::TitleCase: return {length, recaseField<CaseMode::TitleCase>(field, length, capacity, cleaned)};
        case CaseMode::SentenceCase:
            return {length, recaseField<CaseMode::SentenceCase>(field, length, capacity, cleaned)};
        case CaseMode::UpperCase: return {length, recaseField<CaseMode::UpperCase>(field, length, capacity, cleaned)};
        case CaseMode::LowerVowels:
            return {length, recaseField<CaseMode::LowerVowels>(field, length, capacity, cleaned)};
        case CaseMode::Unchanged: break;
        }
        return {length, recaseField<CaseMode::Unchanged>(field, length, capacity, cleaned)};
    }
    std::size_t cleanedLength = cleanTextInto({reinterpret_cast<const char*>(field), length}, mode, cleaned);
    return {cleanedLength, first != 0 || std::memcmp(cleaned, field, cleanedLength) != 0};
}

// One pass, with no intermediate text.
Text cleanText(const Text& text, CaseMode mode) {
    Text result;
    result.length = static_cast<std::uint8_t>(cleanTextInto(text.text(), mode, result.chars));
    return result;
}
