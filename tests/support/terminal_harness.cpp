#include "terminal_harness.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include "cp437.h"
#include "processes.h"

namespace {

using Clock = std::chrono::steady_clock;

// The terminal's palette index in ANSI order (bit 0 red) back to the PC
// colour number (bit 0 blue): swapping bits 0 and 2 is its own inverse.
int pcColourOfAnsi(int ansi) { return (ansi & 0x0A) | ((ansi & 1) << 2) | ((ansi & 4) >> 2); }

int pcColourOf(const VTermColor& colour, bool foreground) {
    // The default test comes first because libvterm marks a default colour with an extra flag on
    // an ordinary indexed or direct colour, which would otherwise be taken for a chosen one.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
        // Index 1, ANSI red, becomes 4, the PC's red; index 9 keeps its bright bit 3 and becomes
        // 12.
        return pcColourOfAnsi(colour.indexed.idx);
    }
    return -2;  // a colour outside the sixteen
}

// Packs a direct colour as 0xRRGGBB: 255, 128, 0 gives 0xFF8000. Palette colours give -1, and so
// does a default colour even when libvterm stores it as RGB, hence the second test.
int rgbOf(const VTermColor& colour) {
    if (!VTERM_COLOR_IS_RGB(&colour) || (colour.type & VTERM_COLOR_DEFAULT_MASK) != 0) return -1;
    return (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
}

// Replies go to the program, except the one a test asks for itself.
void writeReplyToProgram(const char* bytes, std::size_t length, void* user) {
    auto* target = static_cast<HarnessReplyTarget*>(user);
    // The target holds pointers into the harness, so the flag is read afresh at each reply and
    // requestMode() can switch the route without registering the callback again.
    if (*target->catchReply) {
        target->caught->append(bytes, length);
        return;
    }
    int master = *target->master;
    while (length > 0) {
        ssize_t put = ::write(master, bytes, length);
        if (put <= 0) return;
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
}

// The session leader of a job's terminal, standing in for the shell. As a
// shell does, it takes the terminal back, with its own modes, when the job
// stops, and on 'f' (fg) gives the job the terminal with the modes the job
// had, then SIGCONT; on 'b' (bg) it only continues the job. It ends with the
// job's status. It tells the test its job's pid, then an 'S' for each stop
// once it has taken the terminal back, so that the test sees the state a
// shell's prompt shows, not the moment in between. `shellModes` are the
// terminal's modes from before the job was started, which may set its own
// before this process runs.
[[noreturn]] void runStandInShell(pid_t job, int control, int jobReport, const termios& shellModes) {
    ::setpgid(job, job);  // also done by the job itself: whichever runs first
    // The pid must be the first thing in the pipe: start() reads exactly sizeof(pid_t) bytes as
    // the pid and treats whatever follows as stop reports.
    ssize_t ignored = ::write(jobReport, &job, sizeof job);
    (void)ignored;
    ::signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from a group that may be in the background
    ::signal(SIGPIPE, SIG_IGN);  // a report after the test has gone
    termios jobModes{};
    // Stays false until the job has been stopped while it owned the terminal. Until then 'f'
    // leaves the modes alone, as there are none of the job's to restore.
    bool jobModesKnown = false;
    for (;;) {
        int status = 0;
        // WUNTRACED makes stops visible as well as the end, and WNOHANG keeps the loop free to
        // serve commands; the poll below sets its pace.
        pid_t done = ::waitpid(job, &status, WNOHANG | WUNTRACED);
        if (done == job && WIFSTOPPED(status)) {
            // A job that stops in the background never had the terminal, so there is nothing to
            // take back and its modes must not be recorded. When it did have it, its modes are
            // saved before the shell's are put in place.
            if (::tcgetpgrp(0) == job) {
                jobModesKnown = ::tcgetattr(0, &jobModes) == 0;
                ::tcsetpgrp(0, ::getpgrp());
                ::tcsetattr(0, TCSADRAIN, &shellModes);
            }
            char stopped = 'S';
            ignored = ::write(jobReport, &stopped, 1);
        } else if (done == job) {
            // The harness waits for this process, not for the job, so the job's end is reproduced
            // here: the same exit code, or death by the same signal. The 128 + n exit is reached
            // only if that signal does not kill this process.
            if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
            ::signal(WTERMSIG(status), SIG_DFL);
            ::kill(::getpid(), WTERMSIG(status));
            ::_exit(128 + WTERMSIG(status));
        }
        // Waits at most 10 ms for a command, which also bounds how long a stop or an exit goes
        // unnoticed.
        pollfd wait = {control, POLLIN, 0};
        if (::poll(&wait, 1, 10) > 0) {
            char command = 0;
            if (::read(control, &command, 1) == 1 && command == 'f') {
                // Modes, then foreground group, then SIGCONT: the job wakes with the terminal
                // already its own. Continued earlier, it could touch the terminal while still in
                // the background and be stopped again. The negative pid addresses the job's whole
                // group.
                if (jobModesKnown) ::tcsetattr(0, TCSADRAIN, &jobModes);
                ::tcsetpgrp(0, job);
                ::kill(-job, SIGCONT);
            } else if (command == 'b') {
                ::kill(-job, SIGCONT);
            } else if (!(wait.revents & POLLIN) || command == 0) {
                ::kill(-job, SIGKILL);  // the test has gone
            }
        }
    }
}

}  // namespace

// Picks the length by range, then spreads the bits six at a time over continuation bytes. U+00E9
// gives C3 A9, U+2588 gives E2 96 88 and U+1F600 gives F0 9F 98 80. The value is not checked, so
// the caller must pass a valid code point.
std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TerminalHarness::TerminalHarness() = default;

TerminalHarness::~TerminalHarness() {
    if (jobPid_ > 0 && !exited_) ::kill(jobPid_, SIGKILL);
    if (shellControl_ >= 0) ::close(shellControl_);
    if (shellReport_ >= 0) ::close(shellReport_);
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    // screen_ belongs to vterm_ and goes with it, so it is not freed separately.
    if (vterm_ != nullptr) vterm_free(vterm_);
    if (master_ >= 0) ::close(master_);
}

// Returns false when the terminal, the pipes, the fork or the job's pid cannot be had. Later
// failures in the child appear as its exit status: 124 for the job's fork, 125 for dropping
// privileges, 126 for the working directory, 127 for the exec. argv[0] must be a path, as execv
// does not search PATH, and a relative one is resolved from workingDirectory.
bool TerminalHarness::start(const std::vector<std::string>& argv,
                            const std::string& workingDirectory, const HarnessOptions& options) {
    rows_ = options.rows;
    columns_ = options.columns;
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return false;
    // The usual modes of a terminal emulator's shell.
    termios modes;
    ::tcgetattr(slave, &modes);
    modes.c_iflag = ICRNL | IXON | IUTF8;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
    // Ctrl-C, Ctrl-\, Ctrl-Z and DEL. While the program leaves ISIG on, typing byte 3 raises
    // SIGINT instead of arriving as input.
    modes.c_cc[VINTR] = 3;
    modes.c_cc[VQUIT] = 0x1C;
    modes.c_cc[VSUSP] = 0x1A;
    modes.c_cc[VERASE] = 0x7F;
    ::tcsetattr(slave, TCSANOW, &modes);
    ::tcgetattr(slave, &startModes_);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);

    int outputFile = -1;
    if (!options.standardOutputFile.empty()) {
        // Opened before the fork, so a relative name refers to the test's own directory rather
        // than workingDirectory, and the test's own rights apply even when the program runs as
        // nobody. dup2 gives the child a copy without the close-on-exec flag.
        outputFile = ::open(options.standardOutputFile.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    int control[2] = {-1, -1};  // commands to the stand-in shell
    int jobReport[2] = {-1, -1};  // the job's pid from it
    bool asJob = options.asBackgroundJob || options.asForegroundJob;
    // Close-on-exec keeps the pipe ends out of the program under test, which would otherwise
    // inherit them across execv.
    if (asJob && (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(jobReport, O_CLOEXEC) != 0)) {
        return false;
    }
    pid_ = ::fork();
    if (pid_ < 0) return false;
    // setsid has to precede TIOCSCTTY: only a session leader without a controlling terminal can
    // acquire one.
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(outputFile >= 0 ? outputFile : slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        if (asJob) {
            termios shellModes{};
            ::tcgetattr(0, &shellModes);
            pid_t job = ::fork();
            if (job < 0) ::_exit(124);
            if (job == 0) {
                ::setpgid(0, 0);
                ::close(control[0]);
                ::close(jobReport[1]);
                // tcsetpgrp from a background group raises SIGTTOU, which would stop the job
                // before it started. The default action is restored afterwards because an ignored
                // signal stays ignored across exec and would change how the program behaves.
                if (options.asForegroundJob) {
                    // As a shell's child does before it runs the command.
                    ::signal(SIGTTOU, SIG_IGN);
                    ::tcsetpgrp(0, ::getpgrp());
                    ::signal(SIGTTOU, SIG_DFL);
                }
            } else {
                // Only the job goes on from here to the exec below, so a job and a directly
                // started program share the same setup of environment and user.
                runStandInShell(job, control[0], jobReport[1], shellModes);  // does not return
            }
        }
        ::setenv("TERM", options.term.c_str(), 1);
        // Splits at the first '=', so a value may contain more of them: "A=b=c" sets A to "b=c".
        // These come after TERM and can therefore override it.
        for (const std::string& entry : options.environment) {
            std::size_t equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        // The terminal is handed over while the process may still be root, since an ordinary user
        // cannot give a file away.
        if (options.asNobody) {
            if (::fchown(0, 65534, 65534) != 0) {
                // The terminal stays usable through /dev/tty without it.
            }
            if (!dropToNobody()) ::_exit(125);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(slave);
    if (outputFile >= 0) ::close(outputFile);
    if (asJob) {
        ::close(control[0]);
        ::close(jobReport[1]);
        shellControl_ = control[1];
        pid_t job = -1;
        if (::read(jobReport[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job)) jobPid_ = job;
        shellReport_ = jobReport[0];
        ::fcntl(shellReport_, F_SETFL, ::fcntl(shellReport_, F_GETFL) | O_NONBLOCK);
        if (jobPid_ <= 0) return false;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    vterm_ = vterm_new(rows_, columns_);
    terminalCharset_ = options.terminalCharset;
    // The two 8-bit charsets also run libvterm in UTF-8 mode, because feed() translates their
    // bytes to UTF-8 first.
    vterm_set_utf8(vterm_, terminalCharset_ == Charset::Ascii ? 0 : 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_reset(screen_, 1);
    vterm_obtain_state(vterm_);
    drawsControlGlyphs_ = options.drawsControlGlyphs;
    // These point at members, which stay put because the harness cannot be copied.
    replyTarget_ = {&master_, &catchReply_, &modeReply_};
    vterm_output_set_callback(vterm_, writeReplyToProgram, &replyTarget_);
    return true;
}

// Follows CSI ? 1036 h, l, s and r (one parameter each, as programs send
// them), across reads.
void TerminalHarness::followModes(const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char c = bytes[i];
        // An ESC always starts afresh, dropping any unfinished sequence. pendingSequence_ is a
        // member so that a sequence split between two reads is still recognised.
        if (c == '\033') {
            pendingSequence_.assign(1, '\033');
            continue;
        }
        if (pendingSequence_.empty()) continue;
        pendingSequence_ += c;
        if (pendingSequence_.size() == 2 && c != '[') {
            // A final byte ends the sequence. The size test is needed because '[' itself lies
            // between 0x40 and 0x7E and would end it at once.
            pendingSequence_.clear();
        } else if (pendingSequence_.size() > 2 && c >= 0x40 && c <= 0x7E) {
            // ESC, '[', '?', four digits and the final letter make exactly 8 bytes, so longer
            // forms such as "?1036;25h" do not match.
            if (pendingSequence_.rfind("\033[?1036", 0) == 0 && pendingSequence_.size() == 8) {
                if (c == 'h' || c == 'l') altSendsEscape_ = c == 'h';
                if (c == 's') altSendsEscapeSaved_ = altSendsEscape_;
                if (c == 'r') altSendsEscape_ = altSendsEscapeSaved_;
            }
            pendingSequence_.clear();
        } else if (pendingSequence_.size() > 16) {
            // Gives up on overlong sequences, so the buffer stays small whatever the program
            // prints.
            pendingSequence_.clear();
        }
    }
}

int TerminalHarness::requestMode(int mode) {
    if (mode == 1036) return altSendsEscape_ ? 1 : 2;
    std::string request = std::string("\033[?").append(std::to_string(mode)).append("$p");
    modeReply_.clear();
    // libvterm calls the output callback from within vterm_input_write, so the flag need be up
    // only for this one call; replies to the program are not diverted.
    catchReply_ = true;
    vterm_input_write(vterm_, request.data(), request.size());
    catchReply_ = false;
    // CSI ? mode ; Ps $ y
    std::string prefix = std::string("\033[?").append(std::to_string(mode)).append(";");
    // For mode 25 the prefix is "ESC[?25;", 6 characters, and a reply of "ESC[?25;1$y" has its
    // digit at index 6, giving 1. The 3 covers the digit, '$' and 'y'. No matching reply counts as
    // an unknown mode.
    if (modeReply_.rfind(prefix, 0) != 0 || modeReply_.size() < prefix.size() + 3) return 0;
    return modeReply_[prefix.size()] - '0';
}

void TerminalHarness::feed(const char* bytes, std::size_t length) {
    // The count and the transcript hold the raw bytes, before any charset decoding.
    bytesReceived_ += length;
    transcript_.append(bytes, length);
    followModes(bytes, length);
    if (terminalCharset_ != Charset::Latin1 && terminalCharset_ != Charset::Cp437) {
        vterm_input_write(vterm_, bytes, length);
        return;
    }
    // The 8-bit terminal's own decoding, byte by byte (escape sequences are
    // ASCII), handed to libvterm as UTF-8.
    std::string decoded;
    for (std::size_t i = 0; i < length; ++i) {
        auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (terminalCharset_ == Charset::Cp437) {
            bool control = drawsControlGlyphs_ ? cp437AlwaysActedOn(byte) : cp437ControlByte(byte);
            // DEL is left out of the plain range: it passes unchanged only when the control test
            // says so, and is otherwise drawn as a glyph like the bytes from 0x80 up.
            bool asItIs = control || (byte >= 0x20 && byte < 0x7F);
            decoded += asItIs ? std::string(1, bytes[i]) : utf8Of(cp437Glyph(byte));
        } else {
            // 0xE9 becomes C3 A9, and the C1 byte 0x9B becomes C2 9B, the UTF-8 form of the same
            // code.
            decoded += byte < 0x80 ? std::string(1, bytes[i]) : utf8Of(byte);  // C1 stays a control
        }
    }
    vterm_input_write(vterm_, decoded.data(), decoded.size());
}

void TerminalHarness::reap(bool wait) {
    if (exited_ || pid_ <= 0) return;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (done != pid_) return;
    exited_ = true;
    if (WIFEXITED(status)) {
        exitStatus_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        termSignal_ = WTERMSIG(status);
    }
}

// An empty `done` means reading until the timeout or the program's end, and then returns true.
// Otherwise the condition is tested once more on the way out, so output read last still counts.
bool TerminalHarness::pumpUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        if (done && done()) return true;
        // Once the program has gone, its last output is drained, then the
        // condition is tested a final time.
        bool wasExited = exited_;
        // The exit flag is sampled before the read: only a full pass that began after the exit and
        // brought no output proves the terminal drained. Testing exited_ after reap() could lose
        // output written just before the end.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return done ? done() : true;
        pollfd fd = {master_, POLLIN, 0};
        // Capped at 20 ms so that an exit, or a condition that depends on time, is noticed even
        // when the program prints nothing.
        int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
        bool gotOutput = false;
        if (ready > 0 && (fd.revents & POLLIN)) {
            ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0) {
                feed(buffer, static_cast<std::size_t>(got));
                gotOutput = true;
            }
        }
        reap(false);
        if (wasExited && !gotOutput) return done ? done() : true;
        // A hung-up terminal makes poll return at once, so the short sleep below keeps the loop
        // from spinning until the exit can be collected.
        if (ready > 0 && (fd.revents & (POLLHUP | POLLERR)) && !(fd.revents & POLLIN)) {
            // Every holder of the terminal has closed it.
            if (exited_) return done ? done() : true;
            ::usleep(1000);
        }
    }
}

void TerminalHarness::pumpFor(std::chrono::milliseconds duration) {
    Clock::time_point until = Clock::now() + duration;
    // The extra 50 ms let the time condition end the wait rather than the timeout. It returns
    // sooner if the program has exited and its output is drained.
    pumpUntil([until] { return Clock::now() >= until; }, duration + std::chrono::milliseconds(50));
}

bool TerminalHarness::waitForExit(std::chrono::milliseconds timeout) {
    // The condition never holds, so this ends only with the program's exit or the timeout, and
    // exited_ tells which.
    pumpUntil([] { return false; }, timeout);
    reap(false);
    return exited_;
}

void TerminalHarness::type(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(master_, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // The terminal's input queue is full. Reading output here is what lets things move: a
            // program blocked on writing to a full terminal would never get round to reading its
            // keys.
            pumpFor(std::chrono::milliseconds(5));
        }
    }
}

void TerminalHarness::sendSignal(int signal) {
    if (pid_ > 0 && !exited_) ::kill(programPid(), signal);
}

void TerminalHarness::readShellReports() const {
    char reports[64];
    ssize_t got;
    // The pipe is non-blocking, so this drains what has arrived and stops. start() has already
    // taken the pid, leaving only stop marks.
    while (shellReport_ >= 0 && (got = ::read(shellReport_, reports, sizeof reports)) > 0) {
        if (std::memchr(reports, 'S', static_cast<std::size_t>(got)) != nullptr) stopReported_ = true;
    }
}

void TerminalHarness::bringToForeground() {
    if (shellControl_ < 0) return;
    // Pending reports are drained before the flag is cleared; an 'S' left in the pipe from the old
    // stop would later pass for a new one.
    readShellReports();
    stopReported_ = false;  // the stop the shell reported is over
    char command = 'f';
    ssize_t ignored = ::write(shellControl_, &command, 1);
    (void)ignored;
}

void TerminalHarness::continueInBackground() {
    if (shellControl_ < 0) return;
    readShellReports();
    stopReported_ = false;
    char command = 'b';
    ssize_t ignored = ::write(shellControl_, &command, 1);
    (void)ignored;
}

void TerminalHarness::showShellOutput(std::string_view bytes) {
    // Goes round feed(), so the bytes are neither counted, logged nor decoded: for an 8-bit
    // charset they must already be UTF-8. Mode 1036 is still followed, as a shell may change it
    // too.
    followModes(bytes.data(), bytes.size());
    vterm_input_write(vterm_, bytes.data(), bytes.size());
}

bool TerminalHarness::programStopped() const {
    if (shellReport_ >= 0) {
        readShellReports();
        // The report is required as well as the kernel's state below, because the process shows as
        // stopped slightly before the shell has taken the terminal back.
        if (!stopReported_) return false;
    }
    std::string path = "/proc/" + std::to_string(programPid()) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Zero-filled and read one byte short, so the text is always terminated for strrchr.
    char stat[512] = {};
    ssize_t got = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (got <= 0) return false;
    // "pid (name) state ...": the state follows the name's closing parenthesis.
    const char* close = std::strrchr(stat, ')');
    // The last parenthesis is used since the name may contain one: in "42 (a) b) T 1" the state is
    // T. A lower-case 't' is a stop under a tracer.
    return close != nullptr && close[1] == ' ' && (close[2] == 'T' || close[2] == 't');
}

void TerminalHarness::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
    // Nothing is read between the two size changes, so whatever the program draws in answer to the
    // signal lands on a screen of the new size.
    vterm_set_size(vterm_, rows, columns);
}

ScreenCell TerminalHarness::cell(int column, int row) const {
    ScreenCell result;
    VTermScreenCell raw;
    // libvterm counts from 0, so column 1, row 1 is its 0, 0. A position off the screen returns
    // the default cell, a space in default colours.
    if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw)) return result;
    // Only the first code point is kept; combining marks stored after it are not reported.
    result.glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    result.foreground = pcColourOf(raw.fg, true);
    result.background = pcColourOf(raw.bg, false);
    result.blink = raw.attrs.blink;
    result.bold = raw.attrs.bold;
    // Reverse is reported beside the colours, which are not swapped here: a test for what the eye
    // sees must do that itself.
    result.reverse = raw.attrs.reverse;
    result.foregroundRgb = rgbOf(raw.fg);
    result.backgroundRgb = rgbOf(raw.bg);
    return result;
}

std::string TerminalHarness::text(int column, int row, int length) const {
    std::string out;
    // Length counts cells, not bytes, and the right edge cuts it: on 80 columns, text(78, 1, 5)
    // returns three glyphs.
    for (int c = column; c < column + length && c <= columns_; ++c) out += utf8Of(cell(c, row).glyph);
    return out;
}

std::string TerminalHarness::rowText(int row) const { return text(1, row, columns_); }

int TerminalHarness::cursorColumn() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

int TerminalHarness::cursorRow() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

bool TerminalHarness::screenContains(std::string_view utf8) const {
    // Rows are searched one at a time, so text that wraps onto the next row is not found.
    for (int row = 1; row <= rows_; ++row) {
        if (rowText(row).find(utf8) != std::string::npos) return true;
    }
    return false;
}

// On Linux the master answers with the slave's modes, so this works even after the program has
// closed its side.
termios TerminalHarness::currentModes() const {
    termios modes = {};
    ::tcgetattr(master_, &modes);
    return modes;
}

std::string TerminalHarness::dump() const {
    std::string out;
    for (int row = 1; row <= rows_; ++row) {
        std::string line = rowText(row);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    out += "cursor at column " + std::to_string(cursorColumn()) + ", row " +
           std::to_string(cursorRow()) + "\n";
    return out;
}

bool sameTerminalModes(const termios& a, const termios& b) {
    // Compared field by field, as a memcmp of the whole structure would also take in padding and
    // the line speeds.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
