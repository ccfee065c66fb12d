// The progress screen of desctidy: the ProgressSink that shows the run on
// the console as a stored panel, a blinking stage marker, the listing file
// being cleaned, a six-row window of the texts just cleaned and, at the end,
// the banner on a cleared screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "progress_sink.h"

struct ProgressScreen final : ProgressSink {
    // The window row (0 to 5, shown in rows 15 to 20) of the next description.
    std::int16_t windowRow = 0;

    void runStarted() override;
    void baseStageStarted() override;
    void baseStarted(std::string_view name) override;
    void descriptionShown(std::string_view text) override;
    void extendedStageStarted() override;
    void extendedFileOpened() override;
    void extendedLineShown(int lineNumber, std::string_view text) override;
    void runFinished() override;
};
