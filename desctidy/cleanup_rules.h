// The rules that tidy one text: leading blanks and control characters are
// stripped, then one case rule re-cases the letters "A"-"Z" and "a"-"z".
// Bytes from 128 up (code page 437's accented letters) never change.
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
