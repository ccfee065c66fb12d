// The controlling terminal (/dev/tty) as the console's display and keyboard.
// Standard input and output are never used for the screen: they stay free
// for redirection and for the run-time error line, which this module writes
// (in the console's colours when standard output is the terminal drawn on).
//
// The sequences sent are listed where they are made: frames in
// frame_composer.h, taking and giving back the terminal in
// terminal_session.cpp. Besides them: the BEL of a frame goes out at once,
// and text before the first frame ("^C") at the terminal's own cursor;
// after "^C" and in the lines on standard error below the run-time error
// line, CSI K (each row they reach erased in the terminal's own colours).
//
// Under cp437, once before the first frame (which clears them away):
//   CR, the control bytes that have glyphs and that a terminal drawing
//   control glyphs draws (01-04 06 10 12 14-17 19 1C-1F), CSI 6 n
//                       the cursor asked for: one column on for each byte
//                       (CSI row ; 17 R) means the terminal draws them,
//                       and frames send them as glyphs; a terminal that
//                       acts on them or drops them (PuTTY, luit), or no
//                       answer within two seconds, gives stand-ins for every
//                       control byte
#include "terminal.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "charsets.h"
#include "frame_composer.h"
#include "platform_write.h"
#include "terminal_input.h"
#include "terminal_session.h"

namespace {

constexpr long frameIntervalNanoseconds = 1'000'000'000L / 60;
constexpr int probeTimeoutMilliseconds = 2000;

struct Display {
    ShownScreen shown;
    bool everDrawn = false;      // the terminal has shown the console at all
    timespec lastFrame{};
    bool outputBroken = false;   // a write failed (after a hangup): draw no more
    bool textAfterNotice = false; // a text was written at the cursor after the notice
    bool controlBytesProbed = false;
    bool reportLineShown = false;  // the run-time error line went to the terminal
    FrameBytes frame;
};

// What the terminal shows, the counterpart of the console's model: read
// by the stop path's last frame and the report line, as the console is.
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

// Whether a cp437 terminal draws the control bytes as glyphs (see the top).
void probeControlBytes() {
    if (display.controlBytesProbed || display.shown.charset != Charset::Cp437) return;
    display.controlBytesProbed = true;
    FrameBytes& probe = display.frame;
    probe.length = 0;
    probe.appendByte('\r');
    int sent = 0;
    for (int byte = 0; byte < 0x20; ++byte) {
        auto code = static_cast<std::uint8_t>(byte);
        if (cp437AlwaysActedOn(code)) continue;
        probe.appendByte(static_cast<char>(byte));
        ++sent;
    }
    probe.append("\033[6n");
    bool written = writeAll(terminalFd(), probe.text());
    probe.length = 0;
    int row = 0, column = 0;
    if (written && awaitCursorReport(probeTimeoutMilliseconds, row, column) && column == sent + 1) {
        display.shown.controlBytes = ControlBytes::DrawnAsGlyphs;
    }
}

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
    if (console.drawn) probeControlBytes();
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
        display.reportLineShown = true;
    }
    bytes.append("\r\n");
    writeAll(STDOUT_FILENO, bytes.text());  // nowhere to put it: the exit status still tells
    bytes.length = 0;
}

void terminalEraseRowAtCursor() {
    if (!display.everDrawn || terminalFd() < 0 || display.outputBroken || terminalGivenBack() || !terminalTaken()) {
        return;
    }
    writeAll(terminalFd(), "\033[0m\033[K");  // nothing to be done about a failure
    display.shown.attribute = -1;
}

void terminalWriteLinesBelow(std::string_view lines) {
    bool overScreen = display.everDrawn && ::isatty(STDERR_FILENO) == 1;
    if (!overScreen) {
        writeAll(STDERR_FILENO, lines);  // nowhere else to put them
        return;
    }
    // Each row a line reaches is the terminal's own whole: erased before it,
    // and after it where it ends short of the row's end (an erase in the
    // last column would take the character written there).
    constexpr std::string_view eraseRow = "\033[K";
    auto columns = static_cast<std::size_t>(display.shown.columns > 0 ? display.shown.columns : screenColumns);
    std::string bytes;
    // With the report line elsewhere (standard output redirected), the
    // lines start at the program's cursor: on a row of their own.
    if (!display.reportLineShown && display.shown.cursorColumn != 1) bytes += "\r\n";
    while (!lines.empty()) {
        std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        bytes += eraseRow;
        bytes += line;
        if (line.size() > columns && line.size() % columns != 0) bytes += eraseRow;
        if (end == std::string_view::npos) break;
        bytes += '\n';
        lines.remove_prefix(end + 1);
    }
    bytes += eraseRow;  // the row of the shell's prompt
    writeAll(STDERR_FILENO, bytes);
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
