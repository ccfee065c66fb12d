#include "review_run.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "bounded_string.h"
#include "config.h"
#include "console.h"
#include "io_result.h"
#include "record_file.h"
#include "record_layouts.h"
#include "undo_log.h"
#include "undo_log_of_run.h"

namespace {

constexpr std::uint16_t extendedRecordSize = sizeof(ExtendedRecord);
constexpr int lineColumn = 10;
constexpr int lineRow = 5;
constexpr int promptColumn = 10;
constexpr int promptRow = 15;
constexpr int bannerColumn = 10;
constexpr int bannerRow = 10;
constexpr int lineTextColour = 10;  // light green
constexpr int promptColour = 9;     // light blue
constexpr int bannerColour = 12;    // light red

// Columns 10 to 76 of row 5, cleared in the attribute of the moment.
constexpr std::string_view lineBand =
    "                                                                   ";
static_assert(lineBand.size() == 67);
constexpr std::string_view promptTail = "] Do you want to keep this LINE [Y/n] : ";
static_assert(promptTail.size() == 40);
// A rejected line: the length 50 and fifty spaces, whatever it held before.
constexpr std::string_view fiftySpaces = "                                                  ";
static_assert(fiftySpaces.size() == 50);
constexpr std::string_view banner = "LINESIFT V1.0 - KORVALD SOFTWARE";

// What one review works with, built by ReviewRun::run and living as long.
struct ReviewState {
    UndoLog& undoLog;
    RecordFile extendedFile;
    ExtendedRecord extendedRecord;
    // The record as read afresh under its lock for a rejection.
    ExtendedRecord freshRecord;
    BoundedString<50> blankLine;
    // 32 bits, so files past 32,768 records are reviewed to their end and
    // every rejection is written back to the record it belongs to.
    std::uint32_t readPosition = 0;
};

// Shows one line over its band and asks whether to keep it; returns the
// answer key after upCase.
std::uint8_t askAboutLine(int lineNumber, const BoundedString<50>& line) {
    blankScreen();
    moveCursor(lineColumn, lineRow);
    writeText(lineBand);
    flushOutput();
    checkIo(CheckSite::ReviewLineBand);

    setForeground(lineTextColour);
    moveCursor(lineColumn, lineRow);
    // text() stops at the field's 50 characters, so a damaged length byte
    // above 50 shows the line and nothing of the record beyond it.
    writeText(line.text());
    flushOutput();
    checkIo(CheckSite::ReviewLineText);

    setForeground(promptColour);
    moveCursor(promptColumn, promptRow);
    writeChar('[');
    writeNumber(lineNumber);
    writeText(promptTail);
    flushOutput();
    checkIo(CheckSite::ReviewPrompt);

    return upCase(nextKey());
}

void reviewRecord(ReviewState& review) {
    ExtendedRecord& extendedRecord = review.extendedRecord;
    ExtendedRecord& freshRecord = review.freshRecord;
    for (int lineNumber = 1; lineNumber <= 4; ++lineNumber) {
        const BoundedString<50>& line = extendedRecord.lines[lineNumber - 1];
        if (askAboutLine(lineNumber, line) != 'N') continue;
        // Locked and read afresh, so what another program changed in the
        // record while the question was on screen stays: only the rejected
        // line is blanked. The record is in the file before the next line is
        // shown, and the lines still to come are shown as it now stands.
        RecordBlock block(review.extendedFile, review.readPosition, &freshRecord, 1);
        checkIo(CheckSite::ReviewRejectBlock);
        // The record is gone: the file was shortened while the question was
        // on screen, and the review goes on at its new end.
        if (block.count == 0) return;
        BoundedString<50>& field = freshRecord.lines[lineNumber - 1];
        BoundedString<50> before = field;
        field = review.blankLine;
        // The line's 51 bytes, and only they; logged first when there is a
        // log and the line changes.
        std::size_t offset = static_cast<std::size_t>(lineNumber - 1) * sizeof field;
        if (review.undoLog.isOpen() && std::memcmp(&before, &field, sizeof field) != 0) {
            long long at =
                static_cast<long long>(review.readPosition) * extendedRecordSize + static_cast<long long>(offset);
            addUndoChange(review.undoLog, review.extendedFile.name, at, &before, &field, sizeof field);
            writeUndoBlock(review.undoLog);
            checkIo(CheckSite::ReviewRejectLog);
        }
        block.writeBytes(0, offset, sizeof field);
        checkIo(CheckSite::ReviewRejectWrite);
        block.release();
        checkIo(CheckSite::ReviewRejectRelease);
        extendedRecord = freshRecord;
    }
}

void showBanner() {
    blankScreen();
    setForeground(bannerColour);
    moveCursor(bannerColumn, bannerRow);
    writeText(banner);
    endLine();
    checkIo(CheckSite::ReviewBannerLine1);
    endLine();
    checkIo(CheckSite::ReviewBannerLine2);
    endLine();
    checkIo(CheckSite::ReviewBannerLine3);
}

}  // namespace

void ReviewRun::run(std::string_view undoLogName) {
    // An undo log that may not be taken is refused before anything else is
    // opened, desctidy.cfg included.
    ExistingUndoLog existingLog;
    if (!undoLogName.empty()) checkUndoLogForRun(undoLogName, existingLog);
    Config config = readConfig(ConfigLines::DataPathOnly);
    // A stop before finishUndoLog finishes it through the process's end.
    UndoLog undoLog;
    if (!undoLogName.empty()) {
        startUndoLogForRun(undoLog, existingLog, undoLogName, identityOfRun("linesift", config.dataPath.text()));
    }
    blankScreen();
    ReviewState review{undoLog, {}, {}, {}, {}, 0};
    RecordFile& extendedFile = review.extendedFile;
    review.blankLine.assign(fiftySpaces);
    extendedFile.open(concat(config.dataPath.text(), "extended.dat").text(), extendedRecordSize);
    checkIo(CheckSite::ReviewExtendedOpen);
    for (;;) {
        bool atEnd = extendedFile.atEnd();
        checkIo(CheckSite::ReviewExtendedAtEnd);
        if (atEnd) break;
        blankScreen();
        review.readPosition = extendedFile.position();
        checkIo(CheckSite::ReviewExtendedPosition);
        bool read = extendedFile.read(&review.extendedRecord);
        checkIo(CheckSite::ReviewExtendedRead);
        // A file shortened meanwhile to a whole record has ended.
        if (!read) break;
        reviewRecord(review);
    }
    extendedFile.close();
    checkIo(CheckSite::ReviewExtendedClose);
    finishUndoLog(review.undoLog);
    checkIo(CheckSite::ReviewLogFinish);
    showBanner();
}
