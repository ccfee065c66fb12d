// readConfig over arbitrary bytes as desctidy.cfg, against the reading rules
// written out plainly: line 1 up to CR or Ctrl-Z, at most 80 characters; the
// rest of the line skipped with its CR and an LF right after it; the case
// rule the next byte whatever it is, 26 at the end of the file. The file is
// read in 128-byte blocks, so lines across block boundaries are covered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "config.h"

namespace {

constexpr std::uint8_t carriageReturn = 13, lineFeed = 10;

struct Reference {
    std::string dataPath;
    std::uint8_t caseMode = endOfText;
};

Reference readPlainly(const std::uint8_t* data, std::size_t size) {
    Reference reference;
    std::size_t at = 0;
    while (at < size && data[at] != carriageReturn && data[at] != endOfText &&
           reference.dataPath.size() < 80) {
        reference.dataPath += static_cast<char>(data[at++]);
    }
    while (at < size && data[at] != endOfText) {
        if (data[at++] == carriageReturn) {
            if (at < size && data[at] == lineFeed) ++at;
            break;
        }
    }
    if (at < size) reference.caseMode = data[at];
    return reference;
}

void require(bool condition) {
    if (!condition) std::abort();
}

void writeConfigFile(const std::uint8_t* data, std::size_t size) {
    int fd = ::open(configFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    require(fd >= 0);
    require(::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

// readConfig keeps desctidy.cfg open for the life of the process: between
// runs the fuzzer closes that descriptor, the lowest free one when it opened.
int nextDescriptor() {
    int fd = ::dup(0);
    ::close(fd);
    return fd;
}

// The files of the work directory, removed when the fuzzer ends.
void removeWorkDirectory() {
    char directory[4096];
    if (::getcwd(directory, sizeof directory) == nullptr) return;
    for (const char* name : {"desctidy.cfg"}) ::unlink(name);
    if (::chdir("/") == 0) ::rmdir(directory);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char directory[] = "/tmp/config-fuzz-XXXXXX";
    require(::mkdtemp(directory) != nullptr);
    require(::chdir(directory) == 0);
    std::atexit(removeWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeConfigFile(data, size);
    Reference reference = readPlainly(data, size);
    for (ConfigLines lines : {ConfigLines::DataPathAndCaseMode, ConfigLines::DataPathOnly}) {
        bool withCaseMode = lines == ConfigLines::DataPathAndCaseMode;
        int configDescriptor = nextDescriptor();
        Config config = readConfig(lines);
        ::close(configDescriptor);
        require(config.dataPath.text() == reference.dataPath);
        require(config.caseMode == (withCaseMode ? reference.caseMode : endOfText));
    }
    return 0;
}
