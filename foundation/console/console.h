// The process's one console: the operations the programs call. Each acts on
// the in-memory model (console_model.h) and lets the terminal show it.
// Output gathers in the 128-character output buffer until a flush; the
// interrupt key is acted on at every flush, key read and closeConsole.
#pragma once

#include <cstdint>
#include <string_view>

#include "console_model.h"
#include "interrupt_key.h"  // noteInterrupt, for tests that press the key

// Prepares the console: start-up attribute, empty buffer, the terminal (when
// there is one) and the interrupt key. Called first by each program.
void startConsole();

// True when a terminal is attached and keys can be read.
bool consoleHasTerminal();

// The smallest window that shows every question of the program's screen:
// in a smaller one the terminal shows only "<name> needs an 80x25 window
// (this one is CxR)" on its top row and takes no key as an answer until the
// window is made large enough. Without it the screen is clipped to any size.
void requireWindow(std::string_view programName, int columns, int rows);

void blankScreen();
void moveCursor(int column, int row);
void setForeground(int colour);
void setBackground(int colour);
void writeText(std::string_view text);
void writeChar(std::uint8_t character);
void writeNumber(std::int32_t number);
void flushOutput();
void endLine();
// Sends a frame that waits (frames are spaced out), so that the screen is
// never behind the files by more than one file operation: called before
// each file is opened or closed, since an open may block for long.
void bringScreenUpToDate();
// The next key without echo: a character code, or 0 and then the scan code.
std::uint8_t nextKey();
void paintImage(const std::uint8_t* image);
void checkInterrupt();
// The console's part of ending the process: pending output goes on the
// screen, the interrupt key is tested once more, the terminal is restored.
void closeConsole();

// The process end after a complete run: closeConsole, then exit with status.
[[noreturn]] void endProgram(int status);

// While the caller must not wait on the terminal (the data layer holds a
// record lock): flushes still fill the model and act on the interrupt key,
// but frames are kept back until releaseFrames. A stop that comes meanwhile
// (the interrupt key, closeConsole) first calls `beforeStop` (when it is
// set), then ends the hold.
void holdFrames(void (*beforeStop)());
// Ends the hold and shows the model (within the usual frame rate).
void releaseFrames();

// The model as it stands, for tests and for the display.
const Console& consoleScreen();

// For in-process tests: prepares the console as startConsole does but never
// opens the terminal, so a test run from a terminal leaves it alone.
void startConsoleForTesting();

// Called when a signal (not the flag alone) stops the program, after the
// terminal is given back and before the exit with `status`: the program's
// line on standard error that names the signal.
void setSignalStopNote(void (*note)(int signal, int status));

// Tests replace the process stop of checkInterrupt ("^C" is still put on
// the screen first); the hook may return, the program then goes on.
void setInterruptStopForTesting(void (*stop)());
