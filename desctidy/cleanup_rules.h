// The rules that tidy one text: leading blanks and control characters are
// stripped, then one case rule re-cases the letters "A"-"Z" and "a"-"z".
// Bytes from 128 up (code page 437's accented letters) never change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bounded_string.h"

// The case rules, in the order of the rows of caseRules below. Unchanged
// stays last: it is the rule of every character that chooses no other.
enum class CaseMode { TitleCase, SentenceCase, UpperCase, LowerVowels, Unchanged };

// The case a letter ends in under a rule: upper case, lower case, or as it
// was.
enum class LetterCase { Upper, Lower, Kept };

// What a rule makes of the letters at one kind of place in a text.
struct LetterCases {
    LetterCase vowels;  // A, E, I, O, U, in either case
    LetterCase others;  // every other letter, Y among them
};

inline constexpr LetterCases allUpper{LetterCase::Upper, LetterCase::Upper};
inline constexpr LetterCases allLower{LetterCase::Lower, LetterCase::Lower};
inline constexpr LetterCases allKept{LetterCase::Kept, LetterCase::Kept};
inline constexpr LetterCases vowelsLowerOthersUpper{LetterCase::Lower, LetterCase::Upper};

// The caseMode character of the rule that no character names.
inline constexpr int anyOtherCharacter = -1;

// One case rule: the caseMode character that chooses it, its name (as
// --help, the README, desctidy(1) and scripts/try-sample call it), and the
// case of its letters at a word's start (the first character, and each one
// after a space when spaces start words) and inside a word. Only "A" to "Z"
// and "a" to "z" are letters here; every other byte is left as it is.
struct CaseRule {
    CaseMode mode;
    int character;
    const char* name;
    LetterCases wordStart;
    LetterCases insideWords;
    bool spacesStartWords;
};

// Every case rule, the one definition from which both the byte-by-byte and
// the sixteen-bytes-at-a-time code are made, and which the tests go
// through. A new rule is a CaseMode before Unchanged and its row here; the
// texts that describe the rules to the user are written by hand (HACKING.md
// lists them; a test compares each with these rows).
inline constexpr CaseRule caseRules[] = {
    // rule                  chosen by          name                 word start              inside words            spaces start words
    {CaseMode::TitleCase,    '1',               "title case",        allUpper,               allLower,               true},
    {CaseMode::SentenceCase, '2',               "sentence case",     allUpper,               allLower,               false},
    {CaseMode::UpperCase,    '3',               "upper case",        allUpper,               allUpper,               false},
    {CaseMode::LowerVowels,  '4',               "lower-case vowels", vowelsLowerOthersUpper, vowelsLowerOthersUpper, false},
    {CaseMode::Unchanged,    anyOtherCharacter, "unchanged case",    allKept,                allKept,                false},
};

inline constexpr std::size_t caseRuleCount = sizeof caseRules / sizeof caseRules[0];

// The rules are looked up by their CaseMode: the rows go in the enum's order
// and end with Unchanged, the enum's last, so a CaseMode without its row
// does not compile.
consteval bool caseRulesInEnumOrder() {
    for (std::size_t i = 0; i < caseRuleCount; ++i) {
        if (caseRules[i].mode != static_cast<CaseMode>(i)) return false;
    }
    return caseRules[caseRuleCount - 1].mode == CaseMode::Unchanged;
}
static_assert(caseRulesInEnumOrder(), "caseRules: one row for each CaseMode, in the enum's order");

constexpr const CaseRule& caseRuleOf(CaseMode mode) { return caseRules[static_cast<std::size_t>(mode)]; }

// Every CaseMode, for the code and the tests that go through all the rules.
inline constexpr auto allCaseModes = [] {
    std::array<CaseMode, caseRuleCount> modes{};
    for (std::size_t i = 0; i < caseRuleCount; ++i) modes[i] = caseRules[i].mode;
    return modes;
}();

// The rule its caseMode character names; Unchanged for any other character.
CaseMode caseModeFor(std::uint8_t caseModeCharacter);

// Removes leading backspaces, line feeds, form feeds, carriage returns and
// spaces (not tabs, not NULs).
Text stripLeading(const Text& text);

Text applyCaseMode(const Text& text, CaseMode mode);

// applyCaseMode of stripLeading: never longer than its input.
Text cleanText(const Text& text, CaseMode mode);

// cleanText of a text of at most 255 characters into `cleaned` (room for as
// many); returns the cleaned length. For the run, which cleans every field
// and needs no Text around it.
std::size_t cleanTextInto(std::string_view text, CaseMode mode, std::uint8_t* cleaned);

// What cleaning a record field's text gives: the cleaned length, and whether
// the cleaned text differs from the text.
struct CleanedField {
    std::size_t length;
    bool changed;
};

// cleanTextInto for the text of a record field: the first `length` of the
// `capacity` bytes at `field` (length <= capacity <= 255), cleaned into
// `cleaned` (room for `capacity`). A text with nothing to strip, the usual
// case once a library has been cleaned, is re-cased over the whole field,
// bytes past the text included (their results are never used), sixteen at
// a time: every text then takes the same steps whatever its length, since
// a branch on each text's own length costs more than the rules themselves.
CleanedField cleanFieldInto(const std::uint8_t* field, std::size_t length, std::size_t capacity, CaseMode mode,
                            std::uint8_t* cleaned);

// Cleans a record's text field as a run stores it; true when its bytes
// changed. The text is taken from inside the field only, even when a damaged
// length byte says more; the result never exceeds the field's capacity (so
// such a length byte always changes), and the bytes past the new length keep
// what they held.
// cleanFieldKeeping also keeps the field as it was in `asRead` when it
// changes, and only then (a run writes the bytes that changed and logs
// them).
template <std::size_t N>
bool cleanFieldKeeping(BoundedString<N>& field, CaseMode mode, BoundedString<N>& asRead) {
    std::uint8_t cleaned[N];
    std::size_t length = field.text().size();
    CleanedField result = cleanFieldInto(field.chars, length, N, mode, cleaned);
    if (!result.changed && field.length == length) return false;
    asRead = field;
    field.assign({reinterpret_cast<const char*>(cleaned), result.length});
    return true;
}

template <std::size_t N>
bool cleanField(BoundedString<N>& field, CaseMode mode) {
    BoundedString<N> unused;
    return cleanFieldKeeping(field, mode, unused);
}
