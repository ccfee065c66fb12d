// Byte layouts of the library's three record files. Every struct is made of
// bytes only, so it lies in memory exactly as on disk.
#pragma once

#include <cstdint>
#include <string_view>

#include "bounded_string.h"

// fbases.dat: one record per file base. Only the directory name is read.
struct FileBaseRecord {
    std::uint8_t bytes[237];

    static constexpr std::size_t dirNameLengthOffset = 41;
    static constexpr std::size_t dirNameOffset = 42;
    static constexpr std::size_t dirNameLimit = 12;
};

// A listing file (<dirName>.DIR): one record per file of the base.
struct DirEntryRecord {
    std::uint8_t head[13];
    BoundedString<60> description;
    std::uint8_t tail[72];
};

// extended.dat: four lines of extended description per record.
struct ExtendedRecord {
    BoundedString<50> lines[4];
};

static_assert(sizeof(FileBaseRecord) == 237);
static_assert(sizeof(DirEntryRecord) == 146);
static_assert(sizeof(ExtendedRecord) == 204);

// The listing file's name: dirName followed by ".DIR", cut to 12 characters.
BoundedString<12> listingFileName(const FileBaseRecord& record);

// The record size of a library file by its composed name, as an undo log
// names it: extended.dat's, else a listing file's.
std::uint16_t loggedRecordSize(std::string_view fileName);
