// The controlling terminal (/dev/tty) as the console's display and keyboard.
// Standard input and output are never used for the screen: they stay free
// for redirection and for the run-time error line, which this module writes
// (in the console's colours when standard output is the terminal drawn on).
//
// The sequences sent are listed where they are made: frames in
// frame_composer.h, taking and giving back the terminal in
// terminal_session.cpp. Besides them: the BEL of a frame goes out at once,
// and text before the first frame ("^C") at the terminal's own cursor.
#include "terminal.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "charsets.h"
#include "frame_composer.h"
#include "platform_write.h"
#include "terminal_input.h"
#include "terminal_session.h"

namespace {

constexpr long frameIntervalNanoseconds = 1'000'000'000L / 60;

struct Display {
    ShownScreen shown;
    bool everDrawn = false;      // the terminal has shown the console at all
    timespec lastFrame{};
    bool outputBroken = false;   // a write failed (after a hangup): draw no more
    bool textAfterNotice = false; // a text was written at the cursor after the notice
    FrameBytes frame;
};

Display display;

long nanosecondsBetween(const timespec& earlier, const timespec& later) {
    return (later.tv_sec - earlier.tv_sec) * 1'000'000'000L + (later.tv_nsec - earlier.tv_nsec);
}

void takeSize() {
    TerminalSize size = terminalSize();
    display.shown.rows = size.rows;
    display.shown.columns = size.columns;
}

// One write for the whole frame. A failure (the terminal hung up) ends all
// drawing; the program goes on and ends as it would have.
void sendFrame() {
    if (!writeAll(terminalFd(), display.frame.text())) display.outputBroken = true;
    display.frame.length = 0;
}

void redrawWhole(const Console& console) { terminalPresent(console, true); }

}  // namespace

bool terminalStart() {
    display.shown.charset = outputCharset();
    display.shown.colourMode = colourModeFor(std::getenv("COLORTERM"));
    bool available = startTerminalSession(display.shown.charset);
    if (available) {
        startTerminalInput();
        takeSize();
    }
    return available;
}

bool terminalAvailable() { return terminalFd() >= 0; }

void terminalPresent(const Console& console, bool force) {
    // After the final restore the terminal is the shell's again.
    if (terminalFd() < 0 || display.outputBroken || terminalGivenBack()) return;
    bool ringing = console.bellCount != display.shown.bellsRung;
    if (!console.drawn && !ringing) return;  // the shell's screen stays until the program draws
    takeTerminal();
    if (!terminalTaken()) {  // in the background: nothing is drawn, no bell rung
        display.shown.bellsRung = console.bellCount;
        return;
    }

    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (!force && !ringing && display.shown.cellsValid &&
        nanosecondsBetween(display.lastFrame, now) < frameIntervalNanoseconds) {
        return;
    }
    display.lastFrame = now;
    if (takeResize()) {
        takeSize();
        display.shown.cellsValid = false;
        display.shown.noticeShown = false;
    }
    if (takeRedraw()) {
        display.shown.cellsValid = false;
        display.shown.noticeShown = false;
    }
    composeFrame(console, display.shown, display.frame);
    if (console.drawn) display.everDrawn = true;
    if (display.frame.length > 0) sendFrame();
}

void terminalDiscardTypeAhead() { discardTypeAhead(); }

void terminalWriteAtCursor(std::string_view text) {
    if (terminalFd() < 0 || display.outputBroken || terminalGivenBack()) return;
    takeTerminal();
    if (!terminalTaken()) return;
    writeAll(terminalFd(), text);  // nothing to be done about a failure
    if (display.shown.noticeShown) display.textAfterNotice = true;
}

bool terminalShowsNotice() { return display.shown.noticeShown; }

void terminalWriteReportLine(std::string_view line, std::uint8_t attribute) {
    FrameBytes& bytes = display.frame;
    bytes.length = 0;
    // Coloured only below the console's own screen: where nothing was drawn
    // the screen is still the shell's, in the terminal's own colours.
    bool toTerminal = display.everDrawn && ::isatty(STDOUT_FILENO) == 1;
    if (toTerminal) {
        display.shown.attribute = -1;
        composeColours(attribute, display.shown, bytes);
    }
    bytes.append(line.substr(0, std::min(line.size(), FrameBytes::capacity - 16)));
    if (toTerminal) {
        bytes.append("\033[0m");
        display.shown.attribute = -1;
    }
    bytes.append("\r\n");
    writeAll(STDOUT_FILENO, bytes.text());  // nowhere to put it: the exit status still tells
    bytes.length = 0;
}

void terminalRequireWindow(std::string_view programName, int columns, int rows) {
    display.shown.programName = programName;
    display.shown.requiredColumns = columns;
    display.shown.requiredRows = rows;
}

bool terminalReadKey(const Console& console, PcKey& key) {
    for (;;) {
        if (!readTerminalKey(console, redrawWhole, key)) return false;
        // No answer to a question the operator cannot see: a key typed while
        // the notice shows is dropped.
        if (!windowTooSmall(display.shown)) return true;
    }
}

void terminalRestore() {
    // The shell's prompt comes on a line of its own, not after the notice.
    if (display.shown.noticeShown && !display.textAfterNotice && terminalTaken() && !display.outputBroken) {
        display.textAfterNotice = writeAll(terminalFd(), "\r\n");
    }
    giveBackTerminal();
}
