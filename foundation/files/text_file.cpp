/*
 * Reads text through one refillable block: peek loads it and shows the next byte, and the other
 * readers advance index past what they take. A caller takes a line's text with readString, then
 * calls skipLine to reach the next line. While ioResult is nonzero, nothing is consumed.
 */
#include "text_file.h"

#include "data_layer_hooks.h"
#include "io_failure.h"
#include "io_result.h"
#include "platform_files.h"
#include "record_file.h"

namespace {

constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t lineFeed = 10;

}  // namespace

void TextFile::open(std::string_view fileName) {
    announceBlockingCall();
    cutFileName(fileName, name);
    fill = 0;
    index = 0;
    PlatformFailure failure;
    fd = platformOpen(name, false, failure);
    if (fd < 0) {
        failOnPlatform(name, failure);
        return;
    }
    isOpen = true;
}

int TextFile::peek() {
    if (!isOpen || ioResult != 0) return -1;
    if (index == fill) {
        PlatformFailure failure;
        long got = platformRead(fd, buffer, sizeof buffer, failure);
        if (got < 0) {
            failOnPlatform(name, failure);
            return -1;
        }
        fill = static_cast<int>(got);
        index = 0;
        if (fill == 0) return -1;
    }
    return buffer[index];
}

Text TextFile::readString(std::size_t capacity) {
    Text result;
    if (ioResult != 0) return result;
    std::size_t limit = std::min<std::size_t>(capacity, Text::capacity);
    while (result.length < limit) {
        int next = peek();
        // The stopping byte stays unread: at a CR, a second call without skipLine returns empty
        // text.
        if (next < 0 || next == carriageReturn || next == endOfText) break;
        result.chars[result.length++] = static_cast<std::uint8_t>(next);
        ++index;
    }
    return result;
}

std::uint8_t TextFile::readChar() {
    if (ioResult != 0) return endOfText;
    int next = peek();
    if (next < 0) return endOfText;
    ++index;
    return static_cast<std::uint8_t>(next);
}

void TextFile::skipLine() {
    for (;;) {
        int next = peek();
        if (next < 0 || next == endOfText) return;
        ++index;
        if (next == carriageReturn) {
            // When the CR was the block's last byte, peek refills first, so a CR LF pair split
            // across two blocks still ends one line.
            if (peek() == lineFeed) ++index;
            return;
        }
    }
}
