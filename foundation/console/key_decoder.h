// Bytes from a terminal keyboard as the PC BIOS keyboard codes: a character
// code, or 0 with a scan code for keys without a character. A pure function
// over a byte buffer and const tables; the one place for this mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "charsets.h"

// A key as the PC BIOS gives it: a character code, or 0 with a scan code.
// The empty key (0, 0) stands for the interrupt key.
struct PcKey {
    std::uint8_t character = 0;
    std::uint8_t scanCode = 0;
    friend bool operator==(const PcKey&, const PcKey&) = default;
};

// Terminal families that send the same bytes for different keys.
enum class KeyboardDialect { Xterm, Rxvt, LinuxConsole };

// The family that the terminal type (TERM) names; xterm's for all others
// (VTE terminals, tmux and screen send xterm's sequences).
KeyboardDialect keyboardDialectFor(std::string_view term);

// How long a lone ESC waits for the rest of a sequence before it counts as
// the Escape key.
inline constexpr int escapeTimeoutMilliseconds = 30;

enum class KeyMatch {
    Found,    // `key` was typed; `consumed` bytes make it up
    Partial,  // the start of a longer sequence: wait for more bytes
    None,     // the first `consumed` bytes are no key and are dropped whole
};

struct DecodedKey {
    KeyMatch match = KeyMatch::None;
    PcKey key;
    std::size_t consumed = 0;
};

// Decodes the first key of `bytes` (length >= 1). `noMoreBytes` says that the
// escape timeout has passed since the last byte came: a pending prefix is
// then taken as what it is on its own (a lone ESC is the Escape key) or
// dropped. Bytes from 0x80 up are UTF-8 under utf-8; under cp437 and latin1
// each is one character of that charset, given as its code page 437 code.
DecodedKey decodeKey(const std::uint8_t* bytes, std::size_t length, KeyboardDialect dialect,
                     bool noMoreBytes, Charset charset = Charset::Utf8);
