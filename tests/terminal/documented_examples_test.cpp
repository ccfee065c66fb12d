// The run-time error lines that the README and the manual pages show as
// examples are the lines the programs print in the case they describe.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "library_files.h"
#include "terminal_harness.h"

namespace {

const std::string sourceDirectory = std::string(SAMPLE_LIBRARY_DIRECTORY) + "/../../";

// Whether `text` at `at` is "NNN at XXXX:XXXX." (three digits, eight
// uppercase hexadecimal ones).
bool isReportTail(const std::string& text, std::size_t at) {
    const std::string shape = "999 at FFFF:FFFF.";
    if (text.size() < at + shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char c = text[at + i];
        bool digit = c >= '0' && c <= '9';
        bool hex = digit || (c >= 'A' && c <= 'F');
        if (shape[i] == '9' ? !digit : shape[i] == 'F' ? !hex : c != shape[i]) return false;
    }
    return true;
}

// Every full report line in a document ("Runtime error 033 at ..." is not
// one).
std::vector<std::string> exampleLinesOf(const std::string& document) {
    std::ifstream in(sourceDirectory + document);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "Runtime error ";
    std::vector<std::string> lines;
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        if (isReportTail(text, at + head.size())) lines.push_back(text.substr(at, head.size() + 17));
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
