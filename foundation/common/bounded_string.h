// A length byte followed by N character bytes, stored in records exactly as
// in memory. Assigning writes the length byte and the new characters only:
// the bytes past the new length keep what they held, which the record files
// rely on to leave everything they were not asked to change untouched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

template <std::size_t N>
struct BoundedString {
    static_assert(N >= 1 && N <= 255, "a bounded string holds 1 to 255 characters");
    static constexpr std::size_t capacity = N;

    std::uint8_t length = 0;
    std::uint8_t chars[N] = {};

    // The text as the length byte says, but never past the field: a damaged
    // length byte above N yields the N characters the field holds.
    std::string_view text() const {
        return {reinterpret_cast<const char*>(chars), std::min<std::size_t>(length, N)};
    }

    // Stores at most N characters of the given text and its length.
    void assign(std::string_view value) {
        std::size_t count = std::min(value.size(), N);
        // An empty view may carry no pointer at all, which memcpy must not get.
        if (count != 0) std::memcpy(chars, value.data(), count);
        length = static_cast<std::uint8_t>(count);
    }

    template <std::size_t M>
    void assign(const BoundedString<M>& other) { assign(other.text()); }
};

static_assert(sizeof(BoundedString<60>) == 61 && sizeof(BoundedString<50>) == 51,
              "bounded strings are stored without padding");

// The longest text the system handles: results of concatenation and the
// clean-up rules.
using Text = BoundedString<255>;

inline Text makeText(std::string_view value) {
    Text text;
    text.assign(value);
    return text;
}

// Concatenation, cut to 255 characters.
inline Text concat(std::string_view first, std::string_view second) {
    Text result;
    result.assign(first);
    std::size_t room = Text::capacity - result.length;
    std::size_t count = std::min(room, second.size());
    if (count != 0) std::memcpy(result.chars + result.length, second.data(), count);
    result.length = static_cast<std::uint8_t>(result.length + count);
    return result;
}

// "a" to "z" become "A" to "Z"; every other byte, code page 437 letters
// included, stays as it is.
constexpr std::uint8_t upCase(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}
