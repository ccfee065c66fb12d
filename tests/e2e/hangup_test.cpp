// A hangup interrupts a run like the interrupt key, unless whoever started
// the program chose to ignore hangups (nohup): an unattended run must then
// outlive the session that started it.
#include <gtest/gtest.h>

#include <string>

#include "library_files.h"
#include "processes.h"

namespace {

ProcessResult runDriverReceivingHangup(bool hangupIgnored) {
    ScratchDirectory scratch;
    std::string script = std::string(hangupIgnored ? "trap '' HUP; " : "") + "exec '" +
                         CONSOLE_DRIVER_PROGRAM + "' blank text a flush signal 1 text b flush end";
    return runWithoutTerminal({"/bin/sh", "-c", script}, scratch.path);
}

}  // namespace

TEST(Hangup, InterruptsARunAtItsNextOutput) {
    ProcessResult result = runDriverReceivingHangup(false);
    EXPECT_EQ(result.exitStatus, 255);
}

TEST(Hangup, IgnoredByTheCallerLetsTheRunComplete) {
    ProcessResult result = runDriverReceivingHangup(true);
    EXPECT_EQ(result.exitStatus, 0);
}
