/*
 * Builds the strings in which library texts, record labels and file names are shown. Library text
 * goes byte by byte through the charset's glyph table, while names keep their bytes except for
 * control characters. Nothing is printed here: callers get a string.
 */
#include "text_display.h"

#include <cstdint>
#include <cstdio>

#include "charsets.h"

namespace {

void appendGlyph(std::string& out, Charset charset, std::uint8_t code) {
    const CharsetGlyph& glyph = charsetGlyph(charset, code);
    if (glyph.form == GlyphForm::Characters) {
        out.append(glyph.bytes, glyph.length);
    } else {
        out += glyph.plain;
    }
}

}  // namespace

std::string shownText(std::string_view text, Charset charset) {
    std::string out;
    appendGlyph(out, charset, 0xAE);  // «
    for (char c : text) appendGlyph(out, charset, static_cast<std::uint8_t>(c));
    appendGlyph(out, charset, 0xAF);  // »
    return out;
}

std::string shownText(std::string_view text) { return shownText(text, outputCharset()); }

std::string recordLabel(unsigned long record, int line) {
    char text[32];
    if (line == 0) {
        std::snprintf(text, sizeof text, "#%lu", record);
    } else {
        std::snprintf(text, sizeof text, "#%lu.%d", record, line);
    }
    return text;
}

std::string changeLines(std::string_view label, std::string_view before, std::string_view after) {
    // The label column is six wide, so labels up to "#999.4" line up.
    std::string column(label);
    // Without the test, resize would cut a longer label. Such a label widens the column instead,
    // and the second line follows through column.size().
    if (column.size() < 6) column.resize(6, ' ');
    std::string out = "  " + column + " before " + shownText(before) + "\n";
    out += "  " + std::string(column.size(), ' ') + " after  " + shownText(after) + "\n";
    return out;
}

std::string visibleName(std::string_view name) {
    std::string out;
    for (char c : name) {
        // Where char is signed, bytes from 128 up would be negative and pass the test for control
        // characters below.
        auto code = static_cast<std::uint8_t>(c);
        if (code < 32 || code == 127) {
            out += '^';
            // Adding 64 gives the caret letter: a line feed, 10, becomes 74, "J". For 127 the sum
            // would leave ASCII, so it has its own sign.
            out += static_cast<char>(code == 127 ? '?' : code + 64);
        } else {
            out += c;
        }
    }
    return out;
}
