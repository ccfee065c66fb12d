// desctidy: tidies every file description of the library in place.
#include "cleaning_run.h"
#include "console.h"

namespace {

// Draws nothing until the progress screen exists.
struct SilentSink final : ProgressSink {
    void runStarted() override {}
    void baseStageStarted() override {}
    void baseStarted(std::string_view) override {}
    void descriptionCleaned(std::string_view) override {}
    void extendedStageStarted() override {}
    void extendedFileOpened() override {}
    void extendedLineCleaned(int, std::string_view) override {}
    void runFinished() override {}
};

}  // namespace

int main() {
    startConsole();
    SilentSink sink;
    CleaningRun::run(sink);
    endProgram(0);
}
