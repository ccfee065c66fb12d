// endProcess and a plain exit: every registered step once, in its order,
// whatever the order of registration, and nothing of a cancelled step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "process_end.h"

namespace {

int reportFd = -1;

void writeName(void* name) {
    const char* text = static_cast<const char*>(name);
    ssize_t ignored = write(reportFd, text, std::char_traits<char>::length(text));
    (void)ignored;
}

// The steps run in a child, which ends as `end` says; the parent gets what
// the steps wrote and the exit status.
struct Ending {
    std::string steps;
    int status = -1;
};

template <typename Body>
Ending endInChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        reportFd = fds[1];
        body();
        _exit(99);  // the body was to end the process itself
    }
    close(fds[1]);
    Ending ending;
    char buffer[256];
    ssize_t count;
    while ((count = read(fds[0], buffer, sizeof buffer)) > 0) ending.steps.append(buffer, count);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ending;
}

char logName[] = "log;";
char terminalName[] = "terminal;";
char otherName[] = "other;";

}  // namespace

TEST(ProcessEnd, RunsEachStepOnceInItsOrder) {
    struct Case {
        const char* how;
        void (*end)();
        int status;
    };
    const Case cases[] = {
        {"endProcess", [] { endProcess(7); }, 7},
        {"exit", [] { std::exit(3); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Ending ending = endInChild([&] {
            // Registered in the opposite order to the one they run in.
            atProcessEnd(EndStep::GiveBackTerminal, writeName, terminalName);
            atProcessEnd(EndStep::FinishUndoLog, writeName, otherName);
            atProcessEnd(EndStep::FinishUndoLog, writeName, logName);  // replaces
            c.end();
        });
        EXPECT_EQ(ending.steps, "log;terminal;");
        EXPECT_EQ(ending.status, c.status);
    }
}

TEST(ProcessEnd, ACancelledStepDoesNotRun) {
    Ending ending = endInChild([] {
        atProcessEnd(EndStep::FinishUndoLog, writeName, logName);
        atProcessEnd(EndStep::GiveBackTerminal, writeName, terminalName);
        cancelAtProcessEnd(EndStep::FinishUndoLog);
        endProcess(0);
    });
    EXPECT_EQ(ending.steps, "terminal;");
    EXPECT_EQ(ending.status, 0);
}

TEST(ProcessEnd, AStepThatExitsDoesNotRunAgain) {
    Ending ending = endInChild([] {
        atProcessEnd(
            EndStep::FinishUndoLog,
            [](void*) {
                writeName(logName);
                std::exit(5);
            },
            nullptr);
        endProcess(0);
    });
    EXPECT_EQ(ending.steps, "log;");
    EXPECT_EQ(ending.status, 5);
}
