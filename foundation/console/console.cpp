#include "console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "interrupt_key.h"
#include "process_end.h"
#include "terminal.h"

namespace {

// The one console of the process. Read by the stop path (closeConsole from
// the data layer's beforeStop hook, checkInterrupt at any flush or key),
// which is reached from deep inside a run and has no run to ask.
Console theConsole;
bool started = false;
void (*interruptStopForTesting)() = nullptr;
void (*signalStopNote)(int signal, int status) = nullptr;

// While frames are held (holdFrames to releaseFrames: the data layer holds
// a record lock), they are kept back; a stop meanwhile calls the holder's
// callback first.
bool framesHeld = false;
void (*callBeforeStop)() = nullptr;

// A stop must not reach the terminal before the holder is done (a lock held
// is given up first).
void endFrameHoldForStop() {
    if (!framesHeld) return;
    framesHeld = false;
    void (*beforeStop)() = callBeforeStop;
    callBeforeStop = nullptr;
    if (beforeStop != nullptr) beforeStop();
}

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
    clearInterrupt();
    started = true;
}

void startConsole() {
    startConsoleForTesting();
    terminalStart();
}

bool consoleHasTerminal() { return terminalAvailable(); }

void requireWindow(std::string_view programName, int columns, int rows) {
    terminalRequireWindow(programName, columns, rows);
}

void blankScreen() { blankCells(theConsole); }
void moveCursor(int column, int row) { placeCursor(theConsole, column, row); }
void setForeground(int colour) {
    theConsole.textAttribute = attributeWithForeground(theConsole.textAttribute, colour);
}
void setBackground(int colour) {
    theConsole.textAttribute = attributeWithBackground(theConsole.textAttribute, colour);
}
void paintImage(const std::uint8_t* image) { copyImage(theConsole, image); }

namespace {

// In pieces up to the buffer's room: the same 128-character pieces and
// checks as appending one character at a time.
[[gnu::noinline]] void writeTextInPieces(std::string_view text) {
    while (!text.empty()) {
        std::size_t room = sizeof theConsole.outputBuffer - theConsole.outputLength;
        std::size_t count = std::min(room, text.size());
        std::memcpy(theConsole.outputBuffer + theConsole.outputLength, text.data(), count);
        theConsole.outputLength = static_cast<std::uint8_t>(theConsole.outputLength + count);
        text.remove_prefix(count);
        if (theConsole.outputLength == sizeof theConsole.outputBuffer) flushOutput();
    }
}

}  // namespace

void writeText(std::string_view text) {
    // The usual text fits the buffer's room and leaves some: copied whole,
    // in a call that keeps no registers.
    std::size_t length = theConsole.outputLength;
    if (text.size() >= sizeof theConsole.outputBuffer - length) {
        writeTextInPieces(text);
        return;
    }
    std::memcpy(theConsole.outputBuffer + length, text.data(), text.size());
    theConsole.outputLength = static_cast<std::uint8_t>(length + text.size());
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
    putOutputBuffer(theConsole);
    if (!framesHeld) terminalPresent(theConsole, false);
    checkInterrupt();
}

void bringScreenUpToDate() {
    // Not while frames are held (holdFrames): their release shows it.
    if (started && !framesHeld) terminalPresent(theConsole, true);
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
    if (!takeInterrupt()) return;
    endFrameHoldForStop();
    terminalDiscardTypeAhead();
    for (std::uint8_t c : {'^', 'C', '\r', '\n'}) putCharacter(theConsole, c);
    if (interruptStopForTesting != nullptr) {
        interruptStopForTesting();
        return;
    }
    // Before the first drawing the model is not on the screen, nor while the
    // notice of a window too small stands in for it: the "^C" goes at the
    // terminal's own cursor, below what the shell showed or after the notice.
    if (!theConsole.drawn || terminalShowsNotice()) terminalWriteAtCursor("^C\r\n");
    terminalPresent(theConsole, true);
    terminalEraseRowAtCursor();
    terminalRestore();
    if (interruptSignal() != 0 && signalStopNote != nullptr) signalStopNote(interruptSignal(), 255);
    endProcess(255);
}

void closeConsole() {
    endFrameHoldForStop();
    if (!started) return;
    flushOutput();
    terminalPresent(theConsole, true);
    terminalRestore();
}

void endProgram(int status) {
    closeConsole();
    endProcess(status);
}

void holdFrames(void (*beforeStop)()) {
    framesHeld = true;
    callBeforeStop = beforeStop;
}

void releaseFrames() {
    framesHeld = false;
    callBeforeStop = nullptr;
    terminalPresent(theConsole, false);
}

const Console& consoleScreen() { return theConsole; }

void setInterruptStopForTesting(void (*stop)()) { interruptStopForTesting = stop; }

void setSignalStopNote(void (*note)(int signal, int status)) { signalStopNote = note; }
