// What a run over the library (the cleaning run, the undo) reports as it
// goes. Each call returns before the run goes on; text arguments are valid
// only during the call.
#pragma once

#include <string_view>

struct ProgressSink {
    virtual void runStarted() = 0;
    virtual void baseStageStarted() = 0;
    virtual void baseStarted(std::string_view name) = 0;
    // A description or an extended line as the run leaves it: cleaned by the
    // cleaning run, given back by the undo.
    virtual void descriptionShown(std::string_view text) = 0;
    virtual void extendedStageStarted() = 0;
    virtual void extendedFileOpened() = 0;
    virtual void extendedLineShown(int lineNumber, std::string_view text) = 0;
    virtual void runFinished() = 0;

    // The cleaning run's names for the same events.
    void descriptionCleaned(std::string_view text) { descriptionShown(text); }
    void extendedLineCleaned(int lineNumber, std::string_view text) { extendedLineShown(lineNumber, text); }

protected:
    ~ProgressSink() = default;
};
