// The manual pages are free of warnings from both formatters (skipped, and
// said so, where mandoc or groff is not installed).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "processes.h"

namespace {

// Must come out absolute, because the formatters are started with "/" as their directory.
const std::string manualDirectory = std::string(SAMPLE_LIBRARY_DIRECTORY) + "/../../man/";

// `command -v` is built into the shell, hence the `sh`; it exits non-zero for an unknown name. The
// name is pasted in unquoted, so it must be one plain word.
bool installed(const std::string& tool) {
    return runWithoutTerminal({"/bin/sh", "-c", "command -v " + tool}, "/").exitStatus == 0;
}

TEST(ManualPages, FormatWithoutWarnings) {
    struct Formatter {
        std::string tool;
        std::vector<std::string> arguments;
    };
    // With `-Tlint` and `-z` neither tool prints the formatted page, so whatever is printed is a
    // complaint.
    const Formatter formatters[] = {
        {"mandoc", {"-Tlint"}},
        {"groff", {"-man", "-Tutf8", "-wall", "-z"}},
    };
    for (const Formatter& formatter : formatters) {
        if (!installed(formatter.tool)) {
            std::printf("skipped: %s is not installed (apt-get install %s)\n", formatter.tool.c_str(),
                        formatter.tool.c_str());
            continue;
        }
        for (const char* page : {"desctidy.1", "linesift.1", "desctidy-dump.1"}) {
            SCOPED_TRACE(formatter.tool + " " + page);
            // The shell takes the tool as `$0` and the later arguments as `$@`, so it runs `mandoc
            // -Tlint <page>` with no further quoting; `2>&1` brings groff's warnings into the
            // output compared below.
            std::vector<std::string> argv = {"/bin/sh", "-c", "\"$0\" \"$@\" 2>&1", formatter.tool};
            argv.insert(argv.end(), formatter.arguments.begin(), formatter.arguments.end());
            argv.push_back(manualDirectory + page);
            ProcessResult result = runWithoutTerminal(argv, "/");
            EXPECT_EQ(result.exitStatus, 0);
            // groff can warn and still exit with 0, so the status alone would miss warnings.
            EXPECT_EQ(result.standardOutput, "");
        }
    }
}

}  // namespace
