// Speed of the built desctidy over a generated library against its floors
// (io_floor): a first run over the library as generated against a pread and
// pwrite of every record, and a run over the library as a first run left it
// (already clean: nothing to write) against one whole read of each file. Each
// desctidy run is made in a pseudo-terminal whose output is read as a
// terminal would read it and with no terminal at all (as from cron). Reports
// records per second, the time against the floor, the bytes sent to the
// terminal and the peak memory; --scale-check instead reports the peak memory
// over libraries of 20,000, 200,000 and 2,000,000 records.
//
//   desctidy_bench [--bases B] [--records-per-base M] [--extended K]
//                  [--runs R] [--scale-check] [--dir DIRECTORY] [--keep]
//
// --keep leaves the libraries in DIRECTORY (pristine/, cleaned/) for a
// profiler to run desctidy over.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "record_layouts.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct LibraryShape {
    int bases = 20;
    int recordsPerBase = 10000;
    int extendedRecords = 20000;

    long listingRecords() const { return static_cast<long>(bases) * recordsPerBase; }
    long records() const { return listingRecords() + extendedRecords; }
};

// A small deterministic generator, so every run cleans the same texts.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// A careless uploader's text: leading blanks, shouting and random capitals.
std::string messyText(Random& random, int capacity) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.";
    std::string text(static_cast<std::size_t>(random.below(4)), ' ');
    int length = random.below(capacity + 1 - static_cast<int>(text.size()));
    for (int i = 0; i < length; ++i) text += letters[random.below(sizeof letters - 1)];
    return text;
}

template <typename Record>
void fillBytes(Record& record, Random& random) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<std::uint8_t>(random.next());
}

// Records are written one by one through a small stdio buffer: the bench
// stays small, so the children it forks start small (a forked child's peak
// memory counts the pages it shares with its parent).
struct RecordWriter {
    std::FILE* file;
    bool ok;
    explicit RecordWriter(const fs::path& path) : file(std::fopen(path.c_str(), "wb")), ok(file != nullptr) {}
    ~RecordWriter() {
        if (file != nullptr) std::fclose(file);
    }
    template <typename Record>
    void put(const Record& record) {
        if (ok) ok = std::fwrite(&record, sizeof record, 1, file) == 1;
    }
    bool close() {
        ok = ok && std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }
};

bool generateLibrary(const fs::path& directory, const LibraryShape& shape) {
    fs::create_directories(directory);
    Random random{12345};
    RecordWriter bases(directory / "fbases.dat");
    for (int base = 0; base < shape.bases; ++base) {
        FileBaseRecord record;
        fillBytes(record, random);
        std::string dirName = "BASE" + std::to_string(base);
        record.bytes[FileBaseRecord::dirNameLengthOffset] = static_cast<std::uint8_t>(dirName.size());
        std::memcpy(record.bytes + FileBaseRecord::dirNameOffset, dirName.data(), dirName.size());
        bases.put(record);
    }
    if (!bases.close()) return false;
    for (int base = 0; base < shape.bases; ++base) {
        RecordWriter listing(directory / ("BASE" + std::to_string(base) + ".DIR"));
        for (int i = 0; i < shape.recordsPerBase; ++i) {
            DirEntryRecord record;
            fillBytes(record, random);
            record.description.assign(messyText(random, 60));
            listing.put(record);
        }
        if (!listing.close()) return false;
    }
    RecordWriter extended(directory / "extended.dat");
    for (int i = 0; i < shape.extendedRecords; ++i) {
        ExtendedRecord record;
        fillBytes(record, random);
        for (auto& line : record.lines) line.assign(messyText(random, 50));
        extended.put(record);
    }
    if (!extended.close()) return false;
    // The current directory as the data path; title case.
    RecordWriter config(directory / "desctidy.cfg");
    const char lines[] = {'\r', '\n', '1', '\r', '\n'};
    config.put(lines);
    return config.close();
}

// Every run starts from the same untouched library.
bool restoreLibrary(const fs::path& pristine, const fs::path& work) {
    std::error_code error;
    fs::remove_all(work, error);
    fs::copy(pristine, work, fs::copy_options::recursive, error);
    // The copy's dirty pages go to disk now, not during the run measured.
    ::sync();
    return !error;
}

enum class Mode { Terminal, NoTerminal };

struct RunResult {
    double seconds = 0;
    int exitStatus = -1;
    long peakKiB = 0;
    std::size_t terminalBytes = 0;
};

// A program and its one optional argument (io_floor's mode).
struct Command {
    std::string program;
    std::string argument;
};

void execIn(const fs::path& directory, const Command& command) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    const char* program = command.program.c_str();
    if (command.argument.empty()) {
        ::execl(program, program, static_cast<char*>(nullptr));
    } else {
        ::execl(program, program, command.argument.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
}

RunResult finish(pid_t pid, Clock::time_point started, RunResult result) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakKiB = usage.ru_maxrss;
    return result;
}

RunResult run(const Command& program, const fs::path& directory, Mode mode) {
    RunResult result;
    if (mode == Mode::NoTerminal) {
        Clock::time_point started = Clock::now();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();  // no controlling terminal
            int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            execIn(directory, program);
        }
        return finish(pid, started, result);
    }

    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return result;
    Clock::time_point started = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        execIn(directory, program);
    }
    ::close(slave);
    // Read everything, as a terminal does, until the program has closed it.
    static char buffer[1 << 16];
    for (;;) {
        pollfd ready = {master, POLLIN, 0};
        if (::poll(&ready, 1, 1000) < 0 && errno != EINTR) break;
        ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) {
            result.terminalBytes += static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;  // EIO: every holder of the terminal has closed it
        }
    }
    result = finish(pid, started, result);
    ::close(master);
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Measured {
    std::vector<double> seconds;
    RunResult last;
    bool failed = false;

    double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
};

bool measureOnce(Measured& measured, const Command& program, const fs::path& pristine,
                 const fs::path& work, Mode mode) {
    if (!restoreLibrary(pristine, work)) {
        std::fprintf(stderr, "cannot copy the library to %s\n", work.c_str());
        return false;
    }
    measured.last = run(program, work, mode);
    if (measured.last.exitStatus != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", program.program.c_str(), measured.last.exitStatus);
        measured.failed = true;
    }
    measured.seconds.push_back(measured.last.seconds);
    return true;
}

// The blocks of an undo log: its "end" lines.
long logBlocks(const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    long blocks = 0;
    while (std::getline(in, line)) blocks += line.rfind("end ", 0) == 0;
    return blocks;
}

// The programs are run from inside the library's directory.
std::string siblingProgram(const char* self, const char* name) {
    return fs::absolute(fs::path(self).parent_path() / name).string();
}


// desctidy once over a copy of `pristine`, kept in `cleaned`: the library as
// a first run leaves it, for the runs over a library that is already clean.
bool makeCleanedLibrary(const std::string& desctidy, const fs::path& pristine, const fs::path& cleaned) {
    if (!restoreLibrary(pristine, cleaned)) return false;
    return run({desctidy, ""}, cleaned, Mode::NoTerminal).exitStatus == 0;
}

// Peak memory of desctidy without and with a terminal over libraries from
// 20,000 to 2,000,000 records (nine tenths listing records).
int memoryScale(const std::string& desctidy, const fs::path& directory) {
    std::printf("peak memory by library size:\n%12s %14s %14s %12s\n", "records", "no terminal",
                "in a terminal", "seconds");
    int status = 0;
    for (long records : {20'000L, 200'000L, 2'000'000L}) {
        LibraryShape shape;
        shape.bases = 20;
        shape.recordsPerBase = static_cast<int>(records * 9 / 10 / shape.bases);
        shape.extendedRecords = static_cast<int>(records / 10);
        const fs::path pristine = directory / "pristine", work = directory / "work";
        fs::remove_all(directory);
        if (!generateLibrary(pristine, shape)) return 1;
        Measured without, with;
        if (!measureOnce(without, {desctidy, ""}, pristine, work, Mode::NoTerminal) ||
            !measureOnce(with, {desctidy, ""}, pristine, work, Mode::Terminal)) {
            return 1;
        }
        std::printf("%12ld %10ld KiB %10ld KiB %12.3f\n", shape.records(), without.last.peakKiB,
                    with.last.peakKiB, without.last.seconds);
        if (without.failed || with.failed) status = 1;
    }
    fs::remove_all(directory);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    LibraryShape shape;
    int runs = 3;
    bool scaleCheck = false;
    bool keep = false;
    fs::path directory = fs::temp_directory_path() / ("desctidy-bench-" + std::to_string(::getpid()));
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (option == "--bases") shape.bases = value();
        else if (option == "--records-per-base") shape.recordsPerBase = value();
        else if (option == "--extended") shape.extendedRecords = value();
        else if (option == "--runs") runs = std::max(1, value());
        else if (option == "--scale-check") scaleCheck = true;
        else if (option == "--dir" && i + 1 < argc) directory = argv[++i];
        else if (option == "--keep") keep = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--bases B] [--records-per-base M] [--extended K] [--runs R] "
                         "[--scale-check] [--dir DIRECTORY] [--keep]\n",
                         argv[0]);
            return 2;
        }
    }
    const std::string desctidy = fs::absolute(DESCTIDY_PROGRAM).string();
    const std::string floor = siblingProgram(argv[0], "io_floor");
    if (scaleCheck) return memoryScale(desctidy, directory);

    const fs::path pristine = directory / "pristine", cleaned = directory / "cleaned",
                   work = directory / "work";
    if (!generateLibrary(pristine, shape) || !makeCleanedLibrary(desctidy, pristine, cleaned)) {
        std::fprintf(stderr, "cannot write the library in %s\n", directory.c_str());
        return 1;
    }
    std::printf("library: %d bases x %d listing records = %ld, %d extended records; %ld records\n",
                shape.bases, shape.recordsPerBase, shape.listingRecords(), shape.extendedRecords,
                shape.records());
    std::printf("runs: %d of each, taking turns; records/s from the best\n\n", runs);

    // The ways take turns, so a machine busy with other work slows them
    // alike; the best of the runs is the figure least disturbed. A first run
    // starts from the library as generated, a clean run from the library as
    // a first run left it; the first-run floor goes over the cleaned library
    // too, so it leaves the same files as desctidy.
    struct Way {
        const char* name;
        Command command;
        const fs::path* library;
        Mode mode;
        Measured measured;
    };
    Way ways[] = {
        {"first run, floor", {floor, "first"}, &cleaned, Mode::NoTerminal, {}},
        {"first run, no terminal", {desctidy, ""}, &pristine, Mode::NoTerminal, {}},
        {"first run, terminal", {desctidy, ""}, &pristine, Mode::Terminal, {}},
        {"clean run, floor", {floor, "clean"}, &cleaned, Mode::NoTerminal, {}},
        {"clean run, no terminal", {desctidy, ""}, &cleaned, Mode::NoTerminal, {}},
        {"clean run, terminal", {desctidy, ""}, &cleaned, Mode::Terminal, {}},
        // With an undo log in the library's directory, on the same disk:
        // each block's changes written and flushed (fdatasync) before it.
        {"first run, undo log", {desctidy, "--undo-log=undo.log"}, &pristine, Mode::NoTerminal, {}},
        {"clean run, undo log", {desctidy, "--undo-log=undo.log"}, &cleaned, Mode::NoTerminal, {}},
    };
    long firstRunLogBlocks = 0;
    for (int i = 0; i < runs; ++i) {
        for (Way& way : ways) {
            if (!measureOnce(way.measured, way.command, *way.library, work, way.mode)) return 1;
            if (&way == &ways[6]) firstRunLogBlocks = logBlocks(work / "undo.log");
        }
    }

    std::printf("%-24s %9s %9s %12s %10s %15s %12s\n", "", "best s", "median s", "records/s",
                "x floor", "terminal bytes", "peak memory");
    int status = 0;
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        const Way& way = ways[i];
        // A run with a log against the same run without one.
        const Way& floorWay = i >= 6 ? ways[i == 6 ? 1 : 4] : ways[i < 3 ? 0 : 3];
        char bytes[32] = "-";
        if (way.mode == Mode::Terminal) std::snprintf(bytes, sizeof bytes, "%zu", way.measured.last.terminalBytes);
        std::printf("%-24s %9.3f %9.3f %12.0f %9.2fx %15s %9ld KiB%s\n", way.name, way.measured.best(),
                    median(way.measured.seconds), shape.records() / way.measured.best(),
                    way.measured.best() / floorWay.measured.best(), bytes, way.measured.last.peakKiB,
                    way.measured.failed ? "  (FAILED)" : "");
        if (way.measured.failed) status = 1;
    }
    std::printf("\nterminal against none: first run %+.1f%%, clean run %+.1f%%\n",
                100.0 * (ways[2].measured.best() / ways[1].measured.best() - 1),
                100.0 * (ways[5].measured.best() / ways[4].measured.best() - 1));
    std::printf("undo log: x floor is against the same run without a log; the last first run's log "
                "has %ld blocks (one fdatasync each, one more for its header and one for its end)\n",
                firstRunLogBlocks);
    if (!keep) fs::remove_all(directory);
    return status;
}
