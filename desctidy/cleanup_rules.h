// The rules that tidy one text: leading blanks and control characters are
// stripped, then one case rule re-cases the letters "A"-"Z" and "a"-"z".
// Bytes from 128 up (code page 437's accented letters) never change.
#pragma once

#include <cstdint>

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

// Cleans a record's text field as a run stores it: the text is taken from
// inside the field only, even when a damaged length byte says more, and the
// result never exceeds the field's capacity; the bytes past the new length
// keep what they held.
template <std::size_t N>
void cleanField(BoundedString<N>& field, CaseMode mode) {
    field.assign(cleanText(makeText(field.text()), mode));
}
