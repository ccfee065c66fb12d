#include "interrupt_key.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t interruptPending = 0;
volatile std::sig_atomic_t lastInterruptSignal = 0;

}  // namespace

void noteInterrupt(int signal) {
    if (signal != 0) lastInterruptSignal = signal;
    interruptPending = 1;
}

int interruptSignal() { return lastInterruptSignal; }

// Only the program's flow clears the flag and a handler only sets it: a
// press between the test and the clearing joins the one acted on now.
bool takeInterrupt() {
    if (!interruptPending) return false;
    interruptPending = 0;
    return true;
}

void clearInterrupt() { interruptPending = 0; }
