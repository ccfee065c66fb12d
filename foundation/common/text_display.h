// How the texts of a library and the names of its files are shown to the
// operator: texts with code page 437 as its Unicode glyphs (control
// characters too, so a stray one is visible), names with control characters
// in caret form (^J), since names go to a terminal or a log.
#pragma once

#include <string>
#include <string_view>

// The text between « and », every byte as its code page 437 glyph in UTF-8.
std::string shownText(std::string_view text);

// "#3" for record 3, "#3.2" for its line 2; records count from 1.
std::string recordLabel(unsigned long record, int line = 0);

// Two lines, each ending in a line feed: the label, "before" and the old
// text; then "after" and the new one below it.
std::string changeLines(std::string_view label, std::string_view before, std::string_view after);

// The name with each control character (0-31, 127) as ^ and its letter;
// every other byte as it is.
std::string visibleName(std::string_view name);
