// A read-only text file read in 128-byte blocks. Lines end at CR (with an
// LF right after it belonging to the line end); byte 26 ends a line's text
// but is consumed only by readChar.
#pragma once

#include <cstdint>
#include <string_view>

#include "bounded_string.h"
#include "record_file.h"

// Byte 26 (Ctrl-Z), the end-of-file mark of text files: it ends a line's
// text like a CR, and readChar yields it at the end of the file.
inline constexpr std::uint8_t endOfText = 26;

struct TextFile {
    char name[fileNameCapacity + 1] = {};
    bool isOpen = false;
    int fd = -1;
    std::uint8_t buffer[128] = {};
    int fill = 0;
    int index = 0;

    void open(std::string_view fileName);
    Text readString(std::size_t capacity);
    std::uint8_t readChar();
    void skipLine();

private:
    // The next byte without consuming it; -1 at end of file (or after a
    // read error, which is stored in ioResult).
    int peek();
};
