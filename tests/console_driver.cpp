// Test-only program: performs console operations from a script given as its
// arguments, so the terminal path can be tested through a pseudo-terminal.
//
//   blank | flush | endline | glyphs | table | attributes | abort | segv | end
//   move C R | fg N | bg N | char N | number N | text S
//   keys N     reads N keys, writing each code and a space (one flush each)
//   sleep MS   waits without any console operation
//   mark PATH  creates the file PATH: the test's sign that every command
//              before it is done (a screen shows a write before its flush
//              has returned)
//   await      waits, without any console operation, until a signal has set
//              the interrupt flag, and leaves it set for the next operation
//   updates N  N progress-like updates on row 10 (move, 56 spaces, flush,
//              move, a 40-character text, flush)
//   error N    stops with the run-time error report of code N
//   signal N   sends itself signal N
//
// In `text`, \xHH stands for a byte and \\ for a backslash. At the end of
// the script the program ends as after a complete run (status 0).
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

#include "console.h"
#include "console_data_hooks.h"
#include "failure_lines.h"
#include "io_result.h"

namespace {

std::string unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            std::string hex(text.substr(i + 2, 2));
            bytes += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

void sleepFor(long milliseconds) {
    timespec rest{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void awaitInterrupt() {
    while (!takeInterrupt()) sleepFor(1);
    noteInterrupt();
}

// Every cell a space in 0x07 but the first 256: code c in cell c.
void paintGlyphs() {
    std::uint8_t image[screenImageSize];
    for (std::size_t cell = 0; cell < screenImageSize / 2; ++cell) {
        image[2 * cell] = cell < 256 ? static_cast<std::uint8_t>(cell) : ' ';
        image[2 * cell + 1] = 0x07;
    }
    paintImage(image);
}

// The 256 glyphs as a table for the eye (and screenshots): code 16*r + c in
// row 3 + r, column 8 + 4*c, with the hexadecimal digits around it.
void paintGlyphTable() {
    std::uint8_t image[screenImageSize];
    for (std::size_t cell = 0; cell < screenImageSize / 2; ++cell) {
        image[2 * cell] = ' ';
        image[2 * cell + 1] = 0x07;
    }
    auto put = [&image](int column, int row, std::uint8_t character, std::uint8_t attribute) {
        std::size_t offset = 2 * static_cast<std::size_t>(80 * (row - 1) + column - 1);
        image[offset] = character;
        image[offset + 1] = attribute;
    };
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        put(8 + 4 * i, 2, static_cast<std::uint8_t>(digits[i]), 0x0E);
        put(4, 3 + i, static_cast<std::uint8_t>(digits[i]), 0x0E);
        put(5, 3 + i, '_', 0x0E);
    }
    for (int code = 0; code < 256; ++code) put(8 + 4 * (code % 16), 3 + code / 16, static_cast<std::uint8_t>(code), 0x0F);
    paintImage(image);
}

// The first 256 cells show an 'X' in attribute 0 to 255: every foreground on
// every background, without and with blink.
void paintAttributes() {
    std::uint8_t image[screenImageSize];
    for (std::size_t cell = 0; cell < screenImageSize / 2; ++cell) {
        image[2 * cell] = cell < 256 ? 'X' : ' ';
        image[2 * cell + 1] = cell < 256 ? static_cast<std::uint8_t>(cell) : 0x07;
    }
    paintImage(image);
}

void progressUpdates(long count) {
    for (long i = 0; i < count; ++i) {
        moveCursor(5, 10);
        writeText(std::string(56, ' '));
        flushOutput();
        moveCursor(5, 10);
        std::string text = "Update " + std::to_string(i);
        text.resize(40, '.');
        writeText(text);
        flushOutput();
    }
}

[[noreturn]] void crashWith(int signal) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // a test crash leaves no core file
    if (signal == SIGABRT) std::abort();
    raise(signal);
    std::_Exit(99);
}

}  // namespace

int main(int argc, char** argv) {
    setFailureProgramName("console_driver");
    startConsole();
    installConsoleDataHooks();
    auto number = [&](int& i) { return i + 1 < argc ? std::atol(argv[++i]) : 0L; };
    for (int i = 1; i < argc; ++i) {
        std::string_view command = argv[i];
        if (command == "blank") {
            blankScreen();
        } else if (command == "flush") {
            flushOutput();
        } else if (command == "endline") {
            endLine();
        } else if (command == "glyphs") {
            paintGlyphs();
        } else if (command == "table") {
            paintGlyphTable();
        } else if (command == "attributes") {
            paintAttributes();
        } else if (command == "move") {
            int column = static_cast<int>(number(i));
            moveCursor(column, static_cast<int>(number(i)));
        } else if (command == "fg") {
            setForeground(static_cast<int>(number(i)));
        } else if (command == "bg") {
            setBackground(static_cast<int>(number(i)));
        } else if (command == "char") {
            writeChar(static_cast<std::uint8_t>(number(i)));
        } else if (command == "number") {
            writeNumber(static_cast<std::int32_t>(number(i)));
        } else if (command == "text") {
            if (i + 1 < argc) writeText(unescape(argv[++i]));
        } else if (command == "keys") {
            for (long count = number(i); count > 0; --count) {
                writeNumber(nextKey());
                writeChar(' ');
                flushOutput();
            }
        } else if (command == "sleep") {
            sleepFor(number(i));
        } else if (command == "mark") {
            if (i + 1 < argc) ::close(::open(argv[++i], O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        } else if (command == "await") {
            awaitInterrupt();
        } else if (command == "updates") {
            progressUpdates(number(i));
        } else if (command == "error") {
            runtimeErrorStop(static_cast<std::uint16_t>(number(i)), Place{0x0001, 0x0234});
        } else if (command == "signal") {
            raise(static_cast<int>(number(i)));
        } else if (command == "abort") {
            crashWith(SIGABRT);
        } else if (command == "segv") {
            crashWith(SIGSEGV);
        } else if (command == "end") {
            break;
        } else {
            std::fprintf(stderr, "console_driver: unknown command %s\n", argv[i]);
            return 2;
        }
    }
    endProgram(0);
}
