// The controlling terminal as the display and keyboard of the console model.
// Only this module talks to /dev/tty; without one, every call is harmless and
// nothing is drawn.
#pragma once

#include <cstdint>

#include "console_model.h"

// A key as the PC BIOS gives it: a character code, or 0 with a scan code.
// The empty key (0, 0) stands for the interrupt key.
struct PcKey {
    std::uint8_t character = 0;
    std::uint8_t scanCode = 0;
};

// Opens /dev/tty, sets raw input and installs the signal handlers (those are
// installed even without a terminal). Returns false when there is no terminal.
bool terminalStart();
bool terminalAvailable();

// Shows the model. Unless `force`, frames are limited to about 60 a second;
// a BEL put on the screen since the last call goes out at once.
void terminalPresent(const Console& console, bool force);

// Discards the keys typed ahead.
void terminalDiscardTypeAhead();

// Waits for the next key. Returns false when the wait was ended by the
// interrupt key (or there is no terminal).
bool terminalReadKey(PcKey& key);

// Restores the terminal's modes and colours, leaving the screen and cursor
// as they are. Safe to call more than once and from a signal handler.
void terminalRestore();
