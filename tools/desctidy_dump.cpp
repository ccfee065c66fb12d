// desctidy-dump: shows the texts of a file library on a UTF-8 terminal,
// every description of every listing file named in fbases.dat and every
// line of extended.dat, with code page 437 shown as its glyphs (control
// characters too, so stray ones are visible). Given two libraries of the
// same shape, it shows each text before and after.
//
//   desctidy-dump <library>            the texts of one library
//   desctidy-dump <before> <after>     each text of both, side by side
//
// A library is the directory holding desctidy.cfg; its first line is the
// prefix of the data files, relative to that directory unless absolute.
// The files are only read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "io_result.h"
#include "program_options.h"
#include "record_layouts.h"
#include "text_display.h"
#include "text_file.h"
#include "version.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool readWhole(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The data path prefix from desctidy.cfg, read by the programs' own reader.
bool dataPrefix(const std::string& library, std::string& prefix) {
    TextFile config;
    config.open(library + "/desctidy.cfg");
    std::string dataPath(config.readString(80).text());
    bool ok = ioResult == 0;
    ioResult = 0;
    if (!ok) return false;
    prefix = dataPath.starts_with("/") ? dataPath : library + "/" + dataPath;
    return true;
}

// The whole records held in bytes; a smaller piece at the end is left out.
template <typename Record>
std::size_t recordCount(const Bytes& bytes) {
    return bytes.size() / sizeof(Record);
}

template <typename Record>
Record recordAt(const Bytes& bytes, std::size_t index) {
    Record record;
    std::memcpy(&record, bytes.data() + index * sizeof(Record), sizeof(Record));
    return record;
}

// One library's texts: a label per text, in file order.
struct Texts {
    std::vector<std::string> labels;
    std::vector<std::string> texts;
    std::vector<std::string> headings;  // printed before the label of the same index
};

bool collect(const std::string& library, Texts& out) {
    std::string prefix;
    if (!dataPrefix(library, prefix)) {
        std::fprintf(stderr, "desctidy-dump: no readable desctidy.cfg in %s\n", library.c_str());
        return false;
    }
    auto add = [&](std::string heading, std::string label, std::string_view text) {
        out.headings.push_back(std::move(heading));
        out.labels.push_back(std::move(label));
        out.texts.emplace_back(text);
    };
    Bytes bytes;
    if (!readWhole(prefix + "fbases.dat", bytes)) {
        std::fprintf(stderr, "desctidy-dump: cannot read %sfbases.dat\n", prefix.c_str());
        return false;
    }
    for (std::size_t baseIndex = 0; baseIndex < recordCount<FileBaseRecord>(bytes); ++baseIndex) {
        FileBaseRecord base = recordAt<FileBaseRecord>(bytes, baseIndex);
        std::string name(listingFileName(base).text());
        Bytes listing;
        if (!readWhole(prefix + name, listing)) {
            add(name.append("  (missing)"), "", "");
            continue;
        }
        std::string heading = name;
        unsigned long number = 0;
        for (std::size_t entryIndex = 0; entryIndex < recordCount<DirEntryRecord>(listing); ++entryIndex) {
            DirEntryRecord entry = recordAt<DirEntryRecord>(listing, entryIndex);
            add(heading, recordLabel(++number), entry.description.text());
            heading.clear();
        }
        if (number == 0) add(name.append("  (no records)"), "", "");
    }
    Bytes extended;
    if (readWhole(prefix + "extended.dat", extended)) {
        std::string heading = "extended.dat";
        unsigned long number = 0;
        for (std::size_t recordIndex = 0; recordIndex < recordCount<ExtendedRecord>(extended); ++recordIndex) {
            ExtendedRecord record = recordAt<ExtendedRecord>(extended, recordIndex);
            ++number;
            for (int line = 0; line < 4; ++line) {
                add(heading, recordLabel(number, line + 1), record.lines[line].text());
                heading.clear();
            }
        }
    }
    return true;
}

constexpr ProgramDescription dumpProgram{
    "desctidy-dump",
    programVersion,
    "Usage: desctidy-dump [-h | --help] [-V | --version] LIBRARY [LIBRARY-AFTER]\n"
    "\n"
    "Lists every text that desctidy and linesift work on: each description of\n"
    "every listing file named in fbases.dat, then the four lines of each record\n"
    "of extended.dat, code page 437 shown as its glyphs (the terminal must use\n"
    "UTF-8). Given a second library of the same shape, shows each text before\n"
    "and after. LIBRARY is the directory holding desctidy.cfg. The files are\n"
    "only read.\n"
    "\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 listed; 1 a library could not be read, or the two differ\n"
    "in shape; 64 a wrong option or number of libraries. See desctidy-dump(1).\n",
};

}  // namespace

int main(int argc, char** argv) {
    handleOptions(dumpProgram, argc, argv);
    std::vector<std::string_view> libraries = operandsOf(argc, argv);
    if (libraries.empty()) usageError(dumpProgram, "no library given");
    if (libraries.size() > 2) usageError(dumpProgram, "more than two libraries given");
    Texts before, after;
    if (!collect(std::string(libraries[0]), before)) return 1;
    bool compare = libraries.size() == 2;
    if (compare && !collect(std::string(libraries[1]), after)) return 1;
    if (compare && after.texts.size() != before.texts.size()) {
        std::fprintf(stderr, "desctidy-dump: the two libraries differ in shape\n");
        return 1;
    }
    int changed = 0;
    for (std::size_t i = 0; i < before.texts.size(); ++i) {
        if (!before.headings[i].empty()) std::printf("\n%s\n", before.headings[i].c_str());
        if (before.labels[i].empty()) continue;
        if (!compare) {
            std::printf("  %-6s %s\n", before.labels[i].c_str(), shownText(before.texts[i]).c_str());
        } else if (before.texts[i] == after.texts[i]) {
            std::printf("  %-6s %s  (unchanged)\n", before.labels[i].c_str(),
                        shownText(before.texts[i]).c_str());
        } else {
            ++changed;
            std::fputs(changeLines(before.labels[i], before.texts[i], after.texts[i]).c_str(), stdout);
        }
    }
    if (compare) std::printf("\n%d of %zu texts changed\n", changed, before.texts.size());
    return 0;
}
