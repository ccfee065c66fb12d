#include "terminal_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
};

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

void discardTypeAhead() {
    // Only the foreground may flush (in the background it would be stopped).
    if (terminalFd() >= 0 && terminalTaken()) tcflush(terminalFd(), TCIFLUSH);
    input.length = 0;
}
