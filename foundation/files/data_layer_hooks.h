// The moments of the data layer that the screen above it must know of. The
// data layer never calls the console: each program's entry installs these
// hooks (the console fills them in console_data_hooks), and a program or a
// test without a console installs none, so every hook may be empty.
#pragma once

#include <string_view>

struct DataLayerHooks {
    // Before an open or a close of a file, which may block for long: the
    // screen is brought up to date, so it is never behind the files by more
    // than one file operation.
    void (*beforeBlockingCall)() = nullptr;
    // Around the platform call itself of such a call (and of a read or a
    // flush to the disk): true before it, false after it. Meanwhile the interrupt
    // key's signals interrupt a wait that the platform would otherwise
    // restart for as long as it lasts (a hung network file system). The
    // call interrupted, `callInterrupted` ends the process when the
    // interrupt key is pending (255); otherwise the call is made again.
    void (*waitsInterruptible)(bool interruptible) = nullptr;
    void (*callInterrupted)() = nullptr;
    // At each retry while another program holds a record lock: the screen
    // is shown and the interrupt key acted on, which may end the process.
    void (*whileWaitingForLock)() = nullptr;
    // The first record lock was taken (a RecordBlock): until lockGivenUp,
    // after the last one is given up, nothing may wait on the terminal.
    // `giveUpLock` gives up every lock held; a stop that comes meanwhile
    // calls it before it touches the terminal.
    void (*lockTaken)(void (*giveUpLock)()) = nullptr;
    void (*lockGivenUp)() = nullptr;
    // Before the run-time error stop writes its report line: the console's
    // part of ending the process.
    void (*beforeStop)() = nullptr;
    // Writes the report line (without its CR LF) and CR LF to standard
    // output; empty: the bare line.
    void (*writeReportLine)(std::string_view line) = nullptr;
    // Writes the lines after it (each ending in LF) to standard error;
    // empty: as they are.
    void (*writeFailureLines)(std::string_view lines) = nullptr;
};

// Replaces the hooks for the rest of the process.
void installDataLayerHooks(const DataLayerHooks& hooks);

// The installed hooks; each call through them is made only when it is set.
const DataLayerHooks& dataLayerHooks();

// beforeBlockingCall, when it is set: called by every open and close.
void announceBlockingCall();
// waitsInterruptible and callInterrupted, when they are set: called by the
// platform's file calls that may wait for long.
void allowInterruptedWaits(bool interruptible);
void announceInterruptedCall();
