// Every place that checks the result code, with the number its run-time
// error line shows. A place is printed as SSSS:OOOO: the segment names the
// part of a program that checks (0001 reading desctidy.cfg, 0002 the
// cleaning run, 0003 the review run, 0004 the progress screen, 0007 the
// preview, 0008 the undo (desctidy --undo), 0009 the undo log of a run and
// its repair, 000A desctidy-dump, whose walk goes on past a failure and
// shows no place; 0005 and 0006 were the program entries, which check
// nothing now),
// the offset is the site's own number, unique among all sites.
//
// A site keeps its number for good, whatever is edited around it: the
// numbers are in the manual pages and in the sysop's notes. A new site takes
// a number no site has had; a site that goes leaves its number unused.
// The table lives in the common room, so every room names its own sites
// here and none reaches into another for them. A site no fault can reach
// says why on its line ("no fault reaches it: ..."); a test holds the fault
// tests to every other site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

enum class CheckSite : std::uint16_t {
    // 0001: desctidy.cfg
    ConfigOpen = 0x10,
    ConfigDataPath = 0x11,
    ConfigCaseMode = 0x12,

    // 0002: the cleaning run
    CleaningBasesOpen = 0x26,
    CleaningBasesAtEnd = 0x27,
    CleaningBasesRead = 0x28,
    CleaningBasesClose = 0x29,
    CleaningListingOpen = 0x2A,
    CleaningListingAtEnd = 0x2B,
    CleaningListingBlock = 0x2C,
    CleaningListingWrite = 0x2D,
    CleaningListingRelease = 0x2E,
    CleaningListingClose = 0x2F,
    CleaningExtendedOpen = 0x30,
    CleaningExtendedAtEnd = 0x31,
    CleaningExtendedBlock = 0x32,
    CleaningExtendedWrite = 0x33,
    CleaningExtendedRelease = 0x34,
    CleaningExtendedClose = 0x35,
    CleaningListingLog = 0x36,
    CleaningExtendedLog = 0x37,
    CleaningLogFinish = 0x38,

    // 0004: the progress screen
    ScreenText = 0x40,  // no fault reaches it: the console sets no result code
    ScreenTextWithLineEnd = 0x41,  // no fault reaches it: the console sets no result code

    // 0007: the preview (desctidy --preview)
    PreviewBasesOpen = 0x50,
    PreviewBasesAtEnd = 0x51,
    PreviewBasesRead = 0x52,
    PreviewBasesClose = 0x53,
    PreviewListingOpen = 0x54,
    PreviewListingAtEnd = 0x55,
    PreviewListingBlock = 0x56,
    PreviewListingRelease = 0x57,  // no fault reaches it: the preview holds no lock, its release makes no call
    PreviewListingClose = 0x58,
    PreviewExtendedOpen = 0x59,
    PreviewExtendedAtEnd = 0x5A,
    PreviewExtendedBlock = 0x5B,
    PreviewExtendedRelease = 0x5C,  // no fault reaches it: the preview holds no lock, its release makes no call
    PreviewExtendedClose = 0x5D,

    // 0003: the review run
    ReviewLineBand = 0x63,  // no fault reaches it: the console sets no result code
    ReviewLineText = 0x64,  // no fault reaches it: the console sets no result code
    ReviewPrompt = 0x65,  // no fault reaches it: the console sets no result code
    ReviewRejectBlock = 0x66,
    ReviewRejectWrite = 0x67,
    ReviewRejectRelease = 0x68,
    ReviewBannerLine1 = 0x69,  // no fault reaches it: the console sets no result code
    ReviewBannerLine2 = 0x6A,  // no fault reaches it: the console sets no result code
    ReviewBannerLine3 = 0x6B,  // no fault reaches it: the console sets no result code
    ReviewExtendedOpen = 0x6C,
    ReviewExtendedAtEnd = 0x6D,
    ReviewExtendedPosition = 0x6E,  // no fault reaches it: the position is kept by the program, no call
    ReviewExtendedRead = 0x6F,
    ReviewExtendedClose = 0x70,
    ReviewRejectLog = 0x71,
    ReviewLogFinish = 0x72,

    // 0008: the undo
    UndoLogRead = 0x80,
    UndoDirectory = 0x81,
    UndoFileOpen = 0x82,
    UndoFileAtEnd = 0x83,
    UndoFileBlock = 0x84,
    UndoFileWrite = 0x85,
    UndoFileRelease = 0x86,
    UndoFileClose = 0x87,
    UndoLogRefused = 0x88,
    UndoBasesOpen = 0x89,
    UndoBasesAtEnd = 0x8A,
    UndoBasesRead = 0x8B,
    UndoBasesClose = 0x8C,

    // 0009: the undo log of a run, and its repair
    RunLogRead = 0x90,
    RunLogRefused = 0x91,
    RunLogDirectory = 0x92,  // no fault reaches it: the working directory is asked after desctidy.cfg was read from it
    RunLogCreate = 0x93,
    RunLogResume = 0x94,
    RepairFileOpen = 0x95,
    RepairFileAtEnd = 0x96,
    RepairFileBlock = 0x97,
    RepairFileWrite = 0x98,
    RepairFileRelease = 0x99,
    RepairFileClose = 0x9A,
    RepairBasesOpen = 0x9B,
    RepairBasesAtEnd = 0x9C,
    RepairBasesRead = 0x9D,
    RepairBasesClose = 0x9E,

    // 000A: desctidy-dump
    DumpBasesOpen = 0xA0,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpBasesAtEnd = 0xA1,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpBasesRead = 0xA2,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpBasesClose = 0xA3,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpListingOpen = 0xA4,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpListingAtEnd = 0xA5,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpListingBlock = 0xA6,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpListingRelease = 0xA7,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpListingClose = 0xA8,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpExtendedOpen = 0xA9,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpExtendedAtEnd = 0xAA,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpExtendedBlock = 0xAB,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpExtendedRelease = 0xAC,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
    DumpExtendedClose = 0xAD,  // no fault reaches it: desctidy-dump's walk goes on past a failure and shows no place
};

// What a site checks: the file (or the screen) and the operation.
// LoggedFile: a listing file or extended.dat named by an undo log.
enum class CheckedFile { Config, FileBases, Listing, Extended, Screen, UndoLog, LoggedFile };
enum class CheckedOperation {
    Open,        // RecordFile::open, TextFile::open
    ReadLine,    // TextFile::readString or readChar, then skipLine
    AtEnd,       // RecordFile::atEnd
    Position,    // RecordFile::position
    Read,        // RecordFile::read
    Block,       // a RecordBlock taken: locked (read-write) and read afresh
    Write,       // RecordBlock::write
    Release,     // RecordBlock::release: the lock given up
    Close,       // RecordFile::close
    ScreenWrite, // a console write and its flush (never fails itself)
    Refused,     // an undo log a run or an undo may not take
    Directory,   // the working directory asked for, or changed to the log's
    LogWrite,    // a block of changes written to the undo log and flushed
    Finish,      // the undo log marked finished and closed
};

struct CheckSiteEntry {
    CheckSite site;
    std::uint16_t segment;
    CheckedFile file;
    CheckedOperation operation;
};

inline constexpr CheckSiteEntry checkSites[] = {
    {CheckSite::ConfigOpen, 0x0001, CheckedFile::Config, CheckedOperation::Open},
    {CheckSite::ConfigDataPath, 0x0001, CheckedFile::Config, CheckedOperation::ReadLine},
    {CheckSite::ConfigCaseMode, 0x0001, CheckedFile::Config, CheckedOperation::ReadLine},

    {CheckSite::CleaningBasesOpen, 0x0002, CheckedFile::FileBases, CheckedOperation::Open},
    {CheckSite::CleaningBasesAtEnd, 0x0002, CheckedFile::FileBases, CheckedOperation::AtEnd},
    {CheckSite::CleaningBasesRead, 0x0002, CheckedFile::FileBases, CheckedOperation::Read},
    {CheckSite::CleaningBasesClose, 0x0002, CheckedFile::FileBases, CheckedOperation::Close},
    {CheckSite::CleaningListingOpen, 0x0002, CheckedFile::Listing, CheckedOperation::Open},
    {CheckSite::CleaningListingAtEnd, 0x0002, CheckedFile::Listing, CheckedOperation::AtEnd},
    {CheckSite::CleaningListingBlock, 0x0002, CheckedFile::Listing, CheckedOperation::Block},
    {CheckSite::CleaningListingWrite, 0x0002, CheckedFile::Listing, CheckedOperation::Write},
    {CheckSite::CleaningListingRelease, 0x0002, CheckedFile::Listing, CheckedOperation::Release},
    {CheckSite::CleaningListingClose, 0x0002, CheckedFile::Listing, CheckedOperation::Close},
    {CheckSite::CleaningExtendedOpen, 0x0002, CheckedFile::Extended, CheckedOperation::Open},
    {CheckSite::CleaningExtendedAtEnd, 0x0002, CheckedFile::Extended, CheckedOperation::AtEnd},
    {CheckSite::CleaningExtendedBlock, 0x0002, CheckedFile::Extended, CheckedOperation::Block},
    {CheckSite::CleaningExtendedWrite, 0x0002, CheckedFile::Extended, CheckedOperation::Write},
    {CheckSite::CleaningExtendedRelease, 0x0002, CheckedFile::Extended, CheckedOperation::Release},
    {CheckSite::CleaningExtendedClose, 0x0002, CheckedFile::Extended, CheckedOperation::Close},
    {CheckSite::CleaningListingLog, 0x0002, CheckedFile::UndoLog, CheckedOperation::LogWrite},
    {CheckSite::CleaningExtendedLog, 0x0002, CheckedFile::UndoLog, CheckedOperation::LogWrite},
    {CheckSite::CleaningLogFinish, 0x0002, CheckedFile::UndoLog, CheckedOperation::Finish},

    {CheckSite::ScreenText, 0x0004, CheckedFile::Screen, CheckedOperation::ScreenWrite},
    {CheckSite::ScreenTextWithLineEnd, 0x0004, CheckedFile::Screen, CheckedOperation::ScreenWrite},

    {CheckSite::PreviewBasesOpen, 0x0007, CheckedFile::FileBases, CheckedOperation::Open},
    {CheckSite::PreviewBasesAtEnd, 0x0007, CheckedFile::FileBases, CheckedOperation::AtEnd},
    {CheckSite::PreviewBasesRead, 0x0007, CheckedFile::FileBases, CheckedOperation::Read},
    {CheckSite::PreviewBasesClose, 0x0007, CheckedFile::FileBases, CheckedOperation::Close},
    {CheckSite::PreviewListingOpen, 0x0007, CheckedFile::Listing, CheckedOperation::Open},
    {CheckSite::PreviewListingAtEnd, 0x0007, CheckedFile::Listing, CheckedOperation::AtEnd},
    {CheckSite::PreviewListingBlock, 0x0007, CheckedFile::Listing, CheckedOperation::Block},
    {CheckSite::PreviewListingRelease, 0x0007, CheckedFile::Listing, CheckedOperation::Release},
    {CheckSite::PreviewListingClose, 0x0007, CheckedFile::Listing, CheckedOperation::Close},
    {CheckSite::PreviewExtendedOpen, 0x0007, CheckedFile::Extended, CheckedOperation::Open},
    {CheckSite::PreviewExtendedAtEnd, 0x0007, CheckedFile::Extended, CheckedOperation::AtEnd},
    {CheckSite::PreviewExtendedBlock, 0x0007, CheckedFile::Extended, CheckedOperation::Block},
    {CheckSite::PreviewExtendedRelease, 0x0007, CheckedFile::Extended, CheckedOperation::Release},
    {CheckSite::PreviewExtendedClose, 0x0007, CheckedFile::Extended, CheckedOperation::Close},

    {CheckSite::ReviewLineBand, 0x0003, CheckedFile::Screen, CheckedOperation::ScreenWrite},
    {CheckSite::ReviewLineText, 0x0003, CheckedFile::Screen, CheckedOperation::ScreenWrite},
    {CheckSite::ReviewPrompt, 0x0003, CheckedFile::Screen, CheckedOperation::ScreenWrite},
    {CheckSite::ReviewRejectBlock, 0x0003, CheckedFile::Extended, CheckedOperation::Block},
    {CheckSite::ReviewRejectWrite, 0x0003, CheckedFile::Extended, CheckedOperation::Write},
    {CheckSite::ReviewRejectRelease, 0x0003, CheckedFile::Extended, CheckedOperation::Release},
    {CheckSite::ReviewBannerLine1, 0x0003, CheckedFile::Screen, CheckedOperation::ScreenWrite},
    {CheckSite::ReviewBannerLine2, 0x0003, CheckedFile::Screen, CheckedOperation::ScreenWrite},
    {CheckSite::ReviewBannerLine3, 0x0003, CheckedFile::Screen, CheckedOperation::ScreenWrite},
    {CheckSite::ReviewExtendedOpen, 0x0003, CheckedFile::Extended, CheckedOperation::Open},
    {CheckSite::ReviewExtendedAtEnd, 0x0003, CheckedFile::Extended, CheckedOperation::AtEnd},
    {CheckSite::ReviewExtendedPosition, 0x0003, CheckedFile::Extended, CheckedOperation::Position},
    {CheckSite::ReviewExtendedRead, 0x0003, CheckedFile::Extended, CheckedOperation::Read},
    {CheckSite::ReviewExtendedClose, 0x0003, CheckedFile::Extended, CheckedOperation::Close},
    {CheckSite::ReviewRejectLog, 0x0003, CheckedFile::UndoLog, CheckedOperation::LogWrite},
    {CheckSite::ReviewLogFinish, 0x0003, CheckedFile::UndoLog, CheckedOperation::Finish},

    {CheckSite::UndoLogRead, 0x0008, CheckedFile::UndoLog, CheckedOperation::Read},
    {CheckSite::UndoDirectory, 0x0008, CheckedFile::UndoLog, CheckedOperation::Directory},
    {CheckSite::UndoFileOpen, 0x0008, CheckedFile::LoggedFile, CheckedOperation::Open},
    {CheckSite::UndoFileAtEnd, 0x0008, CheckedFile::LoggedFile, CheckedOperation::AtEnd},
    {CheckSite::UndoFileBlock, 0x0008, CheckedFile::LoggedFile, CheckedOperation::Block},
    {CheckSite::UndoFileWrite, 0x0008, CheckedFile::LoggedFile, CheckedOperation::Write},
    {CheckSite::UndoFileRelease, 0x0008, CheckedFile::LoggedFile, CheckedOperation::Release},
    {CheckSite::UndoFileClose, 0x0008, CheckedFile::LoggedFile, CheckedOperation::Close},
    {CheckSite::UndoLogRefused, 0x0008, CheckedFile::UndoLog, CheckedOperation::Refused},
    {CheckSite::UndoBasesOpen, 0x0008, CheckedFile::FileBases, CheckedOperation::Open},
    {CheckSite::UndoBasesAtEnd, 0x0008, CheckedFile::FileBases, CheckedOperation::AtEnd},
    {CheckSite::UndoBasesRead, 0x0008, CheckedFile::FileBases, CheckedOperation::Read},
    {CheckSite::UndoBasesClose, 0x0008, CheckedFile::FileBases, CheckedOperation::Close},

    {CheckSite::RunLogRead, 0x0009, CheckedFile::UndoLog, CheckedOperation::Read},
    {CheckSite::RunLogRefused, 0x0009, CheckedFile::UndoLog, CheckedOperation::Refused},
    {CheckSite::RunLogDirectory, 0x0009, CheckedFile::UndoLog, CheckedOperation::Directory},
    {CheckSite::RunLogCreate, 0x0009, CheckedFile::UndoLog, CheckedOperation::Open},
    {CheckSite::RunLogResume, 0x0009, CheckedFile::UndoLog, CheckedOperation::Open},
    {CheckSite::RepairFileOpen, 0x0009, CheckedFile::LoggedFile, CheckedOperation::Open},
    {CheckSite::RepairFileAtEnd, 0x0009, CheckedFile::LoggedFile, CheckedOperation::AtEnd},
    {CheckSite::RepairFileBlock, 0x0009, CheckedFile::LoggedFile, CheckedOperation::Block},
    {CheckSite::RepairFileWrite, 0x0009, CheckedFile::LoggedFile, CheckedOperation::Write},
    {CheckSite::RepairFileRelease, 0x0009, CheckedFile::LoggedFile, CheckedOperation::Release},
    {CheckSite::RepairFileClose, 0x0009, CheckedFile::LoggedFile, CheckedOperation::Close},
    {CheckSite::RepairBasesOpen, 0x0009, CheckedFile::FileBases, CheckedOperation::Open},
    {CheckSite::RepairBasesAtEnd, 0x0009, CheckedFile::FileBases, CheckedOperation::AtEnd},
    {CheckSite::RepairBasesRead, 0x0009, CheckedFile::FileBases, CheckedOperation::Read},
    {CheckSite::RepairBasesClose, 0x0009, CheckedFile::FileBases, CheckedOperation::Close},

    {CheckSite::DumpBasesOpen, 0x000A, CheckedFile::FileBases, CheckedOperation::Open},
    {CheckSite::DumpBasesAtEnd, 0x000A, CheckedFile::FileBases, CheckedOperation::AtEnd},
    {CheckSite::DumpBasesRead, 0x000A, CheckedFile::FileBases, CheckedOperation::Read},
    {CheckSite::DumpBasesClose, 0x000A, CheckedFile::FileBases, CheckedOperation::Close},
    {CheckSite::DumpListingOpen, 0x000A, CheckedFile::Listing, CheckedOperation::Open},
    {CheckSite::DumpListingAtEnd, 0x000A, CheckedFile::Listing, CheckedOperation::AtEnd},
    {CheckSite::DumpListingBlock, 0x000A, CheckedFile::Listing, CheckedOperation::Block},
    {CheckSite::DumpListingRelease, 0x000A, CheckedFile::Listing, CheckedOperation::Release},
    {CheckSite::DumpListingClose, 0x000A, CheckedFile::Listing, CheckedOperation::Close},
    {CheckSite::DumpExtendedOpen, 0x000A, CheckedFile::Extended, CheckedOperation::Open},
    {CheckSite::DumpExtendedAtEnd, 0x000A, CheckedFile::Extended, CheckedOperation::AtEnd},
    {CheckSite::DumpExtendedBlock, 0x000A, CheckedFile::Extended, CheckedOperation::Block},
    {CheckSite::DumpExtendedRelease, 0x000A, CheckedFile::Extended, CheckedOperation::Release},
    {CheckSite::DumpExtendedClose, 0x000A, CheckedFile::Extended, CheckedOperation::Close},
};

// A place of the run-time error line.
struct Place {
    std::uint16_t segment;
    std::uint16_t offset;
};

// The place of a site: its segment from the table, its own number.
constexpr Place placeOf(CheckSite site) {
    for (const CheckSiteEntry& entry : checkSites) {
        if (entry.site == site) return Place{entry.segment, static_cast<std::uint16_t>(site)};
    }
    return Place{0xFFFF, static_cast<std::uint16_t>(site)};
}

namespace check_sites_detail {
constexpr bool everySiteOnceWithItsOwnNumber() {
    for (std::size_t i = 0; i < std::size(checkSites); ++i) {
        for (std::size_t j = i + 1; j < std::size(checkSites); ++j) {
            if (checkSites[i].site == checkSites[j].site) return false;
        }
    }
    return true;
}
}  // namespace check_sites_detail
static_assert(check_sites_detail::everySiteOnceWithItsOwnNumber(), "a site listed twice or two sites sharing a number");
