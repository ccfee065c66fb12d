// How much a terminal costs the console: 1,000,000 updates of the kind the
// progress screen makes (move, 56 spaces, flush, move, a 40-character text,
// flush), once with a pseudo-terminal as the controlling terminal, whose
// output is read and counted, and once with no terminal at all. Reports
// updates per second and the bytes sent to the terminal.
//
//   console_bench [updates]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console.h"
#include "platform_write.h"

namespace {

struct Figures {
    double seconds = 0;
    bool hadTerminal = false;
};

// The measured part, in a child process whose terminal is set up by the
// caller.
Figures runUpdates(long updates) {
    startConsole();
    blankScreen();
    char spaces[56];
    std::memset(spaces, ' ', sizeof spaces);
    // A different text each time: the record number in its last 7 columns.
    char text[] = "A description of a file, record  0000000";
    static_assert(sizeof text - 1 == 40);
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < updates; ++i) {
        for (long n = i, at = 39; at >= 33; --at, n /= 10) text[at] = static_cast<char>('0' + n % 10);
        int row = 15 + static_cast<int>(i % 6);
        moveCursor(13, row);
        writeText({spaces, sizeof spaces});
        flushOutput();
        moveCursor(13, row);
        writeText({text, 40});
        flushOutput();
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), consoleHasTerminal()};
}

struct Run {
    Figures figures;
    long long bytesSent = 0;
};

// Forks the measuring child: with `withTerminal`, a new pseudo-terminal of
// 80x25 is its controlling terminal and everything written to it is read and
// counted; otherwise it has none.
Run measure(long updates, bool withTerminal) {
    int master = -1, slave = -1;
    if (withTerminal) {
        winsize size = {};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
    }
    int report[2];
    if (pipe(report) != 0) std::exit(1);
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        setsid();
        if (withTerminal) {
            close(master);
            ioctl(slave, TIOCSCTTY, 0);
        }
        Figures figures = runUpdates(updates);
        writeAll(report[1], {reinterpret_cast<const char*>(&figures), sizeof figures});
        closeConsole();
        _exit(0);
    }
    close(report[1]);
    Run run;
    if (withTerminal) {
        close(slave);
        char buffer[65536];
        for (;;) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;  // EIO once the child has gone
            run.bytesSent += got;
        }
        close(master);
    }
    if (read(report[0], &run.figures, sizeof run.figures) != static_cast<ssize_t>(sizeof run.figures)) {
        std::fprintf(stderr, "no figures from the measuring process\n");
        std::exit(1);
    }
    close(report[0]);
    int status;
    waitpid(child, &status, 0);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    long updates = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    // Alternating rounds, the fastest of each kind: other load on the machine
    // only ever slows a round down.
    constexpr int rounds = 5;
    Run without, with;
    for (int round = 0; round < rounds; ++round) {
        Run plain = measure(updates, false);
        Run drawn = measure(updates, true);
        if (!drawn.figures.hadTerminal || plain.figures.hadTerminal) {
            std::fprintf(stderr, "the terminal was not set up as intended\n");
            return 1;
        }
        if (round == 0 || plain.figures.seconds < without.figures.seconds) without = plain;
        if (round == 0 || drawn.figures.seconds < with.figures.seconds) with = drawn;
    }
    double rateWithout = updates / without.figures.seconds;
    double rateWith = updates / with.figures.seconds;
    std::printf("%ld progress-screen updates (move, 56 spaces, flush, move, 40 characters, flush),\n"
                "fastest of %d rounds each\n",
                updates, rounds);
    std::printf("  without a terminal: %12.0f updates/s  (%.3f s)\n", rateWithout, without.figures.seconds);
    std::printf("  with a terminal:    %12.0f updates/s  (%.3f s), %.1f%% of the rate without\n", rateWith,
                with.figures.seconds, 100.0 * rateWith / rateWithout);
    std::printf("  bytes sent to the terminal: %lld in all, %.4f per update\n", with.bytesSent,
                static_cast<double>(with.bytesSent) / updates);
    return 0;
}
