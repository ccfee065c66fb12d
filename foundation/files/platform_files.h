// The one place where the data layer calls the platform for files, and the
// one table that turns platform failures into the system's result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// What a failing call was doing, since some failures map by direction
// (an I/O error is a read fault on a read and a write fault on a write).
enum class FileOperation { Open, Read, Write, Query, Close };

// How a platform call failed: the system's result code and the platform's
// own errno, whose message names the reason on standard error.
struct PlatformFailure {
    std::uint16_t code = 0;
    int error = 0;
};

// Result code for a platform errno of a failing operation. For ENOENT at
// open, `directoryExists` tells file not found (2) from path not found (3).
std::uint16_t resultCodeFor(int error, FileOperation operation, bool directoryExists = true);

// Opens an existing file (never creates one). The name is tried exactly as
// given first; when no such file exists, path components that differ only
// in ASCII letter case are matched in their directories. Returns the
// descriptor, or -1 with the failure in `failure`.
int platformOpen(const char* name, bool forWriting, PlatformFailure& failure);

// Reads up to `count` bytes, continuing after partial transfers; returns the
// bytes moved, or -1 with the failure in `failure`.
long platformRead(int fd, void* buffer, std::size_t count, PlatformFailure& failure);

// The same, and a write, at byte `offset`, leaving the descriptor's own
// position alone.
long platformReadAt(int fd, void* buffer, std::size_t count, long long offset, PlatformFailure& failure);
long platformWriteAt(int fd, const void* buffer, std::size_t count, long long offset,
                     PlatformFailure& failure);

// A write lock on bytes [offset, offset + length) of the open file
// description (open-file-description locks, which also conflict with the
// classic per-process locks of other programs). Never waits: `busy` when
// another holder has a conflicting lock.
enum class LockAttempt { Locked, Busy, Failed };
LockAttempt platformTryLock(int fd, long long offset, long long length, PlatformFailure& failure);
bool platformUnlock(int fd, long long offset, long long length, PlatformFailure& failure);

// The file's size; -1 and `failure` on failure.
long long platformSize(int fd, PlatformFailure& failure);
bool platformClose(int fd, PlatformFailure& failure);

// For a file this system creates itself (the undo log, never a library
// file): a new file, refused (80) when the name exists already.
int platformCreate(const char* name, PlatformFailure& failure);
// The file's data on the disk (fdatasync); the directory's entry of a file
// just created (fsync of the directory).
bool platformSync(int fd, PlatformFailure& failure);
bool platformSyncDirectoryOf(const char* name, PlatformFailure& failure);
// Cuts the file to `size` bytes (the torn tail of the undo log).
bool platformTruncate(int fd, long long size, PlatformFailure& failure);
// Makes `directory` the working directory (an undo goes to the directory of
// the run it takes back, whose file names are relative to it).
bool platformChangeDirectory(const char* directory, PlatformFailure& failure);
// The absolute name of the working directory; false and `failure` when the
// platform cannot give it.
bool platformWorkingDirectory(std::string& directory, PlatformFailure& failure);

// What the hints of a failure line look up about a name after a failed
// open, the name matched as opens match it (exactly, else ignoring ASCII
// letter case). The first directory of the name's directory part that does
// not exist ("nowhere" for "nowhere/deeper/fbases.dat"), or empty.
std::string platformMissingDirectory(const std::string& name);
// Whether something (of any type) has this name, matched as names are
// opened: exactly, or else ignoring ASCII letter case.
bool platformExists(const std::string& name);

// Why a file may not be written: it is a regular file with no write
// permission bit at all, or one that this user may not write.
enum class WriteAccess { Writable, NoWriteBit, NotForThisUser, NotAFile };
WriteAccess platformWriteAccess(const std::string& name);
