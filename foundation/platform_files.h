// The one place where the data layer calls the platform for files, and the
// one table that turns platform failures into the system's result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// What a failing call was doing, since some failures map by direction
// (an I/O error is a read fault on a read and a write fault on a write).
enum class FileOperation { open, read, write, seek, query, close };

// Result code for a platform errno of a failing operation. For ENOENT at
// open, `directoryExists` tells file not found (2) from path not found (3).
std::uint16_t resultCodeFor(int error, FileOperation operation, bool directoryExists = true);

// Opens an existing file (never creates one). The name is tried exactly as
// given first; when no such file exists, path components that differ only
// in ASCII letter case are matched in their directories. Returns the
// descriptor, or -1 with the result code in `code`.
int platformOpen(const char* name, bool forWriting, std::uint16_t& code);

// Reads or writes up to `count` bytes, continuing after partial transfers;
// returns the bytes moved, or -1 with the result code in `code`.
long platformRead(int fd, void* buffer, std::size_t count, std::uint16_t& code);
long platformWrite(int fd, const void* buffer, std::size_t count, std::uint16_t& code);

// Byte position (seek sets it, tell reads it), size; -1 and `code` on failure.
long long platformSeek(int fd, long long offset, std::uint16_t& code);
long long platformTell(int fd, std::uint16_t& code);
long long platformSize(int fd, std::uint16_t& code);
bool platformClose(int fd, std::uint16_t& code);
