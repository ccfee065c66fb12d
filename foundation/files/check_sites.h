// Every place that checks the result code, with the number its run-time
// error line shows. A place is printed as SSSS:OOOO: the segment names the
// part of a program that checks (0001 reading desctidy.cfg, 0002 the
// cleaning run, 0003 the review run, 0004 the progress screen, 0007 the
// preview; 0005 and 0006 were the program entries, which check nothing now),
// the offset is the site's own number, unique among all sites.
//
// A site keeps its number for good, whatever is edited around it: the
// numbers are in the manual pages and in the sysop's notes. A new site takes
// a number no site has had; a site that goes leaves its number unused.
// HACKING.md lists this table.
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

    // 0004: the progress screen
    ScreenText = 0x40,
    ScreenTextWithLineEnd = 0x41,

    // 0007: the preview (desctidy --preview)
    PreviewBasesOpen = 0x50,
    PreviewBasesAtEnd = 0x51,
    PreviewBasesRead = 0x52,
    PreviewBasesClose = 0x53,
    PreviewListingOpen = 0x54,
    PreviewListingAtEnd = 0x55,
    PreviewListingBlock = 0x56,
    PreviewListingRelease = 0x57,
    PreviewListingClose = 0x58,
    PreviewExtendedOpen = 0x59,
    PreviewExtendedAtEnd = 0x5A,
    PreviewExtendedBlock = 0x5B,
    PreviewExtendedRelease = 0x5C,
    PreviewExtendedClose = 0x5D,

    // 0003: the review run
    ReviewLineBand = 0x63,
    ReviewLineText = 0x64,
    ReviewPrompt = 0x65,
    ReviewRejectBlock = 0x66,
    ReviewRejectWrite = 0x67,
    ReviewRejectRelease = 0x68,
    ReviewBannerLine1 = 0x69,
    ReviewBannerLine2 = 0x6A,
    ReviewBannerLine3 = 0x6B,
    ReviewExtendedOpen = 0x6C,
    ReviewExtendedAtEnd = 0x6D,
    ReviewExtendedPosition = 0x6E,
    ReviewExtendedRead = 0x6F,
    ReviewExtendedClose = 0x70,
};

// What a site checks: the file (or the screen) and the operation.
enum class CheckedFile { Config, FileBases, Listing, Extended, Screen };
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
