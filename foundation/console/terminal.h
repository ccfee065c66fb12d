// The controlling terminal as the display and keyboard of the console model:
// the face the console calls. Only this module and the files behind it
// (terminal_session: taking and giving back, job control, signals;
// frame_composer: cells to bytes; terminal_input: keys) talk to /dev/tty;
// without one, every call is harmless and nothing is drawn.
#pragma once

#include <cstdint>
#include <string_view>

#include "console_model.h"
#include "key_decoder.h"

// Opens /dev/tty, sets raw input (in the foreground only; see
// terminal_session.cpp) and installs the signal handlers (those are
// installed even without a terminal). Returns false when there is no
// terminal.
bool terminalStart();
bool terminalAvailable();

// Shows the model. Unless `force`, frames are limited to about 60 a second;
// a BEL put on the screen since the last call goes out at once.
void terminalPresent(const Console& console, bool force);

// Discards the keys typed ahead.
void terminalDiscardTypeAhead();

// Writes `text` at the terminal's own cursor, for output before the program
// has drawn anything (the interrupt's "^C"). Nothing without the terminal or
// in the background.
void terminalWriteAtCursor(std::string_view text);

// True while the terminal shows the notice of a window too small for the
// screen instead of the screen itself.
bool terminalShowsNotice();

// Writes the run-time error line and CR LF to standard output. When that is
// a terminal on which the console was drawn, the line is in the PC colours
// of `attribute` (the console's current colours) and the colours are reset
// after it; elsewhere (a file, a screen never drawn) it is the bare line.
// Failures are ignored.
void terminalWriteReportLine(std::string_view line, std::uint8_t attribute);

// Lines written over the program's screen in the terminal's own colours
// (what failed, the shell's prompt after them) would leave the rest of each
// row in the console's: a stripe across it on a light terminal. Once the
// console was drawn, these erase each row they reach in the terminal's
// colours; the rows below keep the screen.
//
// Erases the row at the cursor from the cursor on (after "^C", where the
// prompt comes).
void terminalEraseRowAtCursor();
// Writes `lines` (each ending in LF) to standard error; when that is a
// terminal on which the console was drawn, each row they reach and the row
// after them are erased first. Failures are ignored.
void terminalWriteLinesBelow(std::string_view lines);

// The smallest window that shows what the program's screen asks: in a
// smaller one only "<name> needs an 80x25 window (this one is CxR)" shows,
// no key is taken as an answer, and the screen comes back when the window
// grows. Without it the screen is clipped to any window.
void terminalRequireWindow(std::string_view programName, int columns, int rows);

// Waits for the next key, without a time limit; a resize or a return from a
// stop redraws `console` meanwhile. In the background it first waits to be
// brought to the foreground. Returns false when an interrupt signal ended the
// wait. Without a terminal only an interrupt ends it.
bool terminalReadKey(const Console& console, PcKey& key);

// Restores the terminal's modes and colours for good, leaving the screen and
// the cursor as they are. Safe to call more than once and from a signal
// handler; also runs at exit.
void terminalRestore();
