// The rules that tidy one text: leading blanks and control characters are
// stripped, then one case rule re-cases the letters "A"-"Z" and "a"-"z".
// ByteChunk from 128 up (code page 437's accented letters) never change.
#pragma once

#include <cstdint>
#include <string_view>

#include "bounded_string.h"

enum class CaseMode { TitleCase, SentenceCase, UpperCase, LowerVowels, Unchanged };

// "1" to "4" choose a rule; any other character leaves the case alone.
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
template <std::size_t N>
bool cleanField(BoundedString<N>& field, CaseMode mode) {
    std::uint8_t cleaned[N];
    std::size_t length = field.text().size();
    CleanedField result = cleanFieldInto(field.chars, length, N, mode, cleaned);
    if (!result.changed && field.length == length) return false;
    field.assign({reinterpret_cast<const char*>(cleaned), result.length});
    return true;
}
