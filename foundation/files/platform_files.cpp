#include "platform_files.h"

#include "data_layer_hooks.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Result codes: 2-6 the DOS error numbers, 100/101 short record transfers,
// 150 + n the DOS device errors (152 not ready, 160 write fault,
// 161 read fault, 162 general failure).
struct ErrorMapping {
    int error;
    std::uint16_t code;
};

// Every failure not listed here is a general failure (162).
constexpr ErrorMapping errorTable[] = {
    {ENOENT, 2},  {ENOTDIR, 3},
    {EMFILE, 4},  {ENFILE, 4},
    {EACCES, 5},  {EPERM, 5},   {EROFS, 5},  {EISDIR, 5},
    {EBADF, 6},
    {EEXIST, 80},  // the DOS "file exists"
    {ENOSPC, 101}, {EDQUOT, 101},  // a full disk, and a full quota
    {EFBIG, 101},                  // and the largest file the user may write
    {ENXIO, 152}, {ENODEV, 152},
};

constexpr std::uint16_t generalFailure = 162;
constexpr std::uint16_t readFault = 161;
constexpr std::uint16_t writeFault = 160;


bool equalIgnoringAsciiCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return a[i] == '\0' && i == b.size();
}

// The entry of `directory` that equals `component` ignoring ASCII case; the
// first in byte order when several do, so the choice never depends on the
// order of the directory listing.
bool findIgnoringCase(const std::string& directory, const std::string& component,
                      std::string& found) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (equalIgnoringAsciiCase(entry->d_name, component) &&
            (!any || std::strcmp(entry->d_name, found.c_str()) < 0)) {
            found = entry->d_name;
            any = true;
        }
    }
    ::closedir(dir);
    return any;
}

// Rebuilds the path component by component, replacing each one that does
// not exist by a case-insensitive match in its directory.
// A status query that fails other than for a missing name is a failure
// of its own, in `queryError` (0 when none failed): never taken as "no such
// name".
bool resolveIgnoringCase(const std::string& path, std::string& resolved, int& queryError) {
    queryError = 0;
    resolved.clear();
    std::size_t start = 0;
    if (!path.empty() && path[0] == '/') {
        resolved.assign(1, '/');
        start = 1;
    }
    bool changed = false;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        std::string candidate = resolved + component;
        struct stat info;
        if (!component.empty() && component != "." && component != ".." &&
            ::lstat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                queryError = errno;
                return false;
            }
            std::string match;
            std::string directory = resolved.empty() ? "." : resolved;
            if (!findIgnoringCase(directory, component, match)) return false;
            candidate = resolved + match;
            changed = true;
        }
        resolved = candidate;
        if (end == path.size()) break;
        resolved += '/';
        start = end + 1;
    }
    return changed;
}

// The same where only a name matters (the hints of a failure line).
bool resolveIgnoringCase(const std::string& path, std::string& resolved) {
    int queryError = 0;
    return resolveIgnoringCase(path, resolved, queryError);
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the directory part of a file name exists, matched the way names
// are opened: exactly, or else ignoring ASCII letter case. A missing file in
// an existing directory is "file not found", not "path not found".
bool directoryOfExists(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return isDirectory(".");
    std::string directory = path.substr(0, slash == 0 ? 1 : slash);
    if (isDirectory(directory)) return true;
    std::string resolved;
    return resolveIgnoringCase(directory, resolved) && isDirectory(resolved);
}

// A call that may wait for long (an open, a read, a close, a flush to the
// disk), `call()` giving -1 and errno on failure: the interrupt key's
// signals may interrupt its wait, and an interrupted call, unless the hooks
// end the process, is made again. A signal that comes after the hooks allowed it
// but before the call waits finds nothing to interrupt: the next signal
// ends the wait.
template <typename Call>
auto waitingCall(Call call) -> decltype(call()) {
    allowInterruptedWaits(true);
    auto result = call();
    while (result < 0 && errno == EINTR) {
        allowInterruptedWaits(false);
        announceInterruptedCall();
        allowInterruptedWaits(true);
        result = call();
    }
    int error = errno;
    allowInterruptedWaits(false);
    errno = error;
    return result;
}

// One open of one name: the descriptor, or the errno or refusal that
// stopped it (the descriptor then closed), with the file's status.
struct Opened {
    int fd = -1;
    int error = 0;
    FileRefusal refusal = FileRefusal::None;
    struct stat info = {};
    uid_t linkOwner = 0;
};

Opened failedOpen(int error, FileRefusal refusal = FileRefusal::None) {
    Opened opened;
    opened.error = error;
    opened.refusal = refusal;
    return opened;
}

// Gives up an open descriptor for a refusal or a failure found after the
// open: its close's own failure would add nothing.
Opened refuse(Opened opened, int error, FileRefusal refusal = FileRefusal::None) {
    ::close(opened.fd);
    opened.fd = -1;
    opened.error = error;
    opened.refusal = refusal;
    return opened;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Root's open of a name whose last component is a symbolic link: followed,
// and the file reached kept only when the link is root's or its owner's.
// The owner compared is the opened file's (fstat), and the link must be the
// same before and after the open, so swapping links meanwhile gains
// nothing. Another user's link could point root at any file, to be written
// on the board user's behalf.
Opened openThroughLink(const char* name, int flags) {
    struct stat link;
    if (::lstat(name, &link) != 0) return failedOpen(errno);
    // Not the last component: too many links on the way.
    if (!S_ISLNK(link.st_mode)) return failedOpen(ELOOP);
    Opened opened;
    opened.fd = waitingCall([&] { return ::open(name, flags); });
    if (opened.fd < 0) return failedOpen(errno);
    if (::fstatat(opened.fd, "", &opened.info, AT_EMPTY_PATH) != 0) return refuse(opened, errno);
    opened.linkOwner = link.st_uid;
    struct stat again;
    bool sameLink = ::lstat(name, &again) == 0 && S_ISLNK(again.st_mode) && sameFile(link, again);
    if (!sameLink || (link.st_uid != 0 && link.st_uid != opened.info.st_uid)) {
        return refuse(opened, EACCES, FileRefusal::LinkOfAnotherUser);
    }
    return opened;
}

// Opens a name without ever waiting for a FIFO's other end or a device
// (O_NONBLOCK), keeps it only when it is a regular file, and then clears
// O_NONBLOCK. A directory is refused with its own errno (EISDIR), as the
// platform refuses it for writing. Root opens a last component that is a
// symbolic link through openThroughLink only.
Opened openName(const char* name, int flags) {
    flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    bool root = ::geteuid() == 0;
    Opened opened;
    opened.fd = waitingCall([&] { return ::open(name, flags | (root ? O_NOFOLLOW : 0)); });
    if (opened.fd < 0) {
        int error = errno;
        if (root && error == ELOOP) {
            opened = openThroughLink(name, flags);
            if (opened.fd < 0) return opened;
        } else {
            // A socket cannot be opened at all (ENXIO, "no such device").
            struct stat info;
            if (error == ENXIO && ::stat(name, &info) == 0 && S_ISSOCK(info.st_mode)) {
                Opened socket = failedOpen(EACCES, FileRefusal::NotARegularFile);
                socket.info = info;
                return socket;
            }
            return failedOpen(error);
        }
    } else if (::fstatat(opened.fd, "", &opened.info, AT_EMPTY_PATH) != 0) {
        return refuse(opened, errno);
    }
    if (S_ISDIR(opened.info.st_mode)) return refuse(opened, EISDIR);
    if (!S_ISREG(opened.info.st_mode)) return refuse(opened, EACCES, FileRefusal::NotARegularFile);
    // Of the flags F_SETFL sets, only O_NONBLOCK was given.
    if (::fcntl(opened.fd, F_SETFL, 0) != 0) return refuse(opened, errno);
    return opened;
}

// A file without a single write permission bit is read-only, also for a
// user whom the platform would let write it (root): the operator protected
// it. Checked on the open descriptor's status, so it is the file that was
// opened.
bool writeProtected(const struct stat& info) {
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// An undo log to be taken: a file of the user who runs the program or of
// root, which neither its group nor others may write.
FileRefusal logRefusal(const struct stat& info) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return FileRefusal::LogOfAnotherUser;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FileRefusal::LogWritableByOthers;
    return FileRefusal::None;
}

// platformOpen, and for an undo log (`log`) the log's own checks.
int openChecked(const char* name, bool forWriting, bool log, PlatformFailure& failure) {
    int flags = forWriting ? O_RDWR : O_RDONLY;
    Opened opened = openName(name, flags);
    if (opened.fd < 0 && opened.refusal == FileRefusal::None &&
        (opened.error == ENOENT || opened.error == ENOTDIR)) {
        std::string resolved;
        int queryError = 0;
        if (resolveIgnoringCase(name, resolved, queryError)) {
            Opened found = openName(resolved.c_str(), flags);
            if (found.fd >= 0 || found.refusal != FileRefusal::None || found.error != ENOENT) opened = found;
        } else if (queryError != 0) {
            opened.error = queryError;
        }
    }
    if (opened.fd >= 0) {
        FileRefusal refusal = log ? logRefusal(opened.info) : FileRefusal::None;
        if (refusal != FileRefusal::None) {
            opened = refuse(opened, EACCES, refusal);
        } else if (forWriting && writeProtected(opened.info)) {
            opened = refuse(opened, EACCES);
        } else {
            return opened.fd;
        }
    }
    bool directoryExists = opened.error != ENOENT || directoryOfExists(name);
    failure = {resultCodeFor(opened.error, FileOperation::Open, directoryExists), opened.error,
               opened.refusal, static_cast<std::uint32_t>(opened.info.st_mode),
               static_cast<std::uint32_t>(opened.info.st_uid), static_cast<std::uint32_t>(opened.linkOwner)};
    return -1;
}

}  // namespace

std::uint16_t resultCodeFor(int error, FileOperation operation, bool directoryExists) {
    if (error == ENOENT && !directoryExists) return 3;
    if (error == EIO) {
        return operation == FileOperation::Write || operation == FileOperation::Close
                   ? writeFault
                   : readFault;
    }
    for (const ErrorMapping& mapping : errorTable) {
        if (mapping.error == error) return mapping.code;
    }
    return generalFailure;
}

int platformOpen(const char* name, bool forWriting, PlatformFailure& failure) {
    return openChecked(name, forWriting, false, failure);
}

int platformOpenUndoLog(const char* name, bool forWriting, PlatformFailure& failure) {
    return openChecked(name, forWriting, true, failure);
}

bool platformRunsAsRoot() { return ::geteuid() == 0; }

namespace {

// Reads until `count` bytes, the end of the file or a failure, continuing
// after partial reads and interruptions; `readSome(done)` makes one call for
// the bytes from `done` on.
template <typename ReadSome>
long readFully(std::size_t count, PlatformFailure& failure, ReadSome readSome) {
    std::size_t done = 0;
    while (done < count) {
        // A read can wait for long too (a network file system that no
        // longer answers). Reads come a block of records at a time, so the
        // hooks around each cost little; writes, a field at a time, go
        // into the platform's cache and are waited for at the flush.
        ssize_t got = waitingCall([&] { return readSome(done); });
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else {
            failure = {resultCodeFor(errno, FileOperation::Read), errno};
            return -1;
        }
    }
    return static_cast<long>(done);
}

}  // namespace

long platformRead(int fd, void* buffer, std::size_t count, PlatformFailure& failure) {
    return readFully(count, failure, [&](std::size_t done) {
        return ::read(fd, static_cast<char*>(buffer) + done, count - done);
    });
}

long platformReadAt(int fd, void* buffer, std::size_t count, long long offset, PlatformFailure& failure) {
    return readFully(count, failure, [&](std::size_t done) {
        return ::pread(fd, static_cast<char*>(buffer) + done, count - done,
                       static_cast<off_t>(offset + static_cast<long long>(done)));
    });
}

long platformWriteAt(int fd, const void* buffer, std::size_t count, long long offset,
                     PlatformFailure& failure) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::pwrite(fd, static_cast<const char*>(buffer) + done, count - done,
                               static_cast<off_t>(offset + static_cast<long long>(done)));
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put == 0) {
            break;
        } else if (errno != EINTR) {
            // A failure after part of the record went out is a short write.
            failure = {done > 0 ? std::uint16_t{101} : resultCodeFor(errno, FileOperation::Write), errno};
            return done > 0 ? static_cast<long>(done) : -1;
        }
    }
    return static_cast<long>(done);
}

namespace {

bool setLock(int fd, short type, long long offset, long long length) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &range);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

LockAttempt platformTryLock(int fd, long long offset, long long length, PlatformFailure& failure) {
    if (setLock(fd, F_WRLCK, offset, length)) return LockAttempt::Locked;
    // POSIX allows either for a conflicting lock.
    if (errno == EAGAIN || errno == EACCES) return LockAttempt::Busy;
    failure = {resultCodeFor(errno, FileOperation::Query), errno};
    return LockAttempt::Failed;
}

bool platformUnlock(int fd, long long offset, long long length, PlatformFailure& failure) {
    if (setLock(fd, F_UNLCK, offset, length)) return true;
    failure = {resultCodeFor(errno, FileOperation::Query), errno};
    return false;
}

long long platformSize(int fd, PlatformFailure& failure) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        failure = {resultCodeFor(errno, FileOperation::Query), errno};
        return -1;
    }
    return info.st_size;
}

bool platformClose(int fd, PlatformFailure& failure) {
    // Interrupted, the descriptor is closed all the same: never made again.
    allowInterruptedWaits(true);
    int result = ::close(fd);
    int error = errno;
    allowInterruptedWaits(false);
    if (result != 0 && error == EINTR) announceInterruptedCall();
    if (result == 0 || error == EINTR) return true;
    failure = {resultCodeFor(error, FileOperation::Close), error};
    return false;
}

int platformCreate(const char* name, PlatformFailure& failure) {
    // O_EXCL never follows a link nor takes a file another user planted.
    int fd = waitingCall(
        [&] { return ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644); });
    if (fd < 0) failure = {resultCodeFor(errno, FileOperation::Open, directoryOfExists(name)), errno};
    return fd;
}

bool platformSync(int fd, PlatformFailure& failure) {
    if (waitingCall([&] { return ::fdatasync(fd); }) == 0) return true;
    failure = {resultCodeFor(errno, FileOperation::Write), errno};
    return false;
}

bool platformSyncDirectoryOf(const char* name, PlatformFailure& failure) {
    std::string path = name;
    std::size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    int fd = waitingCall([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    // A file system that cannot sync a directory (EINVAL) keeps its entries
    // by its own means.
    bool synced = fd >= 0 && (waitingCall([&] { return ::fsync(fd); }) == 0 || errno == EINVAL);
    if (!synced) failure = {resultCodeFor(errno, FileOperation::Write), errno};
    if (fd >= 0) ::close(fd);
    return synced;
}

bool platformTruncate(int fd, long long size, PlatformFailure& failure) {
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
    failure = {resultCodeFor(errno, FileOperation::Write), errno};
    return false;
}

bool platformChangeDirectory(const char* directory, PlatformFailure& failure) {
    if (::chdir(directory) == 0) return true;
    int error = errno == ENOENT ? ENOTDIR : errno;  // a missing directory is a path not found
    failure = {resultCodeFor(error, FileOperation::Open), errno};
    return false;
}

bool platformWorkingDirectory(std::string& directory, PlatformFailure& failure) {
    char name[4096];
    if (::getcwd(name, sizeof name) != nullptr) {
        directory = name;
        return true;
    }
    failure = {resultCodeFor(errno, FileOperation::Query), errno};
    return false;
}

std::string platformMissingDirectory(const std::string& name) {
    std::size_t slash = name.find('/', name.starts_with('/') ? 1 : 0);
    for (; slash != std::string::npos; slash = name.find('/', slash + 1)) {
        std::string directory = name.substr(0, slash);
        std::string resolved;
        if (isDirectory(directory)) continue;
        if (!resolveIgnoringCase(directory, resolved) || !isDirectory(resolved)) return directory;
    }
    return "";
}

bool platformExists(const std::string& name) {
    struct stat info;
    std::string resolved;
    return ::stat(name.c_str(), &info) == 0 ||
           (resolveIgnoringCase(name, resolved) && ::stat(resolved.c_str(), &info) == 0);
}

WriteAccess platformWriteAccess(const std::string& name) {
    std::string resolved = name;
    struct stat info;
    if (::stat(resolved.c_str(), &info) != 0 &&
        (!resolveIgnoringCase(name, resolved) || ::stat(resolved.c_str(), &info) != 0)) {
        return WriteAccess::NotAFile;
    }
    if (!S_ISREG(info.st_mode)) return WriteAccess::NotAFile;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return WriteAccess::NoWriteBit;
    return ::access(resolved.c_str(), W_OK) == 0 ? WriteAccess::Writable : WriteAccess::NotForThisUser;
}
