// How the texts of a library and the names of its files are shown to the
// operator: texts with every code page 437 glyph in the terminal's charset
// (control characters too, so a stray one is visible), names with control characters
// in caret form (^J), since names go to a terminal or a log.
#pragma once

#include <string>
#include <string_view>

#include "charsets.h"

// The text between « and », every byte as its code page 437 glyph in
// `charset` (charsets.h), or in the process's output charset. Lines and
// blocks that the charset lacks are their ASCII stand-ins: the text may go
// to a file or a pipe.
std::string shownText(std::string_view text, Charset charset);
std::string shownText(std::string_view text);

// "#3" for record 3, "#3.2" for its line 2; records count from 1.
std::string recordLabel(unsigned long record, int line = 0);

// Two lines, each ending in a line feed: the label, "before" and the old
// text; then "after" and the new one below it.
std::string changeLines(std::string_view label, std::string_view before, std::string_view after);

// The name with each control character (0-31, 127) as ^ and its letter;
// every other byte as it is.
std::string visibleName(std::string_view name);
