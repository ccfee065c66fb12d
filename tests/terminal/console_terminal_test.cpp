// The console on a real terminal: the test-only console driver runs in a
// pseudo-terminal read by a terminal emulator, which shows the screen as a
// user sees it: glyphs, colours, blink, the cursor, keys, the interrupt key
// and the terminal's modes after every way out.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

using namespace std::chrono_literals;

namespace {

// Each child process started in these tests is this one program, and the words after it on its
// command line form a script that it carries out in order.
const std::string driver = CONSOLE_DRIVER_PROGRAM;

// Code page 437 as it must look, code 0 first (0 and 255 blank).
const char32_t* const expectedGlyphRows[16] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼", U" !\"#$%&'()*+,-./", U"0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNO", U"PQRSTUVWXYZ[\\]^_", U"`abcdefghijklmno", U"pqrstuvwxyz{|}~⌂",
    U"ÇüéâäàåçêëèïîìÄÅ", U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", U"áíóúñÑªº¿⌐¬½¼¡«»", U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧", U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", U"αßΓπΣσµτΦΘΩδ∞φε∩", U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",
};

// gtest builds a new fixture for each test, so runs in different tests share neither files nor
// screen. Members are destroyed in reverse order: the terminal goes first, while the directory its
// program runs in still exists. Tests that need several runs make their own harness and share only
// `scratch`.
struct DriverTest : ::testing::Test {
    ScratchDirectory scratch;
    TerminalHarness terminal;

    // The script is taken by value because the driver's path is put in front of it. A failed
    // ASSERT here leaves only this helper, so the test body goes on and fails at its next wait.
    void start(std::vector<std::string> script, const HarnessOptions& options = {}) {
        script.insert(script.begin(), driver);
        ASSERT_TRUE(terminal.start(script, scratch.path, options));
    }
    // Gives false on a timeout, so callers must assert the result. Text on the screen proves only
    // that its bytes have arrived, not that the driver has returned from the flush that sent them;
    // where that matters, use waitForMark.
    bool waitFor(const std::string& utf8, std::chrono::milliseconds timeout = 10s) {
        return terminal.pumpUntil([&] { return terminal.screenContains(utf8); }, timeout);
    }
    // The file the driver's "mark" command creates once every command
    // before it is done.
    std::string mark() const { return scratch.file("mark"); }
    // The script must pass the path from mark() to its "mark" command. Nothing here removes the
    // file, so a second wait in the same test would succeed at once.
    bool waitForMark() {
        return terminal.pumpUntil([&] { return ::access(mark().c_str(), F_OK) == 0; });
    }
    // The first rows joined, without trailing blanks: where the driver's key
    // codes appear.
    std::string keyRows() const {
        // Rows are joined with nothing between them, so codes that run past the right edge read on
        // without a break. The blank that follows the last code is trimmed as well, so expected
        // strings must not end in one.
        std::string text;
        for (int row = 1; row <= 5; ++row) text += terminal.rowText(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    // Not ending in time is fatal, because there is no status to compare yet. A wrong status is
    // not, so the checks of the screen that follow still run and show more of what happened.
    void expectExit(int status) {
        ASSERT_TRUE(terminal.waitForExit(20s)) << terminal.dump();
        EXPECT_EQ(terminal.exitStatus(), status) << terminal.dump();
    }
};

bool rawModesSet(const termios& modes) {
    return !(modes.c_lflag & (ICANON | ECHO | IEXTEN)) && (modes.c_lflag & ISIG) &&
           (modes.c_lflag & NOFLSH) && !(modes.c_iflag & (ICRNL | IXON | IGNBRK)) &&
           (modes.c_iflag & BRKINT) && modes.c_cc[VINTR] == 0x1C && modes.c_cc[VQUIT] == 0 &&
           modes.c_cc[VSUSP] == 0;
}

// Compares the four flag words and the control characters listed here. Line speeds and other
// entries of c_cc do not count, so a difference there goes unnoticed.
bool sameModes(const termios& a, const termios& b) {
    const int characters[] = {VINTR, VQUIT, VSUSP, VERASE, VKILL, VEOF, VMIN, VTIME, VSTART, VSTOP};
    for (int c : characters) {
        if (a.c_cc[c] != b.c_cc[c]) return false;
    }
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag;
}

// The terminal as the program found it: modes, colours reset after the
// last drawing, xterm's Alt handling back, no alternate screen.
void expectTerminalRestored(const TerminalHarness& terminal) {
    EXPECT_TRUE(sameModes(terminal.currentModes(), terminal.modesAtStart())) << "modes not restored";
    const std::string& sent = terminal.transcript();
    // Searching from the end means that only what follows the last reset is judged; drawing before
    // it may use any colours. ASSERT is needed because the position is used in the substr below.
    std::size_t reset = sent.rfind("\033[0m\033[?1036r");
    ASSERT_NE(reset, std::string::npos) << "no reset at the end";
    std::string after = sent.substr(reset + std::strlen("\033[0m\033[?1036r"));
    std::size_t report = after.find("Runtime error ");
    if (report != std::string::npos) {
        // Only the report line follows, and after it, from standard error,
        // the line naming the failure: plain text, with only each row it
        // reaches erased to its end (CSI K) in the terminal's colours.
        std::size_t lineEnd = after.find('\n', report);
        if (lineEnd != std::string::npos) {
            std::string below = after.substr(lineEnd);
            // Each pass drops the three bytes of one CSI K and searches again from the start. Any
            // other sequence survives: "\033[K\033[1mX" becomes "\033[1mX" and fails the check
            // below.
            for (std::size_t erase = below.find("\033[K"); erase != std::string::npos; erase = below.find("\033[K")) {
                below.erase(erase, 3);
            }
            EXPECT_EQ(below.find("\033["), std::string::npos) << "drawing after the report";
            // With the lines below cut off, the report is the last thing in `after`, so the check
            // of its final four bytes meets the colour reset and not the text from standard error.
            after.resize(lineEnd);
        }
        // The report line: bare, or in one colour change and reset after it
        // (the line end as the terminal's output modes send it).
        while (!after.empty() && (after.back() == '\r' || after.back() == '\n')) after.pop_back();
        // A report at index 0 is bare and needs no reset. Anything in front of it must be the
        // colour change, and then the line has to end with the four bytes of "\033[0m".
        if (report > 0) {
            ASSERT_GE(after.size(), 4u);
            EXPECT_EQ(after.substr(after.size() - 4), "\033[0m") << "colours not reset after the report";
            // Looking backwards from the report must find a sequence at index 0, which means there
            // is just one in front of it. In "\033[94mRuntime error" the report is at 5 and the
            // search gives 0; a second sequence before the text would give a higher index.
            EXPECT_EQ(after.rfind("\033[", report), 0u) << "drawing after the reset";
            // Keeps the report's text alone, without the colour change and the reset, so the check
            // that follows also catches a sequence in the middle of the line.
            after = after.substr(report, after.size() - 4 - report);
        }
    }
    EXPECT_EQ(after.find("\033["), std::string::npos) << "drawing after the reset";
    EXPECT_EQ(sent.find("\033[?1036l"), std::string::npos) << "Alt-sends-Escape switched off, not restored";
    for (const char* alternate : {"\033[?1049h", "\033[?1047h", "\033[?47h"}) {
        EXPECT_EQ(sent.find(alternate), std::string::npos) << "alternate screen";
    }
}

// Expected key codes carry a blank after each number, so counting blanks counts the results of
// nextKey: "0 59 " is two.
int spacesIn(const std::string& text) {
    int count = 0;
    for (char c : text) count += c == ' ';
    return count;
}

}  // namespace

TEST_F(DriverTest, AllCodePage437GlyphsInExplicitColours) {
    start({"glyphs", "end"});
    expectExit(0);
    // Codes fill the 80-column screen from the top left, while the table has 16 to a row. Code 179
    // is read from column 20 of row 3 and compared with entry 3 of table row 11, the single
    // vertical line.
    for (int code = 0; code < 256; ++code) {
        ScreenCell cell = terminal.cell(code % 80 + 1, code / 80 + 1);
        EXPECT_EQ(cell.glyph, expectedGlyphRows[code / 16][code % 16]) << "code " << code;
    }
    // The whole screen is checked, including cells without a glyph from the script: each must have
    // colours 7 on 0 set explicitly. A cell left in the terminal's own colours would give -1.
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            ScreenCell cell = terminal.cell(column, row);
            ASSERT_EQ(cell.foreground, 7) << column << "," << row;
            ASSERT_EQ(cell.background, 0) << column << "," << row;
            ASSERT_FALSE(cell.blink);
        }
    }
    expectTerminalRestored(terminal);
}

TEST_F(DriverTest, EveryForegroundOnEveryBackgroundWithAndWithoutBlink) {
    start({"attributes", "end"});
    expectExit(0);
    // The low four bits are the foreground, the next three the background, and the top bit is
    // blink. Attribute 0x9E (158), at column 79 of row 2, must show 14 on 1, blinking.
    for (int attribute = 0; attribute < 256; ++attribute) {
        ScreenCell cell = terminal.cell(attribute % 80 + 1, attribute / 80 + 1);
        EXPECT_EQ(cell.glyph, U'X');
        EXPECT_EQ(cell.foreground, attribute & 0x0F) << "attribute " << attribute;
        EXPECT_EQ(cell.background, (attribute >> 4) & 0x07) << "attribute " << attribute;
        EXPECT_EQ(cell.blink, (attribute & 0x80) != 0) << "attribute " << attribute;
        // Bright foregrounds must be sent as colours 8 to 15. Bold with a dark colour could look
        // alike on some terminals but would not be the same cell.
        EXPECT_FALSE(cell.bold) << "attribute " << attribute;
    }
    EXPECT_EQ(terminal.cell(80, 25).foreground, 7);
    EXPECT_EQ(terminal.cell(80, 25).background, 0);
}

TEST_F(DriverTest, TextAtTheCursorInTextAttributeAndTheCursorShown) {
    // Foreground 140 is 128 + 12: blinking, colour 12, with background 1 kept from before.
    // "Yellow" fills columns 10 to 15, so "Blink" starts at 16. The backslash is doubled so that
    // the driver gets the escape as text and makes the bell itself.
    start({"blank", "move", "10", "5", "fg", "14", "bg", "1", "text", "Yellow", "flush",
           "fg", "140", "text", "Blink", "endline", "fg", "7", "bg", "0", "text", "A\\x07B", "flush", "end"});
    expectExit(0);
    EXPECT_EQ(terminal.text(10, 5, 11), "YellowBlink");
    ScreenCell yellow = terminal.cell(10, 5), blinking = terminal.cell(16, 5);
    EXPECT_EQ(yellow.foreground, 14);
    EXPECT_EQ(yellow.background, 1);
    EXPECT_FALSE(yellow.blink);
    EXPECT_EQ(blinking.foreground, 12);
    EXPECT_EQ(blinking.background, 1);
    EXPECT_TRUE(blinking.blink);
    EXPECT_EQ(terminal.text(1, 6, 3), "AB ");  // the bell shows nothing
    EXPECT_NE(terminal.transcript().find('\a'), std::string::npos);
    EXPECT_EQ(terminal.cursorColumn(), 3);
    EXPECT_EQ(terminal.cursorRow(), 6);
    EXPECT_EQ(terminal.cell(40, 20).foreground, 7);  // blank cells too are explicit
    expectTerminalRestored(terminal);
}

TEST_F(DriverTest, ClippedToASmallerTerminalNeverWrappedOrScrolled) {
    struct Case {
        int rows, columns;
    };
    for (Case size : {Case{24, 80}, Case{10, 40}}) {
        TerminalHarness small;
        HarnessOptions options;
        options.rows = size.rows;
        options.columns = size.columns;
        // On the program's own 80 columns, "abcdefghij" from column 75 puts "ghij" at the start of
        // row 2, whatever the terminal's width. "XYZW" from column 38 reaches column 41, so a
        // 40-column terminal must lose the W. The last move puts the cursor at column 42, past
        // that terminal's edge too.
        ASSERT_TRUE(small.start({driver, "blank", "move", "75", "1", "text", "abcdefghij", "flush", "move", "38",
                                 "10", "text", "XYZW", "flush", "move", "1", "24", "text", "row24", "flush",
                                 "move", "1", "25", "text", "row25", "flush", "move", "42", "10", "end"},
                                scratch.path, options));
        ASSERT_TRUE(small.waitForExit(20s));
        EXPECT_EQ(small.exitStatus(), 0);
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) + "\n" + small.dump());
        EXPECT_EQ(small.text(1, 2, 5), "ghij ");
        EXPECT_EQ(small.text(38, 10, 3), "XYZ");
        EXPECT_FALSE(small.screenContains("row25"));
        if (size.columns == 80) {
            EXPECT_EQ(small.text(75, 1, 6), "abcdef");
            EXPECT_EQ(small.text(38, 10, 4), "XYZW");
            EXPECT_EQ(small.text(1, 24, 5), "row24");
            EXPECT_EQ(small.cursorColumn(), 42);
        } else {
            // Nothing of "abcdef" may appear in the narrow terminal's first row, and the W may not
            // turn up anywhere, as it would if the terminal had wrapped it. The cursor is held at
            // the last column.
            EXPECT_EQ(small.rowText(1), std::string(40, ' '));
            EXPECT_FALSE(small.screenContains("W"));
            EXPECT_EQ(small.cursorColumn(), 40);
        }
        EXPECT_EQ(small.cursorRow(), 10);
        expectTerminalRestored(small);
    }
}

TEST_F(DriverTest, NothingIsDrawnBeforeTheProgramDraws) {
    // The script writes and flushes without "blank" first, and the sleep leaves time for anything
    // wrongly sent to arrive. Only the error report may then appear, in the first row.
    start({"text", "abc", "flush", "sleep", "100", "error", "2"});
    expectExit(2);
    EXPECT_EQ(terminal.transcript().find("abc"), std::string::npos);
    EXPECT_EQ(terminal.transcript().find("\033[2J"), std::string::npos);
    EXPECT_EQ(terminal.rowText(1).rfind("Runtime error 002 at 0001:0234.", 0), 0u) << terminal.dump();
    // On the shell's screen, the line keeps the terminal's own colours.
    EXPECT_EQ(terminal.cell(1, 1).foreground, -1);
    EXPECT_EQ(terminal.cell(1, 1).background, -1);
    expectTerminalRestored(terminal);
}

TEST_F(DriverTest, InterruptBeforeAnythingIsDrawnShowsCaretCAtTheCursor) {
    // The driver's own script raises signal 2 (SIGINT), so it is pending before the first flush
    // and the test depends on no timing.
    start({"signal", "2", "flush", "end"});
    expectExit(255);
    EXPECT_EQ(terminal.rowText(1).rfind("^C", 0), 0u) << terminal.dump();
    EXPECT_EQ(terminal.cursorColumn(), 1);
    EXPECT_EQ(terminal.cursorRow(), 2);
    EXPECT_EQ(terminal.transcript().find("\033[2J"), std::string::npos) << "the terminal was cleared";
    expectTerminalRestored(terminal);
}

TEST_F(DriverTest, BytesSentAreBoundedByFramesNotUpdates) {
    start({"blank", "updates", "100000", "end"});
    expectExit(0);
    // Updates count from 0, so the last of 100000 shows 99999. Sending each text in full would
    // take over a million bytes; the limit below allows less than one byte per update.
    EXPECT_EQ(terminal.text(5, 10, 13), "Update 99999.");
    EXPECT_LT(terminal.bytesReceived(), 100000u);
}

TEST_F(DriverTest, RawModesWhileRunningAndAfterStopAndContinue) {
    // The final "keys" keeps the program blocked in a read, so the stop and the continue both
    // reach it while it waits, and one typed key ends it.
    start({"blank", "text", "Hello", "flush", "keys", "1", "end"});
    ASSERT_TRUE(waitFor("Hello"));
    EXPECT_TRUE(rawModesSet(terminal.currentModes()));
    // xterm's Alt-sends-Escape setting is saved before it is turned on.
    EXPECT_EQ(terminal.transcript().find("\033[?1036s\033[?1036h"), 0u);

    terminal.sendSignal(SIGTSTP);
    EXPECT_TRUE(terminal.pumpUntil([&] { return sameModes(terminal.currentModes(), terminal.modesAtStart()); }, 5s))
        << "not restored on stop";
    EXPECT_TRUE(terminal.screenContains("Hello"));
    // The transcript keeps the first "Hello" too. Searching from this size on finds only one sent
    // after the continue, which proves a redraw.
    std::size_t sentBeforeContinue = terminal.transcript().size();

    terminal.sendSignal(SIGCONT);
    EXPECT_TRUE(terminal.pumpUntil([&] { return rawModesSet(terminal.currentModes()); }, 5s)) << "not taken back";
    EXPECT_TRUE(terminal.pumpUntil(
        [&] { return terminal.transcript().find("Hello", sentBeforeContinue) != std::string::npos; }, 5s))
        << "not redrawn";
    terminal.type("a");
    expectExit(0);
    EXPECT_EQ(terminal.text(6, 1, 3), "97 ");
    expectTerminalRestored(terminal);
}

TEST_F(DriverTest, ResizeRedrawsTheWholeScreen) {
    HarnessOptions options;
    options.rows = 24;
    start({"blank", "move", "1", "25", "text", "Bottom", "flush", "move", "1", "1", "text", "Top", "flush", "keys",
           "1", "end"},
          options);
    // "Top" is flushed after "Bottom", so once it shows, the absence of "Bottom" is due to the
    // missing row 25 and not to delay. The script writes nothing more, so only a redraw can bring
    // "Bottom" in after the resize.
    ASSERT_TRUE(waitFor("Top"));
    EXPECT_FALSE(terminal.screenContains("Bottom"));
    terminal.resize(25, 80);
    EXPECT_TRUE(terminal.pumpUntil([&] { return terminal.text(1, 25, 6) == "Bottom"; }, 5s)) << terminal.dump();
    terminal.type("\r");
    expectExit(0);
}

// Keys typed one after another, each as a terminal sends it, and the codes
// that nextKey gives for it.
struct TypedKey {
    std::string bytes;
    // Decimal numbers, each followed by a blank; an extended key gives 0 and then its scan code.
    // Empty means that the bytes must produce nothing.
    std::string codes;
};

void expectTypedKeys(const std::string& term, const std::vector<TypedKey>& keys) {
    ScratchDirectory scratch;
    TerminalHarness terminal;
    HarnessOptions options;
    options.term = term;
    // The driver is told to read just this many codes and then end, so a key that gives too few
    // would leave it waiting.
    int count = 0;
    for (const TypedKey& key : keys) count += spacesIn(key.codes);
    ASSERT_TRUE(terminal.start({driver, "blank", "text", "ready", "flush", "blank", "keys", std::to_string(count), "end"},
                               scratch.path, options));
    // Keys typed before the program has begun to draw could meet the terminal's earlier modes. The
    // transcript is searched for the clear because the second "blank" may wipe "ready" before it
    // is ever seen.
    ASSERT_TRUE(terminal.pumpUntil([&] { return terminal.transcript().find("\033[2J") != std::string::npos; }));
    std::string expected;
    for (const TypedKey& key : keys) {
        terminal.type(key.bytes);
        expected += key.codes;
        // Drops the final blank, as the text read from the screen is trimmed. With nothing
        // expected yet, the size wraps round to npos and substr still gives an empty string.
        std::string wanted = expected.substr(0, expected.size() - 1);
        // The next key is typed only once this one's codes show, so a lone ESC cannot join with
        // the bytes after it. For a key that gives nothing the condition already holds; stray
        // codes from it would spoil the comparison for the next key.
        bool shown = terminal.pumpUntil(
            [&] {
                std::string text;
                for (int row = 1; row <= 5; ++row) text += terminal.rowText(row);
                while (!text.empty() && text.back() == ' ') text.pop_back();
                return text == wanted;
            },
            5s);
        ASSERT_TRUE(shown) << term << ": after typing the key for \"" << key.codes << "\"\n" << terminal.dump();
    }
    ASSERT_TRUE(terminal.waitForExit(10s));
    EXPECT_EQ(terminal.exitStatus(), 0);
    expectTerminalRestored(terminal);
}

TEST(ConsoleKeys, XtermKeysGivePcCodes) {
    // Characters beyond ASCII arrive as UTF-8 and become code page 437: é is entry 2 of glyph row
    // 8, so 8 * 16 + 2 = 130. The zero byte needs the counted constructor, since a string made
    // from the literal "\0" would be empty.
    expectTypedKeys("xterm-256color",
                    {
                        {"\033OP", "0 59 "}, {"\033[1;2P", "0 84 "}, {"\033[1;5P", "0 94 "}, {"\033[1;3P", "0 104 "},
                        {"\033[18;3~", "0 110 "}, {"\033[23~", "0 133 "}, {"\033[24~", "0 134 "},
                        {"\033[A", "0 72 "}, {"\033[6~", "0 81 "}, {"\033[1;5C", "0 116 "}, {"\033[Z", "0 15 "},
                        {"\033n", "0 49 "}, {"\0331", "0 120 "},
                        {"\x7F", "8 "}, {"\x08", "8 "}, {"\r", "13 "}, {"\t", "9 "},  // BS is Ctrl+H
                        {"\x03", "3 "}, {"\x13", "19 "}, {"\x11", "17 "}, {"\x1A", "26 "}, {std::string(1, '\0'), "0 3 "},
                        {"\xC3\xA9", "130 "}, {"\xE2\x96\x88", "219 "},
                        {"\033[99~", ""}, {"x", "120 "},  // an unknown sequence leaves nothing
                        {"\033", "27 "},                  // a lone ESC, after the short wait
                        {"abc", "97 98 99 "},
                    });
}

TEST(ConsoleKeys, TerminalTypeDecidesSequencesThatTerminalsShare) {
    // The same bytes "\033[23~" must give 0 84 here and under "linux", but 0 133 under xterm and
    // tmux, so decoding has to depend on the terminal type passed to the program.
    expectTypedKeys("rxvt-unicode-256color",
                    {{"\033[23~", "0 84 "}, {"\033[11~", "0 59 "}, {"\033\033[11~", "0 104 "}, {"\033[7~", "0 71 "}});
    expectTypedKeys("linux", {{"\033[[A", "0 59 "}, {"\033[23~", "0 84 "}, {"\033\t", "0 15 "}});
    expectTypedKeys("tmux-256color", {{"\033[1~", "0 71 "}, {"\033[4~", "0 79 "}, {"\033[23~", "0 133 "}});
}

TEST_F(DriverTest, KeysTypedAheadComeInOrder) {
    start({"blank", "text", "ready", "flush", "sleep", "300", "blank", "keys", "4", "end"});
    ASSERT_TRUE(waitFor("ready"));
    // All the keys go in as one write while the driver sleeps. They give four results, because the
    // middle one counts twice: 113, 0 and 59, 122.
    terminal.type("q\033OPz");
    expectExit(0);
    EXPECT_EQ(keyRows(), "113 0 59 122");
}

TEST_F(DriverTest, InterruptWhileWaitingForAKey) {
    struct Way {
        const char* name;
        int signal;  // 0: the interrupt key typed
    };
    const Way ways[] = {{"Ctrl-\\", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TerminalHarness waiting;
        ASSERT_TRUE(waiting.start({driver, "blank", "move", "1", "3", "fg", "14", "bg", "1", "text", "Prompt? ", "flush",
                                   "keys", "1", "text", "never", "flush", "end"},
                                  scratch.path));
        ASSERT_TRUE(waiting.pumpUntil([&] { return waiting.screenContains("Prompt?"); }));
        waiting.pumpFor(100ms);  // the program is waiting now
        // The typed byte becomes a signal only through the terminal's interrupt character; the
        // other ways signal the program directly. All must end alike, with status 255.
        if (way.signal == 0) {
            waiting.type("\x1C");
        } else {
            waiting.sendSignal(way.signal);
        }
        ASSERT_TRUE(waiting.waitForExit(10s));
        EXPECT_EQ(waiting.exitStatus(), 255) << waiting.dump();
        // The prompt with its blank is 8 characters, so the caret stands in column 9, in the
        // prompt's colours. The line end then puts the cursor in column 1 of row 4.
        EXPECT_EQ(waiting.text(1, 3, 10), "Prompt? ^C");
        ScreenCell caret = waiting.cell(9, 3);
        EXPECT_EQ(caret.foreground, 14);
        EXPECT_EQ(caret.background, 1);
        EXPECT_EQ(waiting.cursorColumn(), 1);
        EXPECT_EQ(waiting.cursorRow(), 4);
        EXPECT_FALSE(waiting.screenContains("never"));
        expectTerminalRestored(waiting);
    }
}

TEST_F(DriverTest, InterruptPendingAtTheReadOfAScanCode) {
    // F1 gives 0 at once; the interrupt comes before the read of its 59.
    start({"blank", "text", "ready", "flush", "keys", "1", "mark", mark(), "await", "keys", "1", "end"});
    ASSERT_TRUE(waitFor("ready"));
    terminal.type("\033OP");
    ASSERT_TRUE(waitForMark());  // the "0" read and flushed (it may still wait for its frame)
    terminal.sendSignal(SIGINT);
    expectExit(255);
    // "ready", "0 " and "^C" make the nine characters: the pending interrupt wins over the 59 that
    // is already there to be read.
    EXPECT_EQ(terminal.text(1, 1, 9), "ready0 ^C");
}

TEST_F(DriverTest, InterruptBetweenTwoWritesShowsTheNextWriteThenCaretC) {
    // "A" shows before its flush has tested the interrupt flag: the signal
    // is sent once the flush has returned.
    start({"blank", "text", "A", "flush", "mark", mark(), "await", "text", "NEXT", "flush", "text", "AFTER", "flush",
           "end"});
    ASSERT_TRUE(waitForMark());
    terminal.sendSignal(SIGINT);
    expectExit(255);
    // The write after the signal appears whole before the program stops, and the one after that
    // not at all.
    EXPECT_EQ(terminal.text(1, 1, 8), "ANEXT^C ");
    EXPECT_FALSE(terminal.screenContains("AFTER"));
    expectTerminalRestored(terminal);
}

TEST_F(DriverTest, InterruptKeyWhileDrawing) {
    // So many updates cannot finish within the test's time limits, so the key is sure to come
    // while the program is drawing.
    start({"blank", "updates", "2000000000", "end"});
    ASSERT_TRUE(waitFor("Update"));
    terminal.type("\x1C");
    expectExit(255);
    // "^C" follows a whole write statement: the 56 spaces or the text.
    std::size_t caret = terminal.rowText(10).find("^C");
    // find counts from 0 and the writes start in column 5, index 4: after the 56 spaces "^C" is at
    // 60, and after the text at 44.
    EXPECT_TRUE(caret == 44 || caret == 60) << terminal.dump();
    EXPECT_EQ(terminal.cursorRow(), 11);
    EXPECT_EQ(terminal.cursorColumn(), 1);
    expectTerminalRestored(terminal);
}

TEST_F(DriverTest, TerminalRestoredOnEveryOtherWayOut) {
    struct Way {
        const char* name;
        std::vector<std::string> script;
        int status;   // -1: killed by a signal (or a sanitizer's report)
    };
    const Way ways[] = {
        {"normal end", {"end"}, 0},
        {"run-time error", {"error", "5"}, 5},
        {"abort", {"abort"}, -1},
        {"segmentation fault", {"segv"}, -1},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TerminalHarness ending;
        std::vector<std::string> script = {driver, "blank", "move", "20", "7", "text", "Last words", "flush"};
        script.insert(script.end(), way.script.begin(), way.script.end());
        ASSERT_TRUE(ending.start(script, scratch.path));
        ASSERT_TRUE(ending.waitForExit(20s));
        if (way.status >= 0) {
            EXPECT_EQ(ending.exitStatus(), way.status) << ending.dump();
        } else {
            EXPECT_NE(ending.exitStatus(), 0) << ending.dump();
        }
        // The modes must come back even after a crash. The checks of the screen and the final
        // reset apply only to the orderly endings.
        EXPECT_TRUE(sameModes(ending.currentModes(), ending.modesAtStart()));
        // (A sanitizer's crash report may scroll the screen.)
        if (way.status >= 0) {
            EXPECT_EQ(ending.text(20, 7, 10), "Last words");  // the screen is not cleared
            expectTerminalRestored(ending);
        }
        if (way.status == 5) {
            // "Last words" fills columns 20 to 29, so the report follows directly at column 30, on
            // the same row.
            EXPECT_EQ(ending.text(30, 7, 31), "Runtime error 005 at 0001:0234.");
        }
    }
}

TEST(ConsoleWithoutTerminal, WorksAndDrawsNothing) {
    ScratchDirectory scratch;
    ProcessResult plain = runWithoutTerminal({driver, "blank", "text", "Hello", "endline", "end"}, scratch.path);
    EXPECT_EQ(plain.exitStatus, 0);
    EXPECT_EQ(plain.standardOutput, "");
    EXPECT_EQ(plain.standardError, "");

    ProcessResult error = runWithoutTerminal({driver, "blank", "error", "2"}, scratch.path);
    EXPECT_EQ(error.exitStatus, 2);
    // The CR is in the program's own output, as there is no terminal here to turn a line feed into
    // CR LF.
    EXPECT_EQ(error.standardOutput, "Runtime error 002 at 0001:0234.\r\n");

    // The interrupt signals are armed without a terminal too.
    ProcessResult interrupted = runWithoutTerminal(
        {driver, "blank", "signal", std::to_string(SIGTERM), "text", "X", "flush", "text", "never", "flush"}, scratch.path);
    // The script has no "end": the flush after "X" finds the signal pending and stops the program,
    // and without a terminal not even "^C" is written.
    EXPECT_EQ(interrupted.exitStatus, 255);
    EXPECT_EQ(interrupted.standardOutput, "");
}

// A real hangup: the terminal goes away while the program draws. Output
// errors are ignored and the program ends as on the interrupt key.
TEST(ConsoleHangup, EndsWithStatus255WhenTheTerminalGoesAway) {
    int master = -1;
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    // forkpty makes the new terminal the child's controlling terminal, so closing the master, held
    // only by this process, hangs up on the child with SIGHUP.
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(driver.c_str(), driver.c_str(), "blank", "updates", "2000000000", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit keeps the forked copy of the test program from
        // running its exit handlers or going on with the tests.
        _exit(127);
    }
    // Read until drawing has begun, then hang up.
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (seen.find("Update") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {master, POLLIN, 0};
        // The 50 ms limit lets the loop look at the deadline even when nothing arrives. A failed
        // read adds nothing, so a child that dies early ends the loop by the deadline.
        if (poll(&ready, 1, 50) > 0) {
            char buffer[4096];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Not fatal, so that the master is still closed and the child still waited for.
    EXPECT_NE(seen.find("Update"), std::string::npos);
    close(master);
    int status = 0;
    pid_t done = 0;
    // WNOHANG gives 0 while the child runs, so this allows 200 waits of 50 ms, about 10 seconds. A
    // child still running then is killed and reaped, so it does not outlive the test.
    for (int i = 0; i < 200 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) usleep(50'000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the program went on after the hangup";
    }
    // Being killed by SIGHUP or SIGPIPE would also end the program, so a proper exit is required
    // before its status is read.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
}
