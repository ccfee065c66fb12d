// Temporary libraries for tests: a scratch directory, record builders and
// whole-file reads and writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "record_layouts.h"

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct ScratchDirectory {
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string path;  // without a trailing slash
    std::string file(std::string_view name) const { return path + "/" + std::string(name); }
};

Bytes readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const Bytes& bytes);
void writeFileText(const std::string& path, std::string_view text);

// Records whose bytes outside the text fields are a recognisable pattern
// (byte i of record k is (k * 31 + i * 7 + 1) mod 256), so a test sees any
// byte that a run should not have changed.
FileBaseRecord makeFileBase(std::string_view dirName, int recordIndex = 0);
DirEntryRecord makeDirEntry(std::string_view description, int recordIndex = 0);
// Lines beyond the given ones are empty; the bytes past each line's length
// are the pattern.
ExtendedRecord makeExtended(const std::vector<std::string>& lines, int recordIndex = 0);

template <typename Record>
Bytes recordBytes(const std::vector<Record>& records) {
    Bytes bytes(records.size() * sizeof(Record));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&records[i]);
        std::copy(raw, raw + sizeof(Record), bytes.begin() + static_cast<long>(i * sizeof(Record)));
    }
    return bytes;
}

// Whether another process holds a lock on any byte of the file, as a third
// program would ask: a classic F_GETLK and an F_OFD_GETLK for a write lock
// over the whole file. Empty when nothing is locked; otherwise the range
// found and by which query.
std::string lockedRangeIn(const std::string& path);

// Writes desctidy.cfg ("<dataPath>\r\n<caseMode>\r\n") into `directory`.
void writeConfig(const std::string& directory, std::string_view dataPath, char caseMode);

// Modification times of every regular file below `directory`, by relative
// name, in nanoseconds. `ageFiles` first sets them all to one moment long
// past, so any write by a run shows as a changed time.
using ModificationTimes = std::map<std::string, long long>;
void ageFiles(const std::string& directory);
ModificationTimes modificationTimesOf(const std::string& directory);
