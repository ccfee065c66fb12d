// Runs the built desctidy with no terminal over a freshly generated library
// (a first run: every text needs cleaning) and reports how many listing
// records (and extended.dat records) it cleans per second. Each run is timed
// from start to exit, so process start, the configuration and fbases.dat are
// included.
//
//   desctidy_records_bench [--bases N] [--records-per-base M] [--extended K] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs argv in `directory` in a session of its own (no controlling
// terminal), standard input and output on /dev/null; returns the exit status.
int run(const std::vector<std::string>& argv, const std::string& directory) {
    pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double secondsOfRun(const std::string& library) {
    auto start = std::chrono::steady_clock::now();
    int status = run({DESCTIDY_PROGRAM}, library);
    auto end = std::chrono::steady_clock::now();
    if (status != 0) {
        std::fprintf(stderr, "desctidy ended with status %d\n", status);
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long option(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
    }
    return fallback;
}

// Makes a library in a fresh directory and returns its path.
std::string makeLibrary(const std::string& parent, const char* name, long bases, long perBase,
                        long extended) {
    std::string directory = parent + "/" + name;
    std::filesystem::remove_all(directory);
    int status = run({MAKE_LIBRARY_PROGRAM, directory, "--bases", std::to_string(bases),
                      "--records-per-base", std::to_string(perBase), "--extended",
                      std::to_string(extended), "--seed", "42", "--case-mode", "1"},
                     "/");
    if (status != 0) {
        std::fprintf(stderr, "make_library ended with status %d\n", status);
        std::exit(1);
    }
    return directory;
}

}  // namespace

int main(int argc, char** argv) {
    long bases = option(argc, argv, "--bases", 20);
    long perBase = option(argc, argv, "--records-per-base", 10'000);
    long extended = option(argc, argv, "--extended", 50'000);
    long runs = std::max(1L, option(argc, argv, "--runs", 5));

    char pattern[] = "/tmp/desctidy-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    std::string scratch = pattern;

    // Listing records alone (extended.dat empty), then extended.dat alone,
    // each made afresh for every run: a second run over a cleaned library
    // would write nothing.
    std::vector<double> listingTimes, extendedTimes;
    for (long i = 0; i < runs; ++i) {
        listingTimes.push_back(secondsOfRun(makeLibrary(scratch, "listings", bases, perBase, 0)));
        extendedTimes.push_back(secondsOfRun(makeLibrary(scratch, "extended", 0, 0, extended)));
    }
    std::filesystem::remove_all(scratch);

    long listingRecords = bases * perBase;
    double listingSeconds = median(listingTimes);
    double extendedSeconds = median(extendedTimes);
    std::printf("desctidy, no terminal, median of %ld runs:\n", runs);
    std::printf("  %ld listing records in %ld bases: %.3f s, %.0f records/s\n", listingRecords,
                bases, listingSeconds, listingRecords / listingSeconds);
    std::printf("  %ld extended.dat records (a write per changed line): %.3f s, %.0f records/s\n", extended,
                extendedSeconds, extended / extendedSeconds);
    return 0;
}
