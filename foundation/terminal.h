// The controlling terminal as the display and keyboard of the console model.
// Only this module talks to /dev/tty; without one, every call is harmless and
// nothing is drawn.
#pragma once

#include <cstdint>

#include "console_model.h"
#include "key_decoder.h"

// Opens /dev/tty, sets raw input and installs the signal handlers (those are
// installed even without a terminal). Returns false when there is no terminal.
bool terminalStart();
bool terminalAvailable();

// Shows the model. Unless `force`, frames are limited to about 60 a second;
// a BEL put on the screen since the last call goes out at once.
void terminalPresent(const Console& console, bool force);

// Discards the keys typed ahead.
void terminalDiscardTypeAhead();

// Waits for the next key, without a time limit; a resize or a return from a
// stop redraws `console` meanwhile. Returns false when an interrupt signal
// ended the wait. Without a terminal only an interrupt ends it.
bool terminalReadKey(const Console& console, PcKey& key);

// Restores the terminal's modes and colours for good, leaving the screen and
// the cursor as they are. Safe to call more than once and from a signal
// handler; also runs at exit.
void terminalRestore();
