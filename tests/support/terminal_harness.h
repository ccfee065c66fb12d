// A program under test in a pseudo-terminal whose output feeds a real
// terminal emulator (libvterm): the test types keys and reads every cell's
// glyph, colours and blink and the cursor, as on a user's screen.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "charsets.h"

struct VTerm;
struct VTermScreen;

struct ScreenCell {
    char32_t glyph = U' ';  // a never-written cell reads as a space
    int foreground = -1;    // PC colour 0-15; -1 for the terminal's default
    int background = -1;    // PC colour 0-7;  -1 for the terminal's default
    bool blink = false;
    bool bold = false;
    bool reverse = false;
    int foregroundRgb = -1;  // 0xRRGGBB for a direct colour (38;2;R;G;B), else -1
    int backgroundRgb = -1;
};

struct HarnessOptions {
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";
    // When set, the program's standard output goes to this file instead of
    // the terminal.
    std::string standardOutputFile;
    bool asNobody = false;
    // Starts the program as a background job, as `program &` in a shell: in
    // a process group of its own, while the terminal's foreground is the
    // group of a stand-in shell (the session leader), which brings the job
    // to the foreground on bringToForeground().
    bool asBackgroundJob = false;
    // The same, but the job starts in the foreground, as `program` typed at
    // the shell; a stop gives the terminal back to the stand-in shell, with
    // its own modes, as a shell takes it.
    bool asForegroundJob = false;
    // "NAME=value" entries set in the program's environment.
    std::vector<std::string> environment;
    // The kind of terminal: utf-8 (libvterm as it is), ascii (libvterm with
    // UTF-8 off: bytes from 0x80 up are C1 controls or lose their bit 7),
    // latin1 (an 8-bit terminal: bytes from 0xA0 up are Latin-1 letters, 0x80
    // to 0x9F C1 controls, as luit hands them to xterm; libvterm 0.1.4 with
    // UTF-8 off cannot show them), cp437 (a code page 437 terminal: bytes
    // from 0x20 up are their glyphs, DEL and control bytes are controls,
    // dropped without moving the cursor unless libvterm acts on them, as
    // PuTTY and luit do).
    Charset terminalCharset = Charset::Utf8;
    // cp437 only: a terminal that draws the control bytes as their glyphs,
    // all but those that every such terminal acts on (cp437AlwaysActedOn),
    // as the board world's own terminals do.
    bool drawsControlGlyphs = false;
};

// Where the terminal's replies go: to the program, or caught for a test.
struct HarnessReplyTarget {
    int* master;
    bool* catchReply;
    std::string* caught;
};

class TerminalHarness {
public:
    TerminalHarness();
    ~TerminalHarness();  // kills the program if it still runs
    TerminalHarness(const TerminalHarness&) = delete;
    TerminalHarness& operator=(const TerminalHarness&) = delete;

    // Starts argv[0] with the pseudo-terminal as its controlling terminal and
    // its standard input, output and error.
    bool start(const std::vector<std::string>& argv, const std::string& workingDirectory,
               const HarnessOptions& options = {});

    void type(std::string_view bytes);          // as if typed on the keyboard
    // For a background job: its terminal's foreground becomes its group and
    // it is continued (SIGCONT), as the shell's fg does.
    void bringToForeground();
    // For a stopped job: continued without the terminal, as the shell's bg.
    void continueInBackground();
    // Text as the shell would print it on the terminal (not the program's).
    void showShellOutput(std::string_view bytes);
    // The program's own process (the job's, for a background job).
    pid_t programPid() const { return jobPid_ > 0 ? jobPid_ : pid_; }
    // Whether the program is stopped (job control), as ps shows it; for a
    // job, also only once the stand-in shell has seen the stop since the
    // last fg or bg and taken the terminal back with its own modes.
    bool programStopped() const;
    void sendSignal(int signal);
    void resize(int rows, int columns);         // sets the size and sends SIGWINCH

    // Reads the program's output into the emulator for up to `timeout` or
    // until `done` holds (checked after each read). Returns whether it held.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads whatever arrives during `duration`.
    void pumpFor(std::chrono::milliseconds duration);
    // Reads output until the program has exited; returns false on timeout.
    bool waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    bool exited() const { return exited_; }
    int exitStatus() const { return exitStatus_; }   // -1 when killed by a signal
    int termSignal() const { return termSignal_; }
    pid_t pid() const { return pid_; }
    // The pseudo-terminal's master side, for setting its modes behind the
    // program's back.
    int masterFd() const { return master_; }

    // 1-based column and row, as the programs count them.
    ScreenCell cell(int column, int row) const;
    std::string rowText(int row) const;              // UTF-8, all columns
    std::string text(int column, int row, int length) const;
    int cursorColumn() const;
    int cursorRow() const;
    bool screenContains(std::string_view utf8) const;

    // The pseudo-terminal's modes as the program left (or set) them.
    termios currentModes() const;
    termios modesAtStart() const { return startModes_; }
    std::size_t bytesReceived() const { return bytesReceived_; }
    // The terminal's answer to DECRQM (CSI ? mode $ p), as a program of the
    // shell would ask it: 1 set, 2 reset, 0 a mode it does not know. xterm's
    // 1036 (Alt sends Escape, with its save and restore, CSI ? 1036 s and
    // r) is kept here; the others are libvterm's.
    int requestMode(int mode);
    // Everything the program wrote to the terminal, for diagnosis.
    const std::string& transcript() const { return transcript_; }
    std::string dump() const;                        // the screen as text

private:
    void feed(const char* bytes, std::size_t length);
    void followModes(const char* bytes, std::size_t length);
    void reap(bool wait);
    void readShellReports() const;

    int master_ = -1;
    pid_t pid_ = -1;
    pid_t jobPid_ = -1;       // a background job's process, under the stand-in shell
    int shellControl_ = -1;   // the stand-in shell's command pipe
    int shellReport_ = -1;    // the stand-in shell's reports: the job's pid, then 'S' per stop
    mutable bool stopReported_ = false;
    bool exited_ = false;
    int exitStatus_ = -1;
    int termSignal_ = 0;
    int rows_ = 25;
    int columns_ = 80;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    termios startModes_{};
    Charset terminalCharset_ = Charset::Utf8;
    bool drawsControlGlyphs_ = false;
    std::size_t bytesReceived_ = 0;
    std::string transcript_;
    // xterm's Alt-sends-Escape and its saved value; the sequence being read.
    bool altSendsEscape_ = false;
    bool altSendsEscapeSaved_ = false;
    std::string pendingSequence_;
    std::string modeReply_;   // a reply caught by requestMode
    bool catchReply_ = false;
    HarnessReplyTarget replyTarget_{};
};

// Whether two sets of terminal modes are the same: flags and every special
// character.
bool sameTerminalModes(const termios& a, const termios& b);

// UTF-8 of one code point.
std::string utf8Of(char32_t codePoint);
