// The controlling terminal (/dev/tty) as the console's display and keyboard.
// Standard input and output are never used for the screen: they stay free
// for redirection and for the run-time error line, which this module writes
// (in the console's colours when standard output is the terminal drawn on).
//
// Sequences sent (ECMA-48 and xterm), text in UTF-8:
//   CSI ? 1036 s CSI ? 1036 h
//                       on taking the terminal: xterm's Alt-sends-Escape
//                       setting saved, then on: Alt+key arrives as ESC and
//                       the key (terminals without it ignore both)
//   CSI 0 m CSI ? 25 h CSI H CSI 2 J
//                       the first drawing, and after a resize or a stop:
//                       clears the whole terminal, cursor visible
//   CSI row ; column H  moves the cursor (only where drawing is not contiguous)
//   CSI ... m           colours of the cells: 30-37 and 90-97 foreground,
//                       40-47 background, 5/25 blink on/off, 22 normal
//                       intensity (the Linux console shows 90-97 as bold)
//   the cells' glyphs   code page 437 as Unicode, one column each
//   BEL                 the bell, at once
//   CSI 0 m CSI ? 1036 r
//                       on giving it back: the setting as it was, with the
//                       terminal's own modes restored
// No alternate screen, nothing cleared at the end: the last screen stays.
//
// The terminal is taken only by a process in its foreground. Started as a
// background job, a program runs as without a terminal: it draws nothing and
// sets no modes (so the terminal never stops it), and takes the terminal the
// first time it would draw once it is in the foreground (after fg), drawing
// the whole screen. A key read in the background stops the program the way
// the terminal would (SIGTTIN) until it is brought to the foreground.
//
// Input is raw for the program's whole life (no echo, no line editing, no
// CR translation, no flow control), except that the terminal keeps one
// signal character: Ctrl-\ as its interrupt character (VINTR), turned into
// SIGINT by the kernel, while quit and suspend are disabled; a BREAK gives
// SIGINT too (BRKINT). NOFLSH keeps the queues on that key, so no drawn
// output is lost; the console itself discards the type-ahead.
#include "terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "cp437.h"

namespace {

// PC colour number -> SGR code. The PC counts blue as bit 0, ANSI red:
// bits 0 and 2 swap. Backgrounds only have the eight dark colours.
constexpr std::uint8_t foregroundSgr[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                            90, 94, 92, 96, 91, 95, 93, 97};
constexpr std::uint8_t backgroundSgr[8] = {40, 44, 42, 46, 41, 45, 43, 47};

constexpr std::uint8_t interruptCharacter = 0x1C;  // Ctrl-backslash
constexpr long frameIntervalNanoseconds = 1'000'000'000L / 60;
constexpr char startSequence[] = "\033[?1036s\033[?1036h";
constexpr char endSequence[] = "\033[0m\033[?1036r";
constexpr char clearSequence[] = "\033[0m\033[?25h\033[H\033[2J";

// Worst case of a whole frame: a cursor move, a full colour change and a
// three-byte glyph for every cell, plus the clearing and a few bells.
constexpr std::size_t frameCapacity = 2 * 1024 * 32 + 1024;

struct Terminal {
    int fd = -1;
    termios original{};          // the modes found when first taken
    KeyboardDialect dialect = KeyboardDialect::Xterm;
    int rows = screenRows;       // the terminal's size
    int columns = screenColumns;
    bool started = false;        // terminalStart has run

    // What the terminal shows of the model. Not valid until the first
    // drawing, and again after a resize or a stop: then it is cleared and
    // drawn whole.
    Cell front[screenRows][screenColumns] = {};
    bool frontValid = false;
    bool everDrawn = false;      // the terminal has shown the console at all
    int attribute = -1;          // the SGR state last sent; -1 unknown
    int cursorRow = 0;           // the terminal's cursor, 1-based; 0 unknown
    int cursorColumn = 0;
    std::uint32_t bellsSent = 0;
    timespec lastFrame{};
    bool outputBroken = false;   // a write failed (after a hangup): draw no more

    std::uint8_t input[256] = {};
    std::size_t inputLength = 0;
    bool inputIdle = false;      // the escape timeout passed since the last byte
    bool keyboardGone = false;   // end of file or an error on the terminal

    char frame[frameCapacity] = {};
    std::size_t frameLength = 0;
};

Terminal terminal;

// Shared with the signal handlers.
volatile std::sig_atomic_t terminalTaken = 0;    // our modes are set
volatile std::sig_atomic_t originalKnown = 0;    // terminal.original holds the modes found
volatile std::sig_atomic_t stopped = 0;          // given back on a stop, until continued
volatile std::sig_atomic_t terminalFinished = 0; // the final restore ran
volatile std::sig_atomic_t resizePending = 0;
volatile std::sig_atomic_t redrawPending = 0;
int wakeRead = -1;   // self-pipe: the handlers write one byte to end a wait
int wakeWrite = -1;
constexpr char wakeInterrupt = 'I';
constexpr char wakeRedraw = 'R';

struct sigaction previousCrashActions[NSIG];
constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Writes all of it, ignoring failures: used where nothing can be done about
// one (restoring, in signal handlers).
void writeQuietly(const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t written = ::write(terminal.fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

termios rawModes(const termios& original) {
    termios raw = original;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                          IXON | IXOFF | IXANY | INPCK);
    raw.c_iflag |= BRKINT;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // Reads return at once; waiting is done with poll.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VINTR] = interruptCharacter;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    return raw;
}

// Whether this process's group is the terminal's foreground: only then may
// it set modes or write without being stopped.
bool inForeground() { return tcgetpgrp(terminal.fd) == getpgrp(); }

// Sets our modes, when in the foreground; what the terminal shows is then
// unknown, so the next frame draws it whole. Async-signal-safe (also run on
// SIGCONT).
void takeTerminal() {
    if (terminal.fd < 0 || terminalFinished || terminalTaken || stopped || !inForeground()) return;
    // The modes are those the shell gives its foreground job, not those of
    // its own line editing while the job ran in the background.
    if (!originalKnown) {
        if (tcgetattr(terminal.fd, &terminal.original) != 0) return;
        originalKnown = 1;
    }
    termios raw = rawModes(terminal.original);
    tcsetattr(terminal.fd, TCSANOW, &raw);
    writeQuietly(startSequence, sizeof startSequence - 1);
    terminalTaken = 1;
    resizePending = 1;
    redrawPending = 1;
}

// The one restore of the terminal: colours reset, xterm's Alt handling back,
// the original modes. The screen and the cursor stay as they are. Does
// nothing unless our modes are set, so it runs once per taking however many
// ways out reach it. Async-signal-safe.
void releaseTerminal() {
    if (!terminalTaken) return;
    terminalTaken = 0;
    writeQuietly(endSequence, sizeof endSequence - 1);
    tcsetattr(terminal.fd, TCSANOW, &terminal.original);
}

void wake(char reason) {
    if (wakeWrite < 0) return;
    ssize_t ignored = ::write(wakeWrite, &reason, 1);  // a full pipe already wakes
    (void)ignored;
}

// Signal handlers: they save errno, set a flag or write to the self-pipe; the
// work is done in the program's flow. Only a stop and a crash touch the
// terminal here, as they must.
void onInterruptSignal(int) {
    int savedErrno = errno;
    noteInterrupt();
    wake(wakeInterrupt);
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    resizePending = 1;
    wake(wakeRedraw);
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int), struct sigaction* previous = nullptr) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigaction(signal, &action, previous);
}

// Ctrl-Z from outside: give the terminal back, stop, and on SIGCONT (which
// takes the terminal again) go on.
void onStop(int) {
    int savedErrno = errno;
    stopped = 1;
    releaseTerminal();
    struct sigaction stopByDefault = {};
    stopByDefault.sa_handler = SIG_DFL;
    sigemptyset(&stopByDefault.sa_mask);
    sigaction(SIGTSTP, &stopByDefault, nullptr);
    sigset_t stopOnly;
    sigemptyset(&stopOnly);
    sigaddset(&stopOnly, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stopOnly, nullptr);
    raise(SIGTSTP);
    installHandler(SIGTSTP, onStop);
    errno = savedErrno;
}

// Continued in the foreground (fg) the terminal is taken at once; in the
// background (bg) it stays the shell's.
void onContinue(int) {
    int savedErrno = errno;
    stopped = 0;
    takeTerminal();
    wake(wakeRedraw);
    errno = savedErrno;
}

// takeTerminal from the program's flow, with the stop and continue handlers
// held off meanwhile, so that the modes are saved and sent once.
void takeTerminalInFlow() {
    if (terminalTaken || terminal.fd < 0) return;
    sigset_t jobSignals, previous;
    sigemptyset(&jobSignals);
    sigaddset(&jobSignals, SIGCONT);
    sigaddset(&jobSignals, SIGTSTP);
    sigprocmask(SIG_BLOCK, &jobSignals, &previous);
    takeTerminal();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// A crash: restore the terminal, then let the signal do what it did before
// (the default, or a sanitizer's report).
void onCrash(int signal) {
    int savedErrno = errno;
    releaseTerminal();
    if (signal > 0 && signal < NSIG) sigaction(signal, &previousCrashActions[signal], nullptr);
    raise(signal);
    errno = savedErrno;
}

void restoreAtExit() { terminalRestore(); }

void readSize() {
    winsize size = {};
    if (ioctl(terminal.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        terminal.rows = size.ws_row;
        terminal.columns = size.ws_col;
    } else {
        terminal.rows = screenRows;
        terminal.columns = screenColumns;
    }
}

long nanosecondsBetween(const timespec& earlier, const timespec& later) {
    return (later.tv_sec - earlier.tv_sec) * 1'000'000'000L + (later.tv_nsec - earlier.tv_nsec);
}

// --- Building one frame -------------------------------------------------

void append(const char* bytes, std::size_t length) {
    std::memcpy(terminal.frame + terminal.frameLength, bytes, length);
    terminal.frameLength += length;
}

void appendByte(char byte) { terminal.frame[terminal.frameLength++] = byte; }

void appendNumber(int number) {
    char digits[8];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) appendByte(digits[--count]);
}

void moveTo(int row, int column) {
    if (terminal.cursorRow == row && terminal.cursorColumn == column) return;
    append("\033[", 2);
    appendNumber(row);
    appendByte(';');
    appendNumber(column);
    appendByte('H');
    terminal.cursorRow = row;
    terminal.cursorColumn = column;
}

// Sends what differs from the colours last sent; after anything unknown, a
// reset and every part.
void setAttribute(std::uint8_t attribute) {
    if (terminal.attribute == attribute) return;
    int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
    bool blink = (attribute & 0x80) != 0;
    append("\033[", 2);
    if (terminal.attribute < 0) {
        append("0;", 2);
        if (blink) append("5;", 2);
        appendNumber(foregroundSgr[foreground]);
        appendByte(';');
        appendNumber(backgroundSgr[background]);
    } else {
        int oldForeground = terminal.attribute & 0x0F, oldBackground = (terminal.attribute >> 4) & 0x07;
        bool oldBlink = (terminal.attribute & 0x80) != 0;
        bool first = true;
        auto part = [&first](int code) {
            if (!first) appendByte(';');
            appendNumber(code);
            first = false;
        };
        if (blink != oldBlink) part(blink ? 5 : 25);
        if (foreground != oldForeground) {
            if (oldForeground >= 8 && foreground < 8) part(22);
            part(foregroundSgr[foreground]);
        }
        if (background != oldBackground) part(backgroundSgr[background]);
    }
    appendByte('m');
    terminal.attribute = attribute;
}

void drawCell(int row, int column, const Cell& cell) {
    moveTo(row, column);
    setAttribute(cell.attribute);
    const Utf8Glyph& glyph = cp437Utf8(cell.character);
    append(glyph.bytes, glyph.length);
    // In the terminal's last column the cursor waits to wrap: do not rely on
    // where it is.
    if (column == terminal.columns) {
        terminal.cursorRow = terminal.cursorColumn = 0;
    } else {
        ++terminal.cursorColumn;
    }
}

// The part of the model that fits, cell by cell where it differs from what
// the terminal shows; then the cursor.
void composeCells(const Console& console) {
    bool whole = !terminal.frontValid;
    if (whole) {
        append(clearSequence, sizeof clearSequence - 1);
        terminal.attribute = -1;
        terminal.cursorRow = terminal.cursorColumn = 1;
    }
    int visibleRows = terminal.rows < screenRows ? terminal.rows : screenRows;
    int visibleColumns = terminal.columns < screenColumns ? terminal.columns : screenColumns;
    for (int row = 0; row < visibleRows; ++row) {
        const Cell* cells = console.cells[row];
        Cell* shown = terminal.front[row];
        if (!whole && std::memcmp(cells, shown, sizeof(Cell) * visibleColumns) == 0) continue;
        for (int column = 0; column < visibleColumns; ++column) {
            if (whole || !(cells[column] == shown[column])) {
                drawCell(row + 1, column + 1, cells[column]);
                shown[column] = cells[column];
            }
        }
    }
    int cursorRow = console.cursorRow <= visibleRows ? console.cursorRow : visibleRows;
    int cursorColumn = console.cursorColumn <= visibleColumns ? console.cursorColumn : visibleColumns;
    moveTo(cursorRow, cursorColumn);
    terminal.frontValid = true;
    terminal.everDrawn = true;
}

// One write for the whole frame. A failure (the terminal hung up) ends all
// drawing; the program goes on and ends as it would have.
void sendFrame() {
    const char* bytes = terminal.frame;
    std::size_t length = terminal.frameLength;
    terminal.frameLength = 0;
    while (length > 0) {
        ssize_t written = ::write(terminal.fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            terminal.outputBroken = true;
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// --- Reading keys -------------------------------------------------------

// Empties the self-pipe; true when an interrupt signal wrote to it.
bool takeWakeUps() {
    bool interrupted = false;
    char reasons[32];
    for (;;) {
        ssize_t count = ::read(wakeRead, reasons, sizeof reasons);
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) interrupted |= reasons[i] == wakeInterrupt;
    }
    return interrupted;
}

// A key read in the background: stopped, as the terminal stops a reader
// there, until continued in the foreground. Where no stop comes (an orphaned
// process group, SIGTTIN ignored), the foreground is checked now and then.
// False when an interrupt signal ended the wait.
bool waitForForeground() {
    for (;;) {
        takeTerminalInFlow();
        if (terminalTaken) return true;
        if (!stopped) ::kill(0, SIGTTIN);
        pollfd wait = {wakeRead, POLLIN, 0};
        ::poll(&wait, wakeRead >= 0 ? 1 : 0, 200);
        if (wakeRead >= 0 && takeWakeUps()) return false;
    }
}

void dropInput(std::size_t count) {
    std::memmove(terminal.input, terminal.input + count, terminal.inputLength - count);
    terminal.inputLength -= count;
}

// Reads what the terminal has; notes when it has gone.
void readInput() {
    ssize_t count = ::read(terminal.fd, terminal.input + terminal.inputLength,
                           sizeof terminal.input - terminal.inputLength);
    if (count > 0) {
        terminal.inputLength += static_cast<std::size_t>(count);
        terminal.inputIdle = false;
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        terminal.keyboardGone = true;
    }
}

}  // namespace

bool terminalStart() {
    if (terminal.started) return terminal.fd >= 0;
    terminal.started = true;
    int wakePipe[2];
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead = wakePipe[0];
        wakeWrite = wakePipe[1];
    }
    for (int signal : interruptSignals) {
        // A hangup that the caller chose to ignore (nohup) stays ignored, so
        // an unattended run survives the end of the session that started it.
        struct sigaction inherited = {};
        sigaction(signal, nullptr, &inherited);
        if (signal == SIGHUP && inherited.sa_handler == SIG_IGN) continue;
        installHandler(signal, onInterruptSignal);
    }

    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios modes;
    if (tcgetattr(fd, &modes) != 0) {
        ::close(fd);
        return false;
    }
    terminal.fd = fd;
    const char* term = std::getenv("TERM");
    terminal.dialect = keyboardDialectFor(term != nullptr ? term : "");
    readSize();

    for (int signal : crashSignals) installHandler(signal, onCrash, &previousCrashActions[signal]);
    installHandler(SIGTSTP, onStop);
    installHandler(SIGCONT, onContinue);
    installHandler(SIGWINCH, onResize);
    std::atexit(restoreAtExit);
    takeTerminalInFlow();
    return true;
}

bool terminalAvailable() { return terminal.fd >= 0; }

void terminalPresent(const Console& console, bool force) {
    // After the final restore the terminal is the shell's again.
    if (terminal.fd < 0 || terminal.outputBroken || terminalFinished) return;
    bool ringing = console.bellCount != terminal.bellsSent;
    if (!console.drawn && !ringing) return;  // the shell's screen stays until the program draws
    takeTerminalInFlow();
    if (!terminalTaken) {  // in the background: nothing is drawn, no bell rung
        terminal.bellsSent = console.bellCount;
        return;
    }

    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (!force && !ringing && terminal.frontValid &&
        nanosecondsBetween(terminal.lastFrame, now) < frameIntervalNanoseconds) {
        return;
    }
    terminal.lastFrame = now;
    if (resizePending) {
        resizePending = 0;
        readSize();
        terminal.frontValid = false;
    }
    if (redrawPending) {
        redrawPending = 0;
        terminal.frontValid = false;
    }
    if (console.drawn) composeCells(console);
    for (; terminal.bellsSent != console.bellCount; ++terminal.bellsSent) {
        if (console.bellCount - terminal.bellsSent <= 8) appendByte('\a');
    }
    if (terminal.frameLength > 0) sendFrame();
}

void terminalDiscardTypeAhead() {
    // Only the foreground may flush (in the background it would be stopped).
    if (terminal.fd >= 0 && terminalTaken) tcflush(terminal.fd, TCIFLUSH);
    terminal.inputLength = 0;
}

void terminalWriteAtCursor(std::string_view text) {
    if (terminal.fd < 0 || terminal.outputBroken || terminalFinished) return;
    takeTerminalInFlow();
    if (terminalTaken) writeQuietly(text.data(), text.size());
}

void terminalWriteReportLine(std::string_view line, std::uint8_t attribute) {
    terminal.frameLength = 0;
    // Coloured only below the console's own screen: where nothing was drawn
    // the screen is still the shell's, in the terminal's own colours.
    bool toTerminal = terminal.everDrawn && ::isatty(STDOUT_FILENO) == 1;
    if (toTerminal) {
        terminal.attribute = -1;
        setAttribute(attribute);
    }
    append(line.data(), std::min(line.size(), sizeof terminal.frame - 16));
    if (toTerminal) append("\033[0m", 4);
    append("\r\n", 2);
    const char* bytes = terminal.frame;
    std::size_t length = terminal.frameLength;
    terminal.frameLength = 0;
    while (length > 0) {
        ssize_t written = ::write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere to put it: the exit status still tells
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool terminalReadKey(const Console& console, PcKey& key) {
    for (;;) {
        if (wakeRead >= 0 && takeWakeUps()) return false;
        if (terminal.fd >= 0 && !terminalTaken && !terminalFinished && !waitForForeground()) {
            return false;
        }
        if (resizePending || redrawPending) terminalPresent(console, true);

        bool keyboard = terminal.fd >= 0 && !terminal.keyboardGone;
        bool waitingForMore = false;
        if (keyboard && terminal.inputLength > 0) {
            // A sequence that fills the whole input buffer is no key: with no
            // room to wait for its end, it is dropped as if the time were up.
            bool full = terminal.inputLength == sizeof terminal.input;
            DecodedKey decoded = decodeKey(terminal.input, terminal.inputLength, terminal.dialect,
                                           terminal.inputIdle || full);
            if (decoded.match == KeyMatch::Found) {
                dropInput(decoded.consumed);
                key = decoded.key;
                return true;
            }
            if (decoded.match == KeyMatch::None) {
                dropInput(decoded.consumed);
                continue;
            }
            waitingForMore = true;
        }

        pollfd waits[2] = {{wakeRead, POLLIN, 0}, {terminal.fd, POLLIN, 0}};
        int ready = poll(waits, keyboard ? 2 : 1, waitingForMore ? escapeTimeoutMilliseconds : -1);
        if (ready < 0) {
            if (errno != EINTR) {
                if (!keyboard) pause();  // nothing left to wait on but a signal
                terminal.keyboardGone = true;
            }
            continue;
        }
        if (ready == 0) {
            terminal.inputIdle = true;
            continue;
        }
        if (keyboard && (waits[1].revents & POLLIN)) {
            readInput();
        } else if (keyboard && (waits[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            terminal.keyboardGone = true;
        }
    }
}

void terminalRestore() {
    terminalFinished = 1;
    releaseTerminal();
}
