#include "cleanup_rules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "byte_chunks.h"
#include "record_layouts.h"

namespace {

constexpr bool inStripSet(std::uint8_t c) { return c == 8 || c == 10 || c == 12 || c == 13 || c == 32; }

// How many of the `count` bytes at `text` stripLeading removes.
std::size_t leadingStripCount(const std::uint8_t* text, std::size_t count) {
    std::size_t first = 0;
    while (first < count && inStripSet(text[first])) ++first;
    return first;
}

// A letter changes case by its 0x20 bit: clear in "A" to "Z", set in "a" to
// "z". With the bit set, both cases of a letter are one byte.
constexpr std::uint8_t caseBit = 0x20;

constexpr bool isLetter(std::uint8_t c) {
    std::uint8_t folded = c | caseBit;
    return folded >= 'a' && folded <= 'z';
}

constexpr bool isVowel(std::uint8_t c) {
    std::uint8_t folded = c | caseBit;
    return folded == 'a' || folded == 'e' || folded == 'i' || folded == 'o' || folded == 'u';
}

// The rules byte by byte: a rule's letters at one kind of place, as a map of
// every byte value.

constexpr std::uint8_t inCase(std::uint8_t c, LetterCase wanted) {
    switch (wanted) {
    case LetterCase::Upper: return upCase(c);
    case LetterCase::Lower: return isLetter(c) ? static_cast<std::uint8_t>(c | caseBit) : c;
    case LetterCase::Kept: return c;
    }
    return c;
}

constexpr std::uint8_t recased(std::uint8_t c, LetterCases cases) {
    if (!isLetter(c)) return c;
    return inCase(c, isVowel(c) ? cases.vowels : cases.others);
}

using ByteMap = std::array<std::uint8_t, 256>;

constexpr ByteMap byteMapFor(LetterCases cases) {
    ByteMap map{};
    for (int c = 0; c < 256; ++c) map[c] = recased(static_cast<std::uint8_t>(c), cases);
    return map;
}

// Each rule as two maps: one for the characters that start a word, one for
// all the others.
struct RuleByteMaps {
    ByteMap wordStart;
    ByteMap insideWords;
};

constexpr auto ruleByteMaps = [] {
    std::array<RuleByteMaps, caseRuleCount> maps{};
    for (std::size_t i = 0; i < caseRuleCount; ++i) {
        maps[i] = {byteMapFor(caseRules[i].wordStart), byteMapFor(caseRules[i].insideWords)};
    }
    return maps;
}();

constexpr const RuleByteMaps& byteMapsOf(CaseMode mode) { return ruleByteMaps[static_cast<std::size_t>(mode)]; }

// Re-cases `count` bytes from `from` into `to`. Spaces never change, so
// testing the input's previous byte is the same as testing the result's.
// The rule is copied out of its row first: the stores through `to` could
// otherwise change it as far as the compiler knows, and it would be read
// again for every byte.
void recase(const std::uint8_t* from, std::size_t count, CaseMode mode, std::uint8_t* to) {
    const bool spacesStartWords = caseRuleOf(mode).spacesStartWords;
    const std::uint8_t* wordStartMap = byteMapsOf(mode).wordStart.data();
    const std::uint8_t* insideWordsMap = byteMapsOf(mode).insideWords.data();
    for (std::size_t i = 0; i < count; ++i) {
        bool wordStart = i == 0 || (spacesStartWords && from[i - 1] == ' ');
        to[i] = (wordStart ? wordStartMap : insideWordsMap)[from[i]];
    }
}

// The rules sixteen characters at a time (byte_chunks.h), for whole record
// fields: masks of 0xFF where a byte is of a kind, 0 elsewhere, combined as
// the rule's row says. The row is known when the code is compiled, so each
// rule's code holds only the steps its row asks for.

// 0xFF where the letters of `cases` end in `wanted`, given `vowels`, 0xFF
// where a byte is a vowel.
ByteChunk lettersEndingIn(LetterCase wanted, LetterCases cases, ByteChunk vowels) {
    const ByteChunk none = {};
    bool forVowels = cases.vowels == wanted, forOthers = cases.others == wanted;
    if (forVowels && forOthers) return ~none;
    if (forVowels) return vowels;
    if (forOthers) return ~vowels;
    return none;
}

constexpr bool sameCases(LetterCases a, LetterCases b) { return a.vowels == b.vowels && a.others == b.others; }

// The same for the whole rule, given `wordStart`, 0xFF where a character
// starts a word.
ByteChunk lettersEndingIn(LetterCase wanted, const CaseRule& rule, ByteChunk wordStart, ByteChunk vowels) {
    ByteChunk inside = lettersEndingIn(wanted, rule.insideWords, vowels);
    if (sameCases(rule.wordStart, rule.insideWords)) return inside;
    return (wordStart & lettersEndingIn(wanted, rule.wordStart, vowels)) | (~wordStart & inside);
}

constexpr bool endsSomeIn(LetterCase wanted, const CaseRule& rule) {
    return rule.wordStart.vowels == wanted || rule.wordStart.others == wanted ||
           rule.insideWords.vowels == wanted || rule.insideWords.others == wanted;
}

constexpr bool tellsVowelsApart(const CaseRule& rule) {
    return rule.wordStart.vowels != rule.wordStart.others || rule.insideWords.vowels != rule.insideWords.others;
}

// 0xFF where a byte is one of the 26 letters from `first` on.
ByteChunk lettersFrom(ByteChunk c, std::uint8_t first) {
    return reinterpret_cast<ByteChunk>(static_cast<ByteChunk>(c - first) < 26);
}

// `c` under the rule, with 0xFF in `wordStart` where a character starts a
// word: the lower-case letters that end upper-case and the upper-case ones
// that end lower-case change their case bit.
template <CaseMode mode>
[[gnu::always_inline]] inline ByteChunk recaseChunk(ByteChunk c, ByteChunk wordStart) {
    constexpr CaseRule rule = caseRuleOf(mode);
    ByteChunk vowels = {};
    if constexpr (tellsVowelsApart(rule)) {
        ByteChunk folded = c | caseBit;
        vowels = chunkBytesEqual(folded, 'a') | chunkBytesEqual(folded, 'e') | chunkBytesEqual(folded, 'i') |
                 chunkBytesEqual(folded, 'o') | chunkBytesEqual(folded, 'u');
    }
    ByteChunk caseChanges = {};
    if constexpr (endsSomeIn(LetterCase::Upper, rule)) {
        caseChanges |= lettersFrom(c, 'a') & lettersEndingIn(LetterCase::Upper, rule, wordStart, vowels);
    }
    if constexpr (endsSomeIn(LetterCase::Lower, rule)) {
        caseChanges |= lettersFrom(c, 'A') & lettersEndingIn(LetterCase::Lower, rule, wordStart, vowels);
    }
    return c ^ (caseChanges & caseBit);
}

// The rule over a whole field of `capacity` (17 or more) bytes into
// `cleaned`, in chunks of 16, the last one ending at the field's end (it may
// overlap the one before: each result depends on the input alone). True
// when any of the first `length` results differs from its byte. When spaces
// start words the first character, a word start with no byte before it, is
// done on its own and the chunks start at the second.
// A `FixedCapacity` other than 0 is the capacity, known when the code is
// compiled, so that the chunks' places are too.
template <CaseMode mode, std::size_t FixedCapacity = 0>
bool recaseField(const std::uint8_t* field, std::size_t length, std::size_t anyCapacity, std::uint8_t* cleaned) {
    constexpr CaseRule rule = caseRuleOf(mode);
    const std::size_t capacity = FixedCapacity != 0 ? FixedCapacity : anyCapacity;
    const ByteChunk firstOnly = {0xFF};
    const ByteChunk none = {};
    const std::uint8_t* inText = firstBytesMask(length);
    ByteChunk differences = {};
    std::size_t start = 0;
    std::uint8_t firstDifference = 0;
    if constexpr (rule.spacesStartWords) {
        cleaned[0] = byteMapsOf(mode).wordStart[field[0]];
        firstDifference = static_cast<std::uint8_t>((cleaned[0] ^ field[0]) & inText[0]);
        start = 1;
    }
    for (std::size_t next = start; next < capacity; next += byteChunkSize) {
        std::size_t at = std::min(next, capacity - byteChunkSize);
        ByteChunk c = loadChunk(field + at);
        ByteChunk wordStart = at == 0 ? firstOnly : none;
        if constexpr (rule.spacesStartWords) {
            wordStart = chunkBytesEqual(loadChunk(field + at - 1), ' ');
        }
        ByteChunk result = recaseChunk<mode>(c, wordStart);
        storeChunk(cleaned + at, result);
        differences |= (result ^ c) & loadChunk(inText + at);
    }
    return anyByteSet(differences) || firstDifference != 0;
}

// cleanFieldInto under one rule, whose code then holds no test of the rule.
template <CaseMode mode>
CleanedField cleanFieldUnder(const std::uint8_t* field, std::size_t length, std::size_t capacity,
                             std::uint8_t* cleaned) {
    std::size_t first = leadingStripCount(field, length);
    if (first == 0 && capacity > byteChunkSize) {
        // The record layouts' two text fields, which a run cleans, each
        // with code of its own.
        constexpr std::size_t descriptionCapacity = decltype(DirEntryRecord::description)::capacity;
        constexpr std::size_t lineCapacity = std::remove_extent_t<decltype(ExtendedRecord::lines)>::capacity;
        if (capacity == descriptionCapacity) {
            return {length, recaseField<mode, descriptionCapacity>(field, length, capacity, cleaned)};
        }
        if (capacity == lineCapacity) return {length, recaseField<mode, lineCapacity>(field, length, capacity, cleaned)};
        return {length, recaseField<mode>(field, length, capacity, cleaned)};
    }
    recase(field + first, length - first, mode, cleaned);
    std::size_t cleanedLength = length - first;
    return {cleanedLength, first != 0 || std::memcmp(cleaned, field, cleanedLength) != 0};
}

using FieldCleaner = CleanedField (*)(const std::uint8_t* field, std::size_t length, std::size_t capacity,
                                      std::uint8_t* cleaned);

// cleanFieldUnder every rule by its CaseMode, made from the rows: a new rule
// needs nothing here.
template <std::size_t... rule>
constexpr std::array<FieldCleaner, caseRuleCount> fieldCleanersOf(std::index_sequence<rule...>) {
    return {cleanFieldUnder<caseRules[rule].mode>...};
}
constexpr auto fieldCleaners = fieldCleanersOf(std::make_index_sequence<caseRuleCount>());

}  // namespace

CaseMode caseModeFor(std::uint8_t caseModeCharacter) {
    for (const CaseRule& rule : caseRules) {
        if (rule.character == caseModeCharacter) return rule.mode;
    }
    return CaseMode::Unchanged;
}

Text stripLeading(const Text& text) { return makeText(text.text().substr(leadingStripCount(text.chars, text.length))); }

Text applyCaseMode(const Text& text, CaseMode mode) {
    Text result;
    result.length = text.length;
    recase(text.chars, text.length, mode, result.chars);
    return result;
}

std::size_t cleanTextInto(std::string_view text, CaseMode mode, std::uint8_t* cleaned) {
    const auto* chars = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t first = leadingStripCount(chars, text.size());
    recase(chars + first, text.size() - first, mode, cleaned);
    return text.size() - first;
}

CleanedField cleanFieldInto(const std::uint8_t* field, std::size_t length, std::size_t capacity, CaseMode mode,
                            std::uint8_t* cleaned) {
    return fieldCleaners[static_cast<std::size_t>(mode)](field, length, capacity, cleaned);
}

// One pass, with no intermediate text.
Text cleanText(const Text& text, CaseMode mode) {
    Text result;
    result.length = static_cast<std::uint8_t>(cleanTextInto(text.text(), mode, result.chars));
    return result;
}
