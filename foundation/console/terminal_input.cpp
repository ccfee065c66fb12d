#include "terminal_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "charsets.h"
#include "terminal_session.h"

namespace {

struct KeyboardInput {
    KeyboardDialect dialect = KeyboardDialect::Xterm;
    Charset charset = Charset::Utf8;  // what bytes from 0x80 up are
    std::uint8_t bytes[256] = {};
    std::size_t length = 0;
    bool idle = false;   // the escape timeout passed since the last byte
    bool gone = false;   // end of file or an error on the terminal
    bool reportOutstanding = false;  // a cursor report asked for was not waited for
};

// The bytes typed and not yet decoded: they belong to the terminal, not to
// a run, and the interrupt key's stop discards them (typed ahead).
KeyboardInput input;

void dropInput(std::size_t count) {
    std::memmove(input.bytes, input.bytes + count, input.length - count);
    input.length -= count;
}

// Reads what the terminal has; notes when it has gone.
void readInput() {
    ssize_t count = ::read(terminalFd(), input.bytes + input.length, sizeof input.bytes - input.length);
    if (count > 0) {
        input.length += static_cast<std::size_t>(count);
        input.idle = false;
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        input.gone = true;
    }
}

bool digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The number of digits at `at` (at most 4), read into `number`.
std::size_t numberAt(std::size_t at, int& number) {
    std::size_t count = 0;
    number = 0;
    while (at + count < input.length && count < 4 && digit(input.bytes[at + count])) {
        number = number * 10 + (input.bytes[at + count] - '0');
        ++count;
    }
    return count;
}

// Takes the first cursor report (ESC [ row ; column R) out of the input.
bool takeCursorReport(int& row, int& column) {
    for (std::size_t at = 0; at + 6 <= input.length; ++at) {
        if (input.bytes[at] != 0x1B || input.bytes[at + 1] != '[') continue;
        std::size_t end = at + 2;
        std::size_t rowDigits = numberAt(end, row);
        end += rowDigits;
        if (rowDigits == 0 || end >= input.length || input.bytes[end] != ';') continue;
        std::size_t columnDigits = numberAt(++end, column);
        end += columnDigits;
        if (columnDigits == 0 || end >= input.length || input.bytes[end] != 'R') continue;
        ++end;
        std::memmove(input.bytes + at, input.bytes + end, input.length - end);
        input.length -= end - at;
        return true;
    }
    return false;
}

int millisecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000);
}

}  // namespace

void startTerminalInput() {
    const char* term = std::getenv("TERM");
    input.dialect = keyboardDialectFor(term != nullptr ? term : "");
    input.charset = outputCharset();
}

bool readTerminalKey(const Console& console, void (*redraw)(const Console&), PcKey& key) {
    const int fd = terminalFd();
    const int wake = wakeFd();
    for (;;) {
        if (wake >= 0 && takeWakeUps()) return false;
        if (fd >= 0 && !terminalTaken() && !terminalGivenBack() && !waitForForeground()) return false;
        if (redrawAsked()) redraw(console);

        bool keyboard = fd >= 0 && !input.gone;
        bool waitingForMore = false;
        int row = 0, column = 0;
        if (input.reportOutstanding && takeCursorReport(row, column)) input.reportOutstanding = false;
        if (keyboard && input.length > 0) {
            // A sequence that fills the whole input buffer is no key: with no
            // room to wait for its end, it is dropped as if the time were up.
            bool full = input.length == sizeof input.bytes;
            DecodedKey decoded =
                decodeKey(input.bytes, input.length, input.dialect, input.idle || full, input.charset);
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

        pollfd waits[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
        int ready = poll(waits, keyboard ? 2 : 1, waitingForMore ? escapeTimeoutMilliseconds : -1);
        if (ready < 0) {
            if (errno != EINTR) {
                if (!keyboard) pause();  // nothing left to wait on but a signal
                input.gone = true;
            }
            continue;
        }
        if (ready == 0) {
            input.idle = true;
            continue;
        }
        if (keyboard && (waits[1].revents & POLLIN)) {
            readInput();
        } else if (keyboard && (waits[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            input.gone = true;
        }
    }
}

bool awaitCursorReport(int milliseconds, int& row, int& column) {
    const int fd = terminalFd();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    input.reportOutstanding = true;
    while (fd >= 0 && !input.gone) {
        if (takeCursorReport(row, column)) {
            input.reportOutstanding = false;
            return true;
        }
        if (input.length == sizeof input.bytes) break;  // no room for it
        int left = milliseconds - millisecondsSince(start);
        if (left <= 0) break;
        pollfd wait = {fd, POLLIN, 0};
        int ready = poll(&wait, 1, left);
        if (ready < 0) break;  // a signal: its work comes first
        if (ready > 0 && (wait.revents & POLLIN)) {
            readInput();
        } else if (ready > 0) {
            input.gone = true;
        }
    }
    return false;
}

void discardTypeAhead() {
    // Only the foreground may flush (in the background it would be stopped).
    if (terminalFd() >= 0 && terminalTaken()) tcflush(terminalFd(), TCIFLUSH);
    input.length = 0;
}
