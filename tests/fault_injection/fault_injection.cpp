// Test-only fault injection, preloaded (LD_PRELOAD) into a program under
// test. It wraps every entry point through which a program reaches a file:
// open (with the checked __open_2 forms that -D_FORTIFY_SOURCE compiles
// calls into, and openat), read, write, pread, pwrite (with their 64-bit
// and checked __read_chk/__pread_chk forms), lseek, fstat, fstatat, stat,
// lstat, the record locks of fcntl, fdatasync, fsync and close. It counts
// the calls that concern files below one directory, and can make the k-th
// of them fail. The programs themselves carry nothing for it.
//
// Settings, from the environment, read at the first wrapped call:
//   FAULT_WATCH   the directory whose files are counted (the library and the
//                 working directory with desctidy.cfg); nothing is counted
//                 without it
//   FAULT_AT      k, the 1-based number of the call to act on; 0 or unset:
//                 none, the calls are only counted (and traced)
//   FAULT_KIND    what happens at call k:
//                   ENOENT EACCES EIO ENOSPC EBADF  the call fails with that
//                       errno and has no effect (a close still releases the
//                       descriptor, as Linux does)
//                   partial  a read or write moves half the bytes and returns;
//                       later calls behave normally
//                   short    a read or write moves half the bytes; from then
//                       on reads of that descriptor find the end of the file
//                       and writes fail with ENOSPC (a file cut short, a
//                       full disk)
//                   signal   the signal FAULT_SIGNAL is raised just before the
//                       call, which then runs normally
//                   delay    the call waits FAULT_DELAY_MS milliseconds (a slow
//                       network file system), then runs normally
//                   block    the call waits as the platform makes a call
//                       wait that nothing will end (a hung network file
//                       system), until a signal interrupts it: one the
//                       program handles runs its handler, and the call
//                       then fails with EINTR, or waits on when the handler
//                       asks for restarted calls (SA_RESTART); one it
//                       ignores goes by; any other acts as by default. The
//                       trace gets "<n> block - -1 0 0 0" once it waits.
//                   tear     a write that crosses a 4 KiB boundary of the
//                       file moves the bytes up to the first boundary it
//                       crosses, then the process is killed with SIGKILL:
//                       what the kernel leaves when a kill lands between
//                       the pages of one write
//                 partial, short and tear do nothing on other calls.
//   FAULT_TRACE   a file that gets one line per counted call:
//                   <n> <call> <name> <offset> <count> <result> <flags>
//                 name relative to FAULT_WATCH; offset the position before a
//                 read, write or lseek (-1 otherwise); count the bytes asked
//                 for or the lseek offset; flags the open flags or the lseek
//                 whence. pread and pwrite are traced as read and write at
//                 their own offset. A record lock (fcntl F_SETLK, F_SETLKW,
//                 F_OFD_SETLK, F_OFD_SETLKW) is traced as lock or unlock,
//                 with the range's start and length and the command as
//                 flags; a lock refused because another holds the range
//                 has the result -2. The checked forms are traced as the
//                 plain call, lstat as stat, fsync as sync like fdatasync;
//                 fstatat, stat and sync give their result (the size for a
//                 status query that succeeds).
//
// When the program is built with AddressSanitizer, its runtime must come
// first in LD_PRELOAD; calls then go program -> sanitizer -> here -> libc.
// The wrappers must be the plain calls themselves, whatever the build flags.
#undef _FORTIFY_SOURCE
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum class Kind { None, FailWithErrno, Partial, ShortTransfer, Signal, Delay, Block, Tear };

struct KindName {
    const char* name;
    Kind kind;
    int error;
};

constexpr KindName kindNames[] = {
    {"ENOENT", Kind::FailWithErrno, ENOENT}, {"EACCES", Kind::FailWithErrno, EACCES},
    {"EIO", Kind::FailWithErrno, EIO},       {"ENOSPC", Kind::FailWithErrno, ENOSPC},
    {"EBADF", Kind::FailWithErrno, EBADF},   {"partial", Kind::Partial, 0},
    {"short", Kind::ShortTransfer, 0},       {"signal", Kind::Signal, 0},
    {"delay", Kind::Delay, 0},               {"block", Kind::Block, EINTR},
    {"tear", Kind::Tear, 0},
};

constexpr long long pageSize = 4096;

constexpr int maxDescriptors = 1024;

struct Real {
    int (*open)(const char*, int, ...) = nullptr;
    ssize_t (*read)(int, void*, size_t) = nullptr;
    ssize_t (*write)(int, const void*, size_t) = nullptr;
    ssize_t (*pread)(int, void*, size_t, off_t) = nullptr;
    ssize_t (*pwrite)(int, const void*, size_t, off_t) = nullptr;
    int (*fcntl)(int, int, ...) = nullptr;
    off_t (*lseek)(int, off_t, int) = nullptr;
    int (*fstat)(int, struct stat*) = nullptr;
    int (*fstatat)(int, const char*, struct stat*, int) = nullptr;
    int (*stat)(const char*, struct stat*) = nullptr;
    int (*lstat)(const char*, struct stat*) = nullptr;
    int (*openat)(int, const char*, int, ...) = nullptr;
    int (*fdatasync)(int) = nullptr;
    int (*fsync)(int) = nullptr;
    int (*close)(int) = nullptr;
};

struct State {
    bool loaded = false;
    Real real;
    char watch[4096] = {};
    std::size_t watchLength = 0;
    long faultAt = 0;
    Kind kind = Kind::None;
    int error = 0;
    int signal = 0;
    long delayMilliseconds = 0;
    int traceFd = -1;
    long calls = 0;
    // Descriptors opened on watched files, with their names.
    bool watched[maxDescriptors] = {};
    bool ended[maxDescriptors] = {};  // after a short transfer
    bool appends[maxDescriptors] = {};  // opened with O_APPEND
    char names[maxDescriptors][128] = {};
};

State state;

template <typename Function>
void bind(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void load() {
    if (state.loaded) return;
    bind(state.real.open, "open");
    bind(state.real.read, "read");
    bind(state.real.write, "write");
    bind(state.real.pread, "pread");
    bind(state.real.pwrite, "pwrite");
    bind(state.real.fcntl, "fcntl");
    bind(state.real.lseek, "lseek");
    bind(state.real.fstat, "fstat");
    bind(state.real.fstatat, "fstatat");
    bind(state.real.stat, "stat");
    bind(state.real.lstat, "lstat");
    bind(state.real.openat, "openat");
    bind(state.real.fdatasync, "fdatasync");
    bind(state.real.fsync, "fsync");
    bind(state.real.close, "close");
    state.loaded = true;
    const char* watch = std::getenv("FAULT_WATCH");
    if (watch != nullptr && realpath(watch, state.watch) != nullptr) {
        state.watchLength = std::strlen(state.watch);
    }
    if (const char* at = std::getenv("FAULT_AT")) state.faultAt = std::atol(at);
    if (const char* kind = std::getenv("FAULT_KIND")) {
        for (const KindName& entry : kindNames) {
            if (std::strcmp(entry.name, kind) == 0) {
                state.kind = entry.kind;
                state.error = entry.error;
            }
        }
    }
    if (const char* signal = std::getenv("FAULT_SIGNAL")) state.signal = std::atoi(signal);
    if (const char* delay = std::getenv("FAULT_DELAY_MS")) state.delayMilliseconds = std::atol(delay);
    if (const char* trace = std::getenv("FAULT_TRACE")) {
        state.traceFd = state.real.open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

// The name below the watched directory, or nullptr when the file is not in it.
const char* watchedName(const char* path, char (&absolute)[4096]) {
    if (state.watchLength == 0 || path == nullptr) return nullptr;
    if (path[0] == '/') {
        std::snprintf(absolute, sizeof absolute, "%s", path);
    } else {
        if (getcwd(absolute, sizeof absolute) == nullptr) return nullptr;
        std::size_t length = std::strlen(absolute);
        int added = std::snprintf(absolute + length, sizeof absolute - length, "/%s", path);
        if (added < 0 || static_cast<std::size_t>(added) >= sizeof absolute - length) return nullptr;
    }
    if (std::strncmp(absolute, state.watch, state.watchLength) != 0 ||
        absolute[state.watchLength] != '/') {
        return nullptr;
    }
    return absolute + state.watchLength + 1;
}

bool isWatched(int fd) { return fd >= 0 && fd < maxDescriptors && state.watched[fd]; }

void trace(long call, const char* what, const char* name, long long offset, long long count,
           long long result, int flags) {
    if (state.traceFd < 0) return;
    char line[512];
    int length = std::snprintf(line, sizeof line, "%ld %s %s %lld %lld %lld %d\n", call, what,
                               name[0] != '\0' ? name : "-", offset, count, result, flags);
    if (length > 0) {
        ssize_t ignored = state.real.write(state.traceFd, line, static_cast<std::size_t>(length));
        (void)ignored;
    }
}

// Where a read or write at the descriptor's position goes: its position, or
// the file's end when it appends.
long long currentOffset(int fd) {
    struct stat info;
    if (state.appends[fd]) return state.real.fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
    return static_cast<long long>(state.real.lseek(fd, 0, SEEK_CUR));
}

long long positionOf(int fd) { return state.traceFd >= 0 ? currentOffset(fd) : -1; }

// Signals whose default is to do nothing.
bool ignoredByDefault(int signal) {
    return signal == SIGCHLD || signal == SIGCONT || signal == SIGURG || signal == SIGWINCH;
}

// The wait of a "block" fault, until a signal interrupts the call. Every
// signal is held meanwhile and taken here, so none can come between the
// trace line that says the call waits and the wait; one taken is then
// raised again, unheld, to be delivered as the platform would deliver it.
void waitLikeABlockedCall(long call) {
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    trace(call, "block", "", -1, 0, 0, 0);
    sigset_t waited;
    sigfillset(&waited);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&previous, signal) == 1) sigdelset(&waited, signal);
    }
    for (;;) {
        int signal = sigwaitinfo(&waited, nullptr);
        if (signal <= 0) continue;
        struct sigaction action = {};
        sigaction(signal, nullptr, &action);
        bool handled = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
        if (action.sa_handler == SIG_IGN || (!handled && ignoredByDefault(signal))) continue;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        raise(signal);
        if (handled && (action.sa_flags & SA_RESTART) == 0) return;
        sigprocmask(SIG_BLOCK, &all, nullptr);
    }
}

// Counts one watched call; true when it is the one to act on. A signal fault
// is raised here, before the call runs; a block fault waits here, and the
// call then fails with EINTR.
bool isFaultCall() {
    long call = ++state.calls;
    if (state.faultAt <= 0 || call != state.faultAt) return false;
    if (state.kind == Kind::Signal && state.signal > 0) {
        raise(state.signal);
        return false;
    }
    if (state.kind == Kind::Delay) {
        timespec wait = {state.delayMilliseconds / 1000, (state.delayMilliseconds % 1000) * 1000000};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        return false;
    }
    if (state.kind == Kind::Block) waitLikeABlockedCall(call);
    return state.kind != Kind::None;
}

bool failsWithErrno(bool fault) {
    return fault && (state.kind == Kind::FailWithErrno || state.kind == Kind::Block);
}

int openWatched(const char* path, int flags, mode_t mode) {
    load();
    char absolute[4096];
    const char* name = watchedName(path, absolute);
    if (name == nullptr) return state.real.open(path, flags, mode);
    bool fault = isFaultCall();
    long call = state.calls;
    int fd;
    int savedErrno;
    if (failsWithErrno(fault)) {
        fd = -1;
        savedErrno = state.error;
    } else {
        fd = state.real.open(path, flags, mode);
        savedErrno = errno;
        if (fd >= 0 && fd < maxDescriptors) {
            state.watched[fd] = true;
            state.ended[fd] = false;
            state.appends[fd] = (flags & O_APPEND) != 0;
            std::snprintf(state.names[fd], sizeof state.names[fd], "%s", name);
        }
    }
    trace(call, "open", name, -1, 0, fd, flags);
    errno = savedErrno;
    return fd;
}

// Half of the transfer, at least one byte when there is more than one.
std::size_t halfOf(std::size_t count) { return count > 1 ? count / 2 : count; }

// A read at the position (at < 0) or at byte `at`.
ssize_t readWatched(int fd, void* buffer, size_t count, off_t at) {
    auto transfer = [fd, buffer, at](size_t bytes) {
        return at < 0 ? state.real.read(fd, buffer, bytes) : state.real.pread(fd, buffer, bytes, at);
    };
    long long offset = at < 0 ? positionOf(fd) : static_cast<long long>(at);
    bool fault = isFaultCall();
    long call = state.calls;
    ssize_t result;
    int savedErrno = errno;
    if (failsWithErrno(fault)) {
        result = -1;
        savedErrno = state.error;
    } else if (state.ended[fd]) {
        result = 0;
    } else {
        bool cut = fault && (state.kind == Kind::Partial || state.kind == Kind::ShortTransfer);
        result = transfer(cut ? halfOf(count) : count);
        savedErrno = errno;
        if (fault && state.kind == Kind::ShortTransfer) state.ended[fd] = true;
    }
    trace(call, "read", state.names[fd], offset, static_cast<long long>(count), result, 0);
    errno = savedErrno;
    return result;
}

bool crossesPage(long long offset, size_t count) {
    return offset >= 0 && count > 0 &&
           offset / pageSize != (offset + static_cast<long long>(count) - 1) / pageSize;
}

ssize_t writeWatched(int fd, const void* buffer, size_t count, off_t at) {
    auto transfer = [fd, buffer, at](size_t bytes) {
        return at < 0 ? state.real.write(fd, buffer, bytes) : state.real.pwrite(fd, buffer, bytes, at);
    };
    bool fault = isFaultCall();
    long call = state.calls;
    long long offset = at >= 0                             ? static_cast<long long>(at)
                       : fault && state.kind == Kind::Tear ? currentOffset(fd)
                                                           : positionOf(fd);
    ssize_t result;
    int savedErrno = errno;
    if (failsWithErrno(fault)) {
        result = -1;
        savedErrno = state.error;
    } else if (state.ended[fd]) {
        result = -1;
        savedErrno = ENOSPC;
    } else if (fault && state.kind == Kind::Tear && crossesPage(offset, count)) {
        // The pages before the boundary reach the file, the kill lands
        // before the next one: the process never sees the write return.
        long long boundary = (offset / pageSize + 1) * pageSize;
        result = transfer(static_cast<size_t>(boundary - offset));
        trace(call, "write", state.names[fd], offset, static_cast<long long>(count), result, 0);
        kill(getpid(), SIGKILL);
        for (;;) pause();
    } else {
        bool cut = fault && (state.kind == Kind::Partial || state.kind == Kind::ShortTransfer);
        result = transfer(cut ? halfOf(count) : count);
        savedErrno = errno;
        if (fault && state.kind == Kind::ShortTransfer) state.ended[fd] = true;
    }
    trace(call, "write", state.names[fd], offset, static_cast<long long>(count), result, 0);
    errno = savedErrno;
    return result;
}

bool isLockCommand(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

int lockWatched(int fd, int command, struct flock* range) {
    bool fault = isFaultCall();
    long call = state.calls;
    int result;
    int savedErrno;
    if (failsWithErrno(fault)) {
        result = -1;
        savedErrno = state.error;
    } else {
        result = state.real.fcntl(fd, command, range);
        savedErrno = errno;
    }
    bool refused = result != 0 && (savedErrno == EAGAIN || (savedErrno == EACCES && !fault));
    trace(call, range->l_type == F_UNLCK ? "unlock" : "lock", state.names[fd],
          static_cast<long long>(range->l_start), static_cast<long long>(range->l_len),
          refused ? -2 : result, command);
    errno = savedErrno;
    return result;
}

// A call that moves no file bytes (a status query, a flush to the disk):
// counted, failed with the fault's errno at call k, traced with `traced`
// as its result (the size for a status query).
template <typename Call>
int otherCallWatched(const char* what, const char* name, Call call) {
    bool fault = isFaultCall();
    long number = state.calls;
    int result;
    long long traced;
    int savedErrno;
    if (failsWithErrno(fault)) {
        result = -1;
        traced = -1;
        savedErrno = state.error;
    } else {
        result = call(traced);
        savedErrno = errno;
    }
    trace(number, what, name, -1, 0, traced, 0);
    errno = savedErrno;
    return result;
}

// A status query by name: the real call for a name that is not watched,
// otherwise a watched call whose trace is the size found (or the failure).
template <typename Query>
int statusQuery(const char* what, const char* name, struct stat* info, Query query) {
    if (name == nullptr) return query();
    return otherCallWatched(what, name, [&](long long& traced) {
        int result = query();
        traced = result == 0 ? static_cast<long long>(info->st_size) : result;
        return result;
    });
}

// A flush of a descriptor to the disk (fsync, fdatasync): the real call
// for a descriptor that is not watched, otherwise a watched call traced
// with its result.
int flushToDisk(int fd, int (*flush)(int)) {
    if (!isWatched(fd)) return flush(fd);
    return otherCallWatched("sync", state.names[fd], [&](long long& traced) {
        int result = flush(fd);
        traced = result;
        return result;
    });
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
    load();
    if (!isWatched(fd)) return state.real.read(fd, buffer, count);
    return readWatched(fd, buffer, count, -1);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    load();
    if (!isWatched(fd)) return state.real.write(fd, buffer, count);
    return writeWatched(fd, buffer, count, -1);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    load();
    if (!isWatched(fd) || offset < 0) return state.real.pread(fd, buffer, count, offset);
    return readWatched(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) { return pread(fd, buffer, count, offset); }

// The checked forms of -D_FORTIFY_SOURCE: the buffer's known size first.
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t bufferSize) {
    if (count > bufferSize) abort();
    return read(fd, buffer, count);
}

ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t bufferSize) {
    if (count > bufferSize) abort();
    return pread(fd, buffer, count, offset);
}

ssize_t __pread64_chk(int fd, void* buffer, size_t count, off_t offset, size_t bufferSize) {
    return __pread_chk(fd, buffer, count, offset, bufferSize);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    load();
    if (!isWatched(fd) || offset < 0) return state.real.pwrite(fd, buffer, count, offset);
    return writeWatched(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    return pwrite(fd, buffer, count, offset);
}

int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    load();
    if (isWatched(fd) && isLockCommand(command)) {
        return lockWatched(fd, command, static_cast<struct flock*>(argument));
    }
    return state.real.fcntl(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return fcntl(fd, command, argument);
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return openWatched(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return openWatched(path, flags, mode);
}

// Opens without a mode, as -D_FORTIFY_SOURCE compiles a two-argument open.
int __open_2(const char* path, int flags) { return openWatched(path, flags, 0); }
int __open64_2(const char* path, int flags) { return openWatched(path, flags, 0); }

int openat(int directory, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    load();
    // Only names relative to the working directory, or absolute, are known.
    if (directory != AT_FDCWD && path[0] != '/') {
        return state.real.openat(directory, path, flags, mode);
    }
    return openWatched(path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return openat(directory, path, flags, mode);
}

int __openat_2(int directory, const char* path, int flags) { return openat(directory, path, flags, 0); }
int __openat64_2(int directory, const char* path, int flags) { return openat(directory, path, flags, 0); }

off_t lseek(int fd, off_t offset, int whence) {
    load();
    if (!isWatched(fd)) return state.real.lseek(fd, offset, whence);
    long long before = positionOf(fd);
    bool fault = isFaultCall();
    long call = state.calls;
    off_t result;
    int savedErrno;
    if (failsWithErrno(fault)) {
        result = -1;
        savedErrno = state.error;
    } else {
        result = state.real.lseek(fd, offset, whence);
        savedErrno = errno;
    }
    trace(call, "lseek", state.names[fd], before, offset, result, whence);
    errno = savedErrno;
    return result;
}

off_t lseek64(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

int fstat(int fd, struct stat* info) {
    load();
    if (!isWatched(fd)) return state.real.fstat(fd, info);
    bool fault = isFaultCall();
    long call = state.calls;
    int result;
    int savedErrno;
    if (failsWithErrno(fault)) {
        result = -1;
        savedErrno = state.error;
    } else {
        result = state.real.fstat(fd, info);
        savedErrno = errno;
    }
    trace(call, "fstat", state.names[fd], -1, 0, result == 0 ? info->st_size : result, 0);
    errno = savedErrno;
    return result;
}

int fstat64(int fd, struct stat64* info) {
    static_assert(sizeof(struct stat) == sizeof(struct stat64), "one stat layout on this platform");
    return fstat(fd, reinterpret_cast<struct stat*>(info));
}

// A status query of an open descriptor (an empty path with AT_EMPTY_PATH)
// or of a name.
int fstatat(int directory, const char* path, struct stat* info, int flags) {
    load();
    char absolute[4096];
    const char* name = nullptr;
    if (path[0] == '\0' && (flags & AT_EMPTY_PATH) != 0) {
        if (isWatched(directory)) name = state.names[directory];
    } else if (directory == AT_FDCWD || path[0] == '/') {
        name = watchedName(path, absolute);
    }
    return statusQuery("fstatat", name, info, [&] { return state.real.fstatat(directory, path, info, flags); });
}

int fstatat64(int directory, const char* path, struct stat64* info, int flags) {
    return fstatat(directory, path, reinterpret_cast<struct stat*>(info), flags);
}

int stat(const char* path, struct stat* info) {
    load();
    char absolute[4096];
    return statusQuery("stat", watchedName(path, absolute), info, [&] { return state.real.stat(path, info); });
}

int stat64(const char* path, struct stat64* info) { return stat(path, reinterpret_cast<struct stat*>(info)); }

int lstat(const char* path, struct stat* info) {
    load();
    char absolute[4096];
    return statusQuery("stat", watchedName(path, absolute), info, [&] { return state.real.lstat(path, info); });
}

int lstat64(const char* path, struct stat64* info) { return lstat(path, reinterpret_cast<struct stat*>(info)); }

int fdatasync(int fd) {
    load();
    return flushToDisk(fd, state.real.fdatasync);
}

int fsync(int fd) {
    load();
    return flushToDisk(fd, state.real.fsync);
}

int close(int fd) {
    load();
    if (!isWatched(fd)) return state.real.close(fd);
    bool fault = isFaultCall();
    long call = state.calls;
    char name[sizeof state.names[fd]];
    std::memcpy(name, state.names[fd], sizeof name);
    state.watched[fd] = false;
    state.ended[fd] = false;
    int result = state.real.close(fd);
    int savedErrno = errno;
    if (failsWithErrno(fault)) {
        result = -1;
        savedErrno = state.error;
    }
    trace(call, "close", name, -1, 0, result, 0);
    errno = savedErrno;
    return result;
}

}  // extern "C"
