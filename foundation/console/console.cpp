#include "console.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "terminal.h"

namespace {

Console theConsole;
bool started = false;
volatile std::sig_atomic_t interruptPending = 0;
void (*interruptStopForTesting)() = nullptr;
// Set while the data layer holds a record lock (holdFrames).
void (*heldFramesStop)() = nullptr;

// A stop must not reach the terminal with a lock held: the lock goes first.
void endFrameHold() {
    void (*beforeStop)() = heldFramesStop;
    heldFramesStop = nullptr;
    if (beforeStop != nullptr) beforeStop();
}

// Puts the gathered characters on the screen and empties the buffer.
void putOutputBuffer() { putOutputBuffer(theConsole); }

// A full buffer goes on the screen at once, with its interrupt check, as
// flushOutput does.
void appendOutput(std::uint8_t character) {
    theConsole.outputBuffer[theConsole.outputLength++] = character;
    if (theConsole.outputLength == sizeof theConsole.outputBuffer) flushOutput();
}

}  // namespace

void startConsoleForTesting() {
    theConsole = Console{};
    // A terminal's cells cannot be read back, so the start-up attribute is
    // that of the usual prompt, light grey on black.
    theConsole.textAttribute = 0x07;
    interruptPending = 0;
    started = true;
}

void startConsole() {
    startConsoleForTesting();
    terminalStart();
}

bool consoleHasTerminal() { return terminalAvailable(); }

void blankScreen() { blankScreen(theConsole); }
void moveCursor(int column, int row) { moveCursor(theConsole, column, row); }
void setForeground(int colour) { setForeground(theConsole, colour); }
void setBackground(int colour) { setBackground(theConsole, colour); }
void paintImage(const std::uint8_t* image) { paintImage(theConsole, image); }

void writeText(std::string_view text) {
    // In pieces up to the buffer's room: the same 128-character pieces and
    // checks as appending one character at a time.
    while (!text.empty()) {
        std::size_t room = sizeof theConsole.outputBuffer - theConsole.outputLength;
        std::size_t count = std::min(room, text.size());
        std::memcpy(theConsole.outputBuffer + theConsole.outputLength, text.data(), count);
        theConsole.outputLength = static_cast<std::uint8_t>(theConsole.outputLength + count);
        text.remove_prefix(count);
        if (theConsole.outputLength == sizeof theConsole.outputBuffer) flushOutput();
    }
}

void writeChar(std::uint8_t character) { appendOutput(character); }

void writeNumber(std::int32_t number) {
    char digits[12];
    int count = 0;
    // Works on the magnitude as unsigned, so the most negative value is exact.
    std::uint32_t magnitude = number < 0 ? 0u - static_cast<std::uint32_t>(number)
                                         : static_cast<std::uint32_t>(number);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) appendOutput('-');
    while (count > 0) appendOutput(static_cast<std::uint8_t>(digits[--count]));
}

void flushOutput() {
    putOutputBuffer();
    if (heldFramesStop == nullptr) terminalPresent(theConsole, false);
    checkInterrupt();
}

void bringScreenUpToDate() {
    // Not while a record lock is held (holdFrames): its release shows it.
    if (started && heldFramesStop == nullptr) terminalPresent(theConsole, true);
}

void endLine() {
    appendOutput(13);
    appendOutput(10);
    flushOutput();
}

std::uint8_t nextKey() {
    std::uint8_t code = 3;  // the empty key the interrupt key leaves
    if (theConsole.pendingScanCode != 0) {
        code = theConsole.pendingScanCode;
        theConsole.pendingScanCode = 0;
    } else {
        terminalPresent(theConsole, true);
        PcKey key;
        if (terminalReadKey(theConsole, key)) {
            if (key.character != 0) {
                code = key.character;
            } else if (key.scanCode != 0) {
                code = 0;
                theConsole.pendingScanCode = key.scanCode;
            }
        }
    }
    // Also after a pending scan code: every key read tests the interrupt key.
    checkInterrupt();
    return code;
}

void checkInterrupt() {
    if (!interruptPending) return;
    interruptPending = 0;
    endFrameHold();
    terminalDiscardTypeAhead();
    for (std::uint8_t c : {'^', 'C', '\r', '\n'}) putCharacter(theConsole, c);
    if (interruptStopForTesting != nullptr) {
        interruptStopForTesting();
        return;
    }
    // Before the first drawing the model is not on the screen: the "^C" goes
    // at the terminal's own cursor, below what the shell showed.
    if (!theConsole.drawn) terminalWriteAtCursor("^C\r\n");
    terminalPresent(theConsole, true);
    terminalRestore();
    std::exit(255);
}

void closeConsole() {
    endFrameHold();
    if (!started) return;
    flushOutput();
    terminalPresent(theConsole, true);
    terminalRestore();
}

void endProgram(int status) {
    closeConsole();
    std::exit(status);
}

void holdFrames(void (*beforeStop)()) { heldFramesStop = beforeStop; }

void releaseFrames() {
    heldFramesStop = nullptr;
    terminalPresent(theConsole, false);
}

void noteInterrupt() { interruptPending = 1; }

const Console& consoleScreen() { return theConsole; }

void setInterruptStopForTesting(void (*stop)()) { interruptStopForTesting = stop; }
