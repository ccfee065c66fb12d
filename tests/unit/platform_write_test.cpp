// writeAll: every byte out through writes that signals cut short or
// interrupt, and a failure reported when nothing can take the bytes.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform_write.h"

namespace {

void onAlarm(int) {}

// Reads everything from `fd` until its end, slowly at first so the writer
// fills the pipe and waits in write when the timer's signals come.
std::string readAllSlowly(int fd) {
    std::string bytes;
    char buffer[4096];
    for (int round = 0;; ++round) {
        if (round < 50) usleep(1000);
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

}  // namespace

TEST(WriteAll, GoesOnAfterInterruptedAndPartialWrites) {
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(pipeFds[0]);
        // A signal without SA_RESTART every millisecond: writes into the full
        // pipe end early, with part of their bytes or with EINTR.
        struct sigaction action = {};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        itimerval every = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
        bool written = writeAll(pipeFds[1], bytes);
        _exit(written ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string received = readAllSlowly(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, FailsWhenNothingTakesTheBytes) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    auto previous = std::signal(SIGPIPE, SIG_IGN);  // EPIPE instead of the signal
    EXPECT_FALSE(writeAll(pipeFds[1], "report line\r\n"));
    std::signal(SIGPIPE, previous);
    close(pipeFds[1]);
    EXPECT_FALSE(writeAll(-1, "x"));
    EXPECT_TRUE(writeAll(-1, ""));  // nothing to write is no failure
}
