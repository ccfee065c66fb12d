// A hangup interrupts a run like the interrupt key, unless whoever started
// the program chose to ignore hangups (nohup): an unattended run must then
// outlive the session that started it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "library_files.h"
#include "processes.h"

namespace {

ProcessResult runDriverReceivingHangup(bool hangupIgnored, int signal = 1) {
    ScratchDirectory scratch;
    std::string script = std::string(hangupIgnored ? "trap '' HUP; " : "") + "exec '" +
                         CONSOLE_DRIVER_PROGRAM + "' blank text a flush signal " + std::to_string(signal) +
                         " text b flush end";
    return runWithoutTerminal({"/bin/sh", "-c", script}, scratch.path);
}

}  // namespace

// Without a terminal (cron), each signal that stops a run says so in one
// line on standard error, so that a plain cron line mails it.
TEST(Hangup, InterruptsARunAtItsNextOutputAndSaysWhichSignal) {
    for (auto [signal, name] : {std::pair{1, "SIGHUP"}, std::pair{2, "SIGINT"}, std::pair{3, "SIGQUIT"},
                                std::pair{15, "SIGTERM"}}) {
        SCOPED_TRACE(name);
        ProcessResult result = runDriverReceivingHangup(false, signal);
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(result.standardError, std::string("console_driver: stopped by ") + name + ", exit status 255\n");
    }
}

TEST(Hangup, IgnoredByTheCallerLetsTheRunComplete) {
    ProcessResult result = runDriverReceivingHangup(true);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
}
