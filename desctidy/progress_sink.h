// What the cleaning run reports as it goes. Each call returns before the run
// goes on; text arguments are valid only during the call.
#pragma once

#include <string_view>

struct ProgressSink {
    virtual void runStarted() = 0;
    virtual void baseStageStarted() = 0;
    virtual void baseStarted(std::string_view name) = 0;
    virtual void descriptionCleaned(std::string_view text) = 0;
    virtual void extendedStageStarted() = 0;
    virtual void extendedFileOpened() = 0;
    virtual void extendedLineCleaned(int lineNumber, std::string_view text) = 0;
    virtual void runFinished() = 0;

protected:
    ~ProgressSink() = default;
};
