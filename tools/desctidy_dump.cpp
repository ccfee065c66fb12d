// desctidy-dump: shows the texts of a file library, every description of
// every listing file named in fbases.dat and every line of extended.dat,
// with code page 437 shown as its glyphs in the terminal's charset (control
// characters too, so stray ones are visible). Given two libraries of the
// same shape, it shows each text before and after.
//
//   desctidy-dump <library>            the texts of one library
//   desctidy-dump <before> <after>     each text of both, side by side
//   desctidy-dump --undo-log=FILE      every change an undo log holds
//
// A library is the directory holding desctidy.cfg; its first line is the
// prefix of the data files, relative to that directory unless absolute.
// The files are only read.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "config.h"
#include "io_result.h"
#include "library_walk.h"
#include "program_options.h"
#include "record_layouts.h"
#include "text_display.h"
#include "text_file.h"
#include "undo_log_listing.h"
#include "version.h"

namespace {

// A file of a library and its number of whole records (0 when missing).
struct FileShape {
    std::string name;
    unsigned long records = 0;
    bool missing = false;
    bool operator==(const FileShape&) const = default;
};

// One library's texts: a label per text, in file order; and its files.
struct Texts {
    std::vector<std::string> labels;
    std::vector<std::string> texts;
    std::vector<std::string> headings;  // printed before the label of the same index
    std::vector<FileShape> files;
};

// The sites are never shown: a failure here is not a stop. fbases.dat has
// no release (it is read record by record).
constexpr LibraryWalkSites dumpSites = {
    {CheckSite::DumpBasesOpen, CheckSite::DumpBasesAtEnd, CheckSite::DumpBasesRead, CheckSite::DumpBasesRead,
     CheckSite::DumpBasesClose},
    {CheckSite::DumpListingOpen, CheckSite::DumpListingAtEnd, CheckSite::DumpListingBlock,
     CheckSite::DumpListingRelease, CheckSite::DumpListingClose},
    {CheckSite::DumpExtendedOpen, CheckSite::DumpExtendedAtEnd, CheckSite::DumpExtendedBlock,
     CheckSite::DumpExtendedRelease, CheckSite::DumpExtendedClose},
};

// The programs' own walk. A file that cannot be opened or read to its end
// is shown as far as it was read (a piece after the last whole record left
// out), and the walk goes on.
struct DumpWalker {
    Texts& out;
    std::string heading;
    unsigned long records = 0;

    bool check(CheckSite) {
        bool ok = ioResult == 0;
        ioResult = 0;
        return ok;
    }
    void add(std::string label, std::string_view text) {
        out.headings.push_back(std::move(heading));
        heading.clear();
        out.labels.push_back(std::move(label));
        out.texts.emplace_back(text);
    }
    void basesRead() {}
    void listingOpened(const BoundedString<12>& name, const RecordFile&) {
        heading = std::string(name.text());
        records = 0;
    }
    void listingRecords(RecordBlock& block, DirEntryRecord* entries) {
        for (std::uint32_t i = 0; i < block.count; ++i) add(recordLabel(++records), entries[i].description.text());
    }
    void listingDone(const BoundedString<12>& name, bool opened) {
        out.files.push_back({std::string(name.text()), records, !opened});
        if (!opened) heading = std::string(name.text()) + "  (missing)";
        else if (records == 0) heading = std::string(name.text()) + "  (no records)";
        else return;
        add("", "");
    }
    void extendedStarting() {}
    void extendedOpened(const RecordFile&) {
        heading = "extended.dat";
        records = 0;
        out.files.push_back({"extended.dat", 0, false});
    }
    void extendedRecords(RecordBlock& block, ExtendedRecord* extended) {
        for (std::uint32_t i = 0; i < block.count; ++i) {
            ++records;
            out.files.back().records = records;
            for (int line = 0; line < 4; ++line) add(recordLabel(records, line + 1), extended[i].lines[line].text());
        }
    }
};

// The library's desctidy.cfg and files are read from within its directory,
// as the programs read them, so a relative data path is relative to it.
bool collect(const std::string& library, Texts& out) {
    std::error_code error;
    std::filesystem::path started = std::filesystem::current_path(error);
    std::filesystem::current_path(library, error);
    TextFile config;
    if (!error) config.open(configFileName);
    BoundedString<80> dataPath;
    dataPath.assign(config.readString(80));
    bool configRead = !error && ioResult == 0;
    ioResult = 0;
    bool walked = false;
    if (configRead) {
        DumpWalker walker{out, "", 0};
        walked = walkLibrary(dataPath, RecordAccess::ReadOnly, dumpSites, walker);
    }
    std::filesystem::current_path(started, error);
    if (!configRead) {
        std::fprintf(stderr, "desctidy-dump: no readable desctidy.cfg in %s\n", library.c_str());
        return false;
    }
    if (!walked) {
        std::string prefix(dataPath.text());
        if (!prefix.starts_with("/")) prefix = library + "/" + prefix;
        std::fprintf(stderr, "desctidy-dump: cannot read %sfbases.dat\n", prefix.c_str());
        return false;
    }
    return true;
}

std::string records(const FileShape& file) {
    return std::to_string(file.records) + (file.records == 1 ? " record" : " records");
}

std::string state(const FileShape& file) { return file.missing ? "is missing" : "has " + records(file); }

// Where two libraries first differ in their files: the first file that is
// another, missing or of another number of records, or the end of one of
// them; empty when they have the same shape.
std::string shapeDifference(const std::vector<FileShape>& first, const std::vector<FileShape>& second) {
    std::size_t common = std::min(first.size(), second.size());
    for (std::size_t i = 0; i < common; ++i) {
        const FileShape& a = first[i];
        const FileShape& b = second[i];
        if (a == b) continue;
        if (a.name != b.name) {
            return "file " + std::to_string(i + 1) + " is " + visibleName(a.name) + " in the first and " +
                   visibleName(b.name) + " in the second";
        }
        if (!a.missing && !b.missing) {
            return visibleName(a.name) + " has " + records(a) + " in the first and " + records(b) + " in the second";
        }
        return visibleName(a.name) + " " + state(a) + " in the first and " + state(b) + " in the second";
    }
    if (first.size() == second.size()) return "";
    bool firstLonger = first.size() > second.size();
    const FileShape& extra = firstLonger ? first[common] : second[common];
    return visibleName(extra.name) + " is only in the " + (firstLonger ? "first" : "second");
}

constexpr ProgramDescription dumpProgram{
    .name = "desctidy-dump",
    .version = programVersion,
    .help = "Usage: desctidy-dump [--charset=NAME] LIBRARY [LIBRARY-AFTER]\n"
    "       desctidy-dump [--charset=NAME] --undo-log=FILE\n"
    "       desctidy-dump -h | --help | -V | --version\n"
    "\n"
    "Lists every text that desctidy and linesift work on: each description of\n"
    "every listing file named in fbases.dat, then the four lines of each record\n"
    "of extended.dat, code page 437 shown as its glyphs in the terminal's\n"
    "charset. Given a second library of the same shape, shows each text before\n"
    "and after. LIBRARY is the directory holding desctidy.cfg. The files are\n"
    "only read. With --undo-log=FILE, lists the changes of an undo log of\n"
    "desctidy or linesift instead, before and after.\n"
    "\n"
    "  --undo-log=FILE the undo log to list (also --undo-log FILE)\n"
    "  --charset=NAME  the terminal's charset: utf-8, cp437, latin1 or ascii\n"
    "                  (without it, the locale's; C and POSIX mean utf-8)\n"
    "  -h, --help      show this help\n"
    "  -V, --version   show the version\n"
    "\n"
    "Exit status: 0 listed; 1 a library could not be read, or the two differ\n"
    "in shape, or the undo log could not be read; 64 a wrong option or\n"
    "number of libraries. See desctidy-dump(1).\n",
    .offersUndoLog = true,
};

}  // namespace

int main(int argc, char** argv) {
    UndoOptions undo;
    handleOptions(dumpProgram, argc, argv, &undo);
    std::vector<std::string_view> libraries = operandsOf(argc, argv);
    if (!undo.undoLog.empty()) {
        if (!libraries.empty()) usageError(dumpProgram, "an undo log is shown alone, without a library");
        return listUndoLog(undo.undoLog);
    }
    if (libraries.empty()) usageError(dumpProgram, "no library given");
    if (libraries.size() > 2) usageError(dumpProgram, "more than two libraries given");
    Texts before, after;
    if (!collect(std::string(libraries[0]), before)) return 1;
    bool compare = libraries.size() == 2;
    if (compare && !collect(std::string(libraries[1]), after)) return 1;
    std::string difference = compare ? shapeDifference(before.files, after.files) : "";
    if (!difference.empty()) {
        std::fprintf(stderr, "desctidy-dump: the two libraries differ in shape: %s\n", difference.c_str());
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
