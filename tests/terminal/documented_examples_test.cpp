// The run-time error lines that the README and the manual pages show as
// examples are the lines the programs print in the case they describe.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "library_files.h"
#include "terminal_harness.h"

namespace {

const std::string sourceDirectory = std::string(SAMPLE_LIBRARY_DIRECTORY) + "/../../";

// Every full report line in a document ("Runtime error 033 at ..." is not
// one).
std::vector<std::string> exampleLinesOf(const std::string& document) {
    std::ifstream in(sourceDirectory + document);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex line("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.");
    std::vector<std::string> lines;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), line); match != std::sregex_iterator();
         ++match) {
        lines.push_back(match->str());
    }
    return lines;
}

// A library with one base and extended.dat under "files/", less the file
// `missing`; the program's standard output, run in a terminal to its end.
std::string reportLineWithout(const std::string& program, const std::string& missing) {
    ScratchDirectory scratch;
    ::mkdir(scratch.file("files").c_str(), 0777);
    writeConfig(scratch.path, "files/", '3');
    writeFileBytes(scratch.file("files/fbases.dat"), recordBytes(std::vector{makeFileBase("BASE")}));
    writeFileBytes(scratch.file("files/BASE.DIR"), recordBytes(std::vector{makeDirEntry("a file")}));
    writeFileBytes(scratch.file("files/extended.dat"), recordBytes(std::vector{makeExtended({"a line"})}));
    ::unlink(scratch.file(missing).c_str());
    TerminalHarness terminal;
    HarnessOptions options;
    options.standardOutputFile = scratch.file("stdout");
    if (!terminal.start({program}, scratch.path, options) || !terminal.waitForExit()) return "(no run)";
    Bytes bytes = readFileBytes(scratch.file("stdout"));
    return std::string(bytes.begin(), bytes.end());
}

TEST(DocumentedExamples, ReportLinesAreWhatTheProgramsPrint) {
    struct Example {
        const char* document;
        std::string program;
        const char* missing;  // the case the document describes
    };
    const Example examples[] = {
        {"README.md", DESCTIDY_PROGRAM, "files/fbases.dat"},
        {"man/desctidy.1", DESCTIDY_PROGRAM, "files/fbases.dat"},
        {"man/linesift.1", LINESIFT_PROGRAM, "files/extended.dat"},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.document);
        std::vector<std::string> lines = exampleLinesOf(example.document);
        ASSERT_EQ(lines.size(), 1u) << "one example report line expected";
        EXPECT_EQ(reportLineWithout(example.program, example.missing), lines[0] + "\r\n");
    }
}

}  // namespace
