// Taking the controlling terminal and giving it back: /dev/tty and its
// modes, job control (the foreground, stop and continue), the signals
// (interrupt, resize, crash) and the self-pipe that ends a wait on them.
// Nothing here draws or reads keys; terminal.cpp and terminal_input.cpp do.
#pragma once

#include "charsets.h"

// Opens /dev/tty, takes it when in the foreground and installs the signal
// handlers (the interrupt signals also without a terminal). False when there
// is no terminal. Runs once; later calls give the first answer. The charset
// decides a mode or two set on taking and reset on giving back.
bool startTerminalSession(Charset charset);

// The terminal's descriptor, -1 without one.
int terminalFd();

// Our modes are set: the program may draw and read keys without being
// stopped.
bool terminalTaken();
// The final restore ran: the terminal is the shell's again for good.
bool terminalGivenBack();

// Takes the terminal from the program's flow, when in the foreground.
void takeTerminal();

// Until taken (in the background), waits to be brought to the foreground,
// stopped as the terminal stops a reader there. False when an interrupt
// signal ended the wait.
bool waitForForeground();

// The terminal's size in rows and columns; 25 by 80 when it cannot tell.
struct TerminalSize {
    int rows;
    int columns;
};
TerminalSize terminalSize();

// A resize, or a taking after which the terminal's contents are unknown,
// asks for a whole frame. `redrawAsked` only looks; `takeResize` and
// `takeRedraw` clear what they report.
bool redrawAsked();
bool takeResize();
bool takeRedraw();

// The read end of the self-pipe, to wait on beside the keyboard; -1 when
// there is none.
int wakeFd();
// Empties the self-pipe; true when an interrupt signal wrote to it.
bool takeWakeUps();

// While `interruptible`, the interrupt signals interrupt a call that waits
// (it fails with EINTR) instead of letting the platform restart it, so
// that a file call that hangs (a network file system) can still be
// stopped; otherwise such calls are restarted, as everywhere else.
void letInterruptSignalsEndWaits(bool interruptible);

// Gives the terminal back for good: colours reset, xterm's Alt handling and
// the terminal's modes as they were; the screen and the cursor stay. Safe to
// call more than once and from a signal handler; also runs at exit.
void giveBackTerminal();
