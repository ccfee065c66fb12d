// Keys from the terminal: the bytes as they come, decoded into PC keys
// (key_decoder.h) with the escape timeout, in a wait that an interrupt
// signal ends and a resize or a return from a stop interrupts for a redraw.
#pragma once

#include "console_model.h"
#include "key_decoder.h"

// Takes the keyboard's dialect from the terminal type (TERM).
void startTerminalInput();

// Waits for the next key without a time limit. Whenever the terminal asks
// for a whole frame meanwhile (a resize, a return from a stop), `redraw` is
// called with `console`. In the background it first waits to be brought to
// the foreground. False when an interrupt signal ended the wait; without a
// terminal only that ends it.
bool readTerminalKey(const Console& console, void (*redraw)(const Console&), PcKey& key);

// Waits up to `milliseconds` for the terminal's report of its cursor
// (CSI row ; column R, the answer to CSI 6 n), keeping the keys typed
// meanwhile. False when none came in time or a signal ended the wait; a
// report that comes later is then dropped, not taken as a key.
bool awaitCursorReport(int milliseconds, int& row, int& column);

// Discards the keys typed ahead, those the terminal holds included.
void discardTypeAhead();
