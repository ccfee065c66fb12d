// The interrupt key's flag (interruptPending). The terminal's signal handler
// sets it at any moment; the console tests and clears it in the program's
// flow (checkInterrupt). Below both, so neither calls the other for it.
#pragma once

// Sets the flag; safe from a signal handler, in the middle of anything.
// `signal` is the signal that interrupts (0: none, the flag alone).
void noteInterrupt(int signal = 0);

// The signal of the latest interrupt, 0 when none was a signal.
int interruptSignal();

// Clears the flag and says whether it was set.
bool takeInterrupt();

// Clears the flag (at start-up).
void clearInterrupt();
