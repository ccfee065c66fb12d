// Shared by the tests of the data-file layer on real files: a scratch
// directory with no pending result code, a change of the current directory,
// and operations run as the user nobody (root ignores file permissions).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "io_result.h"
#include "library_files.h"
#include "processes.h"

// Each test starts and ends with no pending result code.
class DataFiles : public ::testing::Test {
protected:
    void SetUp() override { ioResult = 0; }
    void TearDown() override { ioResult = 0; }
    ScratchDirectory scratch;
};

// Runs `body` in the current directory `directory`, then returns.
inline void inDirectory(const std::string& directory, const std::function<void()>& body) {
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(directory.c_str()), 0);
    body();
    ASSERT_EQ(::chdir(previous), 0);
}

// Runs `operation` in a forked child that has switched to the user nobody
// (root ignores file permissions) and returns the ioResult it left, or -1.
inline int resultCodeAsNobody(const std::function<void()>& operation) {
    pid_t child = ::fork();
    if (child == 0) {
        if (!dropToNobody()) ::_exit(250);
        ioResult = 0;
        operation();
        ::_exit(ioResult > 249 ? 249 : ioResult);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Bytes that differ from record to record and from one seed to another.
inline Bytes patternBytes(std::size_t count, int seed) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}
