// Sequences sent here (xterm; terminals without the setting ignore them):
//   CSI ? 1036 s        on the first taking only: xterm's Alt-sends-Escape
//                       setting saved, once for the process, so that no
//                       later taking (after a stop it could not see, SIGSTOP)
//                       saves the program's own value over the one found
//   CSI ? 1036 h        on every taking: the setting on, Alt+key arrives as
//                       ESC and the key
//   CSI ? 7 l           cp437 only, on taking it: no automatic wrap, since
//                       the board world's terminals wrap (and scroll) as
//                       soon as the last column is written, not at the next
//                       character; CSI ? 7 h gives it back
//   ESC ( B | CSI ? 7 h, CSI 0 m CSI ? 1036 r
//                       on giving it back: ASCII in G0 (latin1 and ascii,
//                       where frames use DEC graphics) or the wrap back
//                       (cp437), then the setting as it was, with the
//                       terminal's own modes restored
// No alternate screen, nothing cleared at the end: the last screen stays.
//
// The terminal is taken only by a process in its foreground. Started as a
// background job, a program runs as without a terminal: it draws nothing and
// sets no modes (so the terminal never stops it), and takes the terminal the
// first time it would draw once it is in the foreground (after fg), drawing
// the whole screen. A key read in the background stops the program the way
// the terminal would (SIGTTIN) until it is brought to the foreground.
// Every continue (SIGCONT), also after a stop that cannot be caught
// (SIGSTOP), asks again: in the foreground the terminal is taken again and
// the whole screen redrawn; in the background it is left to the shell. At
// the end the modes found are put back, also from the background (with
// SIGTTOU held off, so the terminal does not stop the process for it) as
// long as the terminal still has ours; where the shell has set its own, they
// stay.
//
// Input is raw for the program's whole life (no echo, no line editing, no
// CR translation, no flow control), except that the terminal keeps one
// signal character: Ctrl-\ as its interrupt character (VINTR), turned into
// SIGINT by the kernel, while quit and suspend are disabled; a BREAK gives
// SIGINT too (BRKINT). NOFLSH keeps the queues on that key, so no drawn
// output is lost; the console itself discards the type-ahead.
#include "terminal_session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console_model.h"
#include "interrupt_key.h"
#include "platform_write.h"
#include "process_end.h"

namespace {

constexpr std::uint8_t interruptCharacter = 0x1C;  // Ctrl-backslash
constexpr std::string_view altSendsEscapeSave = "\033[?1036s";
constexpr std::string_view altSendsEscapeOn = "\033[?1036h";
constexpr std::string_view altSendsEscapeBack = "\033[0m\033[?1036r";
constexpr std::string_view autowrapOff = "\033[?7l";
constexpr std::string_view autowrapOn = "\033[?7h";
constexpr std::string_view asciiInG0 = "\033(B";

// Composed once at start for the charset; sent from signal handlers too.
struct Sequence {
    char bytes[32];
    std::size_t length = 0;
    void add(std::string_view part) {
        for (char c : part) bytes[length++] = c;
    }
    std::string_view view() const { return {bytes, length}; }
};
// Read by the signal handlers (a stop, a continue, a crash gives the
// terminal back from inside the handler) and by the process-end step.
Sequence saveSequence, startSequence, endSequence;

int terminalDescriptor = -1;
termios original{};            // the modes found when first taken
bool started = false;          // startTerminalSession has run

// Shared with the signal handlers.
volatile std::sig_atomic_t taken = 0;           // our modes are set
volatile std::sig_atomic_t modesMaybeLeft = 0;  // not taken, but ours may still be set
                                                // (continued after a stop we could not see)
volatile std::sig_atomic_t originalKnown = 0;   // `original` holds the modes found
volatile std::sig_atomic_t settingsSaved = 0;   // saveSequence has gone out
volatile std::sig_atomic_t stopped = 0;         // given back on a stop, until continued
volatile std::sig_atomic_t givenBack = 0;       // the final restore ran
volatile std::sig_atomic_t resizePending = 0;
volatile std::sig_atomic_t redrawPending = 0;
int wakeRead = -1;   // self-pipe: the handlers write one byte to end a wait
int wakeWrite = -1;
constexpr char wakeInterrupt = 'I';
constexpr char wakeRedraw = 'R';

struct sigaction previousCrashActions[NSIG];
constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

termios rawModes(const termios& modes) {
    termios raw = modes;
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
bool inForeground() { return tcgetpgrp(terminalDescriptor) == getpgrp(); }

// Sets our modes, when in the foreground; what the terminal shows is then
// unknown, so the next frame draws it whole. Async-signal-safe (also run on
// SIGCONT).
void takeFromAnywhere() {
    if (terminalDescriptor < 0 || givenBack || taken || stopped || !inForeground()) return;
    // The modes are those the shell gives its foreground job, not those of
    // its own line editing while the job ran in the background.
    if (!originalKnown) {
        if (tcgetattr(terminalDescriptor, &original) != 0) return;
        originalKnown = 1;
    }
    termios raw = rawModes(original);
    tcsetattr(terminalDescriptor, TCSANOW, &raw);
    // Nothing to be done about a failure of either write.
    if (!settingsSaved) writeAll(terminalDescriptor, saveSequence.view());
    settingsSaved = 1;
    writeAll(terminalDescriptor, startSequence.view());
    taken = 1;
    modesMaybeLeft = 0;
    resizePending = 1;
    redrawPending = 1;
}

// Whether the terminal still has the modes we set: in the background after
// a stop we could not see, the shell may have put its own.
bool modesStillOurs() {
    termios now{};
    if (tcgetattr(terminalDescriptor, &now) != 0) return false;
    termios raw = rawModes(original);
    return now.c_iflag == raw.c_iflag && now.c_lflag == raw.c_lflag && now.c_cc[VINTR] == raw.c_cc[VINTR];
}

// The one restore of the terminal: colours reset, xterm's Alt handling back,
// the original modes. The screen and the cursor stay as they are. Does
// nothing unless our modes are (or may still be) set, so it runs once per
// taking however many ways out reach it. Held off, SIGTTOU lets a process
// in the background restore without being stopped. Async-signal-safe.
void release() {
    if (!taken && !modesMaybeLeft) return;
    bool wasTaken = taken;
    taken = 0;
    modesMaybeLeft = 0;
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &previous);
    if ((wasTaken && inForeground()) || modesStillOurs()) {
        writeAll(terminalDescriptor, endSequence.view());  // nothing to be done about a failure
        tcsetattr(terminalDescriptor, TCSANOW, &original);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// A full pipe already wakes the wait, so a failed write loses nothing.
void wake(char reason) {
    if (wakeWrite >= 0) writeAll(wakeWrite, {&reason, 1});
}

// Signal handlers: they save errno, set a flag or write to the self-pipe; the
// work is done in the program's flow. Only a stop and a crash touch the
// terminal here, as they must.
void onInterruptSignal(int signal) {
    int savedErrno = errno;
    noteInterrupt(signal);
    wake(wakeInterrupt);
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    resizePending = 1;
    wake(wakeRedraw);
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int), struct sigaction* previous = nullptr,
                    int flags = SA_RESTART | SA_ONSTACK) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, previous);
}

// The interrupt signals that have our handler (a hangup left ignored has not).
bool interruptHandled[NSIG] = {};

// Ctrl-Z from outside: give the terminal back, stop, and on SIGCONT (which
// takes the terminal again) go on.
void onStop(int) {
    int savedErrno = errno;
    stopped = 1;
    release();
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

// Continued in the foreground (fg) the terminal is taken at once and the
// screen redrawn; in the background (bg) it stays the shell's. After a
// SIGSTOP the terminal still counts as ours, though the shell has had it
// meanwhile: it is taken anew.
void onContinue(int) {
    int savedErrno = errno;
    stopped = 0;
    if (taken) {
        taken = 0;
        modesMaybeLeft = 1;
    }
    takeFromAnywhere();
    wake(wakeRedraw);
    errno = savedErrno;
}

// A crash: restore the terminal, then let the signal do what it did before
// (the default, or a sanitizer's report).
void onCrash(int signal) {
    int savedErrno = errno;
    release();
    if (signal > 0 && signal < NSIG) sigaction(signal, &previousCrashActions[signal], nullptr);
    raise(signal);
    errno = savedErrno;
}

void restoreAtEnd(void*) { giveBackTerminal(); }

}  // namespace

bool startTerminalSession(Charset charset) {
    if (started) return terminalDescriptor >= 0;
    started = true;
    saveSequence.add(altSendsEscapeSave);
    startSequence.add(altSendsEscapeOn);
    if (charset == Charset::Cp437) startSequence.add(autowrapOff);
    if (charset == Charset::Latin1 || charset == Charset::Ascii) endSequence.add(asciiInG0);
    if (charset == Charset::Cp437) endSequence.add(autowrapOn);
    endSequence.add(altSendsEscapeBack);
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
        interruptHandled[signal] = true;
    }

    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios modes;
    if (tcgetattr(fd, &modes) != 0) {
        ::close(fd);
        return false;
    }
    terminalDescriptor = fd;

    for (int signal : crashSignals) installHandler(signal, onCrash, &previousCrashActions[signal]);
    installHandler(SIGTSTP, onStop);
    installHandler(SIGCONT, onContinue);
    installHandler(SIGWINCH, onResize);
    atProcessEnd(EndStep::GiveBackTerminal, restoreAtEnd);
    takeTerminal();
    return true;
}

void letInterruptSignalsEndWaits(bool interruptible) {
    for (int signal : interruptSignals) {
        if (interruptHandled[signal]) {
            int flags = interruptible ? SA_ONSTACK : SA_RESTART | SA_ONSTACK;
            installHandler(signal, onInterruptSignal, nullptr, flags);
        }
    }
}

int terminalFd() { return terminalDescriptor; }

bool terminalTaken() { return taken; }

bool terminalGivenBack() { return givenBack; }

// From the program's flow, with the stop and continue handlers held off
// meanwhile, so that the modes are saved and sent once.
void takeTerminal() {
    if (taken || terminalDescriptor < 0) return;
    sigset_t jobSignals, previous;
    sigemptyset(&jobSignals);
    sigaddset(&jobSignals, SIGCONT);
    sigaddset(&jobSignals, SIGTSTP);
    sigprocmask(SIG_BLOCK, &jobSignals, &previous);
    takeFromAnywhere();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Where no stop comes (an orphaned process group, SIGTTIN ignored), the
// foreground is checked now and then.
bool waitForForeground() {
    for (;;) {
        takeTerminal();
        if (taken) return true;
        if (!stopped) ::kill(0, SIGTTIN);
        pollfd wait = {wakeRead, POLLIN, 0};
        ::poll(&wait, wakeRead >= 0 ? 1 : 0, 200);
        if (wakeRead >= 0 && takeWakeUps()) return false;
    }
}

TerminalSize terminalSize() {
    winsize size = {};
    if (ioctl(terminalDescriptor, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        return {size.ws_row, size.ws_col};
    }
    return {screenRows, screenColumns};
}

bool redrawAsked() { return resizePending || redrawPending; }

bool takeResize() {
    if (!resizePending) return false;
    resizePending = 0;
    return true;
}

bool takeRedraw() {
    if (!redrawPending) return false;
    redrawPending = 0;
    return true;
}

int wakeFd() { return wakeRead; }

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

void giveBackTerminal() {
    givenBack = 1;
    release();
}
