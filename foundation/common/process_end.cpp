#include "process_end.h"

#include <cstdlib>

namespace {

constexpr int stepCount = static_cast<int>(EndStep::GiveBackTerminal) + 1;

struct StepWork {
    void (*action)(void* context) = nullptr;
    void* context = nullptr;
};

// Read by the exit path (the atexit handler below), which has no run to ask.
StepWork steps[stepCount] = {};
bool exitHandlerRegistered = false;

// Each step is taken off the list before it runs, so a step that itself ends
// the process (an exit from inside it) cannot run twice.
void runEndSteps() {
    for (StepWork& step : steps) {
        StepWork work = step;
        step = {};
        if (work.action != nullptr) work.action(work.context);
    }
}

}  // namespace

void atProcessEnd(EndStep step, void (*action)(void* context), void* context) {
    steps[static_cast<int>(step)] = {action, context};
    if (!exitHandlerRegistered) {
        exitHandlerRegistered = true;
        std::atexit(runEndSteps);
    }
}

void cancelAtProcessEnd(EndStep step) { steps[static_cast<int>(step)] = {}; }

void endProcess(int status) {
    runEndSteps();
    std::exit(status);
}
