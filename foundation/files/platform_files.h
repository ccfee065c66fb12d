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

// A file refused for what it is rather than by the platform: not a regular
// file (a FIFO or a device, which could block a program for good), a final
// symbolic link that another user may have planted for root to write
// through, an undo log that another user owns or may change, a listing
// file whose name in fbases.dat leads out of the data path's directory.
enum class FileRefusal {
    None,
    NotARegularFile,
    LinkOfAnotherUser,
    LogOfAnotherUser,
    LogWritableByOthers,
    NameLeavesTheDataPath,
};

// How a platform call failed: the system's result code and the platform's
// own errno, whose message names the reason on standard error; for a
// refusal, what was found instead (the file's type and mode, its owner, and
// a link's owner).
struct PlatformFailure {
    std::uint16_t code = 0;
    int error = 0;
    FileRefusal refusal = FileRefusal::None;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t linkOwner = 0;
};

// Result code for a platform errno of a failing operation. For ENOENT at
// open, `directoryExists` tells file not found (2) from path not found (3).
std::uint16_t resultCodeFor(int error, FileOperation operation, bool directoryExists = true);

// Opens an existing file (never creates one). The name is tried exactly as
// given first; when no such file exists, path components that differ only
// in ASCII letter case are matched in their directories. Returns the
// descriptor, or -1 with the failure in `failure`.
// Nothing can make the open wait for good: it never waits for a FIFO's
// other end or a device (O_NONBLOCK, cleared once the file is known to be a
// regular file), and anything but a regular file is refused (5). Run as
// root, a final symbolic link is followed only when root or the owner of
// the file it leads to made it (checked on the file opened); another user
// follows links as the platform lets it.
int platformOpen(const char* name, bool forWriting, PlatformFailure& failure);

// Opens an existing undo log to be taken (by a rerun or an undo), as
// platformOpen does, and only when the user who runs the program (or root)
// owns it and neither its group nor others may write it: a log says what
// to write where, so one that another user planted or may change is
// refused (5).
int platformOpenUndoLog(const char* name, bool forWriting, PlatformFailure& failure);

// Whether the program runs as root, who must not take a name that another
// user wrote (a listing file's in fbases.dat) to lead anywhere.
bool platformRunsAsRoot();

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
// file): a new file, refused (80) when the name exists already, a symbolic
// link included; writable by its owner only.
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
