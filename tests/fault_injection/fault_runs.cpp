#include "fault_runs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "processes.h"
#include "record_layouts.h"

namespace {

// The replay and the torn-record check both cut an ExtendedRecord into slices of this size, so
// they rely on its four lines lying back to back from its first byte.
constexpr std::size_t extendedLineSize = sizeof(BoundedString<50>);

// The bytes that the write of trace entry `entry` puts into the file, given
// how many writes of the same record came before it.
Bytes writtenRecord(const Bytes& original, const Bytes& completed, const TracedCall& entry,
                    int writesBefore) {
    std::size_t offset = static_cast<std::size_t>(entry.offset);
    std::size_t size = static_cast<std::size_t>(entry.count);
    auto before = original.begin() + static_cast<long>(offset);
    auto after = completed.begin() + static_cast<long>(offset);
    // Only a write as large as an ExtendedRecord is treated as one of several on the same record.
    // For other sizes the completed run's bytes are already what this write put there.
    if (size != sizeof(ExtendedRecord)) return Bytes(after, after + static_cast<long>(size));
    Bytes record(before, before + static_cast<long>(size));
    int linesTaken = 0;
    for (std::size_t line = 0; line < 4 && linesTaken <= writesBefore; ++line) {
        long from = static_cast<long>(line * extendedLineSize);
        long to = from + static_cast<long>(extendedLineSize);
        bool changed = !std::equal(before + from, before + to, after + from);
        if (!changed) continue;
        std::copy(after + from, after + to, record.begin() + from);
        ++linesTaken;
    }
    return record;
}

}  // namespace

// Reads one call per line as seven fields split at blanks, and keeps the order of the file. A
// trace that cannot be opened gives an empty list, not an error.
std::vector<TracedCall> readTrace(const std::string& path) {
    std::vector<TracedCall> trace;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TracedCall entry;
        fields >> entry.number >> entry.call >> entry.name >> entry.offset >> entry.count >>
            entry.result >> entry.flags;
        // A line with too few or unreadable fields leaves the stream failed, and is dropped whole
        // instead of giving a half-filled entry.
        if (fields) trace.push_back(entry);
    }
    return trace;
}

// Lets env set the variables, so that the preload reaches the program and not the test process.
// env then replaces itself with the program, which keeps the pid that startWithoutTerminal
// returned. The full path to env is needed because execv does not search PATH.
std::vector<std::string> withFaults(const std::string& program, const std::string& watch,
                                    const FaultPlan& plan) {
    std::string preload = FAULT_INJECTION_LIBRARY;
    std::string sanitizerRuntime = SANITIZER_RUNTIME;
    // A sanitizer runtime has to come first among the preloaded libraries, since AddressSanitizer
    // refuses to start when another library is loaded ahead of it.
    if (!sanitizerRuntime.empty()) preload = sanitizerRuntime + ":" + preload;
    std::vector<std::string> argv = {"/usr/bin/env", "LD_PRELOAD=" + preload,
                                     "FAULT_WATCH=" + watch};
    // With plan.at at 0 or below no fault is asked for, and the run is only watched and, given a
    // trace path, traced. Kind, signal and delay are left out then, even if the plan sets them.
    if (plan.at > 0) {
        argv.push_back("FAULT_AT=" + std::to_string(plan.at));
        argv.push_back("FAULT_KIND=" + plan.kind);
        if (plan.signal != 0) argv.push_back("FAULT_SIGNAL=" + std::to_string(plan.signal));
        if (plan.delayMilliseconds != 0) {
            argv.push_back("FAULT_DELAY_MS=" + std::to_string(plan.delayMilliseconds));
        }
    }
    if (!plan.tracePath.empty()) argv.push_back("FAULT_TRACE=" + plan.tracePath);
    argv.push_back(program);
    return argv;
}

LibrarySnapshot snapshotOf(const std::string& directory) {
    LibrarySnapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        // Names are relative to the directory, so snapshots of two different directories can be
        // compared with each other.
        std::string name = std::filesystem::relative(entry.path(), directory).string();
        snapshot[name] = readFileBytes(entry.path().string());
    }
    return snapshot;
}

// Writes back the files that the snapshot names and leaves others where they are. For an exact
// copy the directory must hold no extra files beforehand, or describeDifference will report them
// as appeared.
void restoreSnapshot(const std::string& directory, const LibrarySnapshot& snapshot) {
    for (const auto& [name, bytes] : snapshot) {
        std::filesystem::path path = std::filesystem::path(directory) / name;
        // A name may contain a subdirectory, such as lib/fbases.dat, which has to exist before the
        // file can be written.
        std::filesystem::create_directories(path.parent_path());
        writeFileBytes(path.string(), bytes);
    }
}

// Gives the first difference found, or an empty string when the snapshots agree. Missing, resized
// and altered files are looked for first, and files that only the actual snapshot has come last.
std::string describeDifference(const LibrarySnapshot& expected, const LibrarySnapshot& actual) {
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) return name + " is missing";
        const Bytes& other = found->second;
        if (other.size() != bytes.size()) {
            return name + " has " + std::to_string(other.size()) + " bytes instead of " +
                   std::to_string(bytes.size());
        }
        // This form of mismatch takes no end for the second range, so it depends on the size check
        // above having returned for unequal lengths.
        auto mismatch = std::mismatch(bytes.begin(), bytes.end(), other.begin());
        if (mismatch.first != bytes.end()) {
            char detail[160];
            // The actual byte is printed before the expected one. A very long file name is cut to
            // fit the buffer, which may drop the byte values from the message.
            std::snprintf(detail, sizeof detail, "%s differs at byte %ld: 0x%02X instead of 0x%02X",
                          name.c_str(), static_cast<long>(mismatch.first - bytes.begin()),
                          *mismatch.second, *mismatch.first);
            return detail;
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.find(name) == expected.end()) return name + " appeared";
    }
    return {};
}

// Rebuilds the files as they stand when the run ends just before call number stopBefore. It starts
// from the original and lays each earlier write over it, so the trace must be in rising call
// order. With halfOfLast the write at stopBefore itself is added, but only its first half.
LibrarySnapshot filesStoppedAt(const LibrarySnapshot& original, const LibrarySnapshot& completed,
                               const std::vector<TracedCall>& trace, long stopBefore,
                               bool halfOfLast) {
    LibrarySnapshot files = original;
    std::map<std::pair<std::string, long long>, int> writesOfRecord;
    for (const TracedCall& entry : trace) {
        if (entry.number > stopBefore) break;
        if (entry.call != "write") continue;
        if (entry.number == stopBefore && !halfOfLast) break;
        // Each traced write must name a file that both snapshots hold, because the at() calls
        // below throw for an unknown one.
        Bytes& file = files[entry.name];
        // Counted by file and offset, as repeated writes to one place are the successive steps of
        // one extended record.
        int& before = writesOfRecord[{entry.name, entry.offset}];
        Bytes record = writtenRecord(original.at(entry.name), completed.at(entry.name), entry,
                                     before);
        ++before;
        std::size_t length = record.size();
        // A halved write of 9 bytes leaves 4. A single byte cannot be halved and goes in whole.
        if (entry.number == stopBefore) length = length > 1 ? length / 2 : length;
        std::copy_n(record.begin(), length, file.begin() + static_cast<long>(entry.offset));
    }
    return files;
}

// Finds the first stop point, from earliest on, whose replay equals the given files, or -1 if none
// does. Stops between two writes look alike: with writes at calls 5 and 9, files holding only the
// first match stops 6 to 9, and the answer is 6. Each try replays the trace from its start, so the
// cost grows with the square of its length.
long stopPointOf(const LibrarySnapshot& files, const LibrarySnapshot& original,
                 const LibrarySnapshot& completed, const std::vector<TracedCall>& trace,
                 long earliest) {
    // One past the last call stands for a run that made all of its writes.
    long last = trace.empty() ? 1 : trace.back().number + 1;
    for (long stop = std::max(earliest, 1L); stop <= last; ++stop) {
        if (filesStoppedAt(original, completed, trace, stop) == files) return stop;
    }
    return -1;
}

// Gives an empty string when the output is a report line with the expected code and a usable
// place, and otherwise says what is wrong. A negative code from reportLineOf means that the output
// was no report line, so it has to be ruled out before the other fields are used.
std::string checkErrorReport(const std::string& standardOutput, int code) {
    ReportLine report = reportLineOf(standardOutput);
    if (report.code < 0) return "standard output is \"" + standardOutput + "\", not one report line";
    if (report.code != code) return "the report gives code " + standardOutput.substr(14, 3);
    // FFFF stands for a check in a source file that has no place number.
    std::string segment = report.place.substr(0, 4);
    if (segment == "FFFF" || segment == "0000") {
        return "the report's place " + report.place + " names no source file";
    }
    return {};
}

// Variant 0 has two file bases, variant 2 has one record of each kind, and any other number gives
// the library in a subdirectory with a damaged tail.
void writeSmallLibrary(const std::string& directory, int variant) {
    if (variant == 0) {
        writeConfig(directory, "", '1');
        writeFileBytes(directory + "/fbases.dat",
                       recordBytes(std::vector{makeFileBase("ALPHA", 0), makeFileBase("BETA", 1)}));
        writeFileBytes(directory + "/ALPHA.DIR",
                       recordBytes(std::vector{makeDirEntry("   shouting CAPITALS here", 0),
                                               makeDirEntry("\b\n\r\fmixed Case wOrDs", 1),
                                               makeDirEntry("", 2)}));
        // A listing without records, so that the end of the file is met before any record is read.
        writeFileBytes(directory + "/BETA.DIR", {});
        writeFileBytes(directory + "/extended.dat",
                       recordBytes(std::vector{
                           makeExtended({"  first LINE", "second line", "", "\r\rFOURTH"}, 0),
                           makeExtended({"one", "  TWO  two", "three", "four four"}, 1)}));
        return;
    }
    if (variant == 2) {
        writeConfig(directory, "", '2');
        writeFileBytes(directory + "/fbases.dat", recordBytes(std::vector{makeFileBase("SOLO", 6)}));
        writeFileBytes(directory + "/SOLO.DIR", recordBytes(std::vector{makeDirEntry("  ONE record ALONE", 7)}));
        writeFileBytes(directory + "/extended.dat",
                       recordBytes(std::vector{makeExtended({"", " LONE line", "\tx", "SOLO"}, 8)}));
        return;
    }
    std::filesystem::create_directories(directory + "/lib");
    writeConfig(directory, "lib/", '3');
    writeFileBytes(directory + "/lib/fbases.dat", recordBytes(std::vector{makeFileBase("GAMMA", 3)}));
    writeFileBytes(directory + "/lib/GAMMA.DIR",
                   recordBytes(std::vector{makeDirEntry("  quiet words", 0),
                                           makeDirEntry("already UPPER", 1)}));
    // The second record opens with line feeds and has an empty line, so the lines of one record
    // differ in whether they begin with characters to strip.
    Bytes extended = recordBytes(std::vector{makeExtended({" a", "b", "c", "d"}, 4),
                                             makeExtended({"\n\nline", "", "x", " y"}, 5)});
    // These 50 bytes are less than one record, whose four lines alone take at least 200, so the
    // file ends in an incomplete record. walkRecords demands that such a tail stays as it was. The
    // values run from 200 to 249 and fit a byte.
    for (int i = 0; i < 50; ++i) extended.push_back(static_cast<std::uint8_t>(200 + i));
    writeFileBytes(directory + "/lib/extended.dat", extended);
}

// All variation comes from one generator started from the seed, so equal arguments give equal
// files. Adding, removing or reordering a call of next changes everything generated after it.
void writeLargeLibrary(const std::string& directory, int bases, int recordsPerBase,
                       int extendedRecords, unsigned seed) {
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state](std::uint32_t below) {
        // The unsigned arithmetic wraps at 32 bits on purpose. The low 8 bits are dropped because
        // in a generator of this form they repeat after short cycles. The result lies from 0 to
        // below - 1, so below must not be 0.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    // A careless uploader's text: leading blanks and controls, words in any
    // case, now and then a tab or a code page 437 letter.
    auto messyText = [&](std::size_t capacity) {
        static const char* const words[] = {"GAME", "utility", "SharEware", "dos", "the",
                                            "Best", "x-mas", "rock'n'roll", "v2.1", "[new]"};
        static const std::uint8_t lead[] = {' ', ' ', 8, 10, 12, 13};
        std::string text;
        // Puts 0 to 3 characters in front. Blanks fill two of the six places in the table and so
        // come up twice as often as each control character.
        for (std::uint32_t i = next(4); i > 0; --i) text += static_cast<char>(lead[next(6)]);
        // Words are added until the field is full or a one in five chance ends the text early, so
        // both short and full fields occur.
        while (text.size() < capacity) {
            std::string word = words[next(10)];
            if (next(8) == 0) word += static_cast<char>(130 + next(20));
            if (next(12) == 0) word = "\t" + word;
            text += word;
            if (next(5) == 0) break;
            text += next(6) == 0 ? "  " : " ";
        }
        // The last word can overshoot: 58 characters plus an 11-letter word make 69, cut back to
        // 60 for a listing text.
        if (text.size() > capacity) text.resize(capacity);
        return text;
    };
    writeConfig(directory, "", '1');
    std::vector<FileBaseRecord> fileBases;
    for (int base = 0; base < bases; ++base) {
        std::string dirName = "BASE" + std::to_string(base);
        fileBases.push_back(makeFileBase(dirName, base));
        std::vector<DirEntryRecord> entries;
        for (int record = 0; record < recordsPerBase; ++record) {
            // The damaged lengths set below run from 61 to 250, which is past the 60 characters of
            // the text and still within a byte.
            entries.push_back(makeDirEntry(messyText(60), record));
            // A damaged length byte now and then: the text runs past its field.
            if (next(200) == 0) entries.back().description.length = static_cast<std::uint8_t>(61 + next(190));
        }
        writeFileBytes(directory + "/" + dirName + ".DIR", recordBytes(entries));
    }
    writeFileBytes(directory + "/fbases.dat", recordBytes(fileBases));
    std::vector<ExtendedRecord> extended;
    for (int record = 0; record < extendedRecords; ++record) {
        // Braces fix the order of the four calls from left to right, which ordinary function
        // arguments would not, so a seed gives the same lines with every compiler.
        extended.push_back(makeExtended({messyText(50), messyText(50), messyText(50), messyText(50)}, record));
    }
    writeFileBytes(directory + "/extended.dat", recordBytes(extended));
}

namespace {

// The library's record files in the order the run goes through them, from
// fbases.dat as it was.
std::vector<std::string> filesInRunOrder(const LibrarySnapshot& original) {
    // For each fbases.dat, the listings come in the order of its records and extended.dat follows
    // them. The result may name files that do not exist, which the caller has to check.
    std::vector<std::string> order;
    for (const auto& [name, bytes] : original) {
        if (!name.ends_with("fbases.dat")) continue;
        // Keeps the directory part, such as lib/, because the records name their listings without
        // it.
        std::string prefix = name.substr(0, name.size() - std::string("fbases.dat").size());
        // The bound leaves out an incomplete record at the end of the file.
        for (std::size_t at = 0; at + sizeof(FileBaseRecord) <= bytes.size(); at += sizeof(FileBaseRecord)) {
            FileBaseRecord record;
            // Copied out because a byte buffer promises no alignment for a record.
            std::memcpy(&record, bytes.data() + at, sizeof record);
            order.push_back(prefix + std::string(listingFileName(record).text()));
        }
        order.push_back(prefix + "extended.dat");
    }
    return order;
}

// Both couldBe flags are set when cleaning changes nothing in the record, since its old and new
// bytes are then equal. With valid alone set, an extended record is partly cleaned.
struct RecordProgress {
    bool couldBeUntouched = false;
    bool couldBeDone = false;
    bool valid = false;
};

RecordProgress progressOf(const std::uint8_t* now, const std::uint8_t* before,
                          const std::uint8_t* after, std::size_t size) {
    RecordProgress progress;
    progress.couldBeUntouched = std::memcmp(now, before, size) == 0;
    progress.couldBeDone = std::memcmp(now, after, size) == 0;
    progress.valid = progress.couldBeUntouched || progress.couldBeDone;
    // Listing records get no in-between state and must be wholly old or wholly new. For extended
    // records j = 2 accepts new bytes in the first two lines and old bytes in the rest, including
    // whatever follows the lines.
    if (size == sizeof(ExtendedRecord)) {
        // Lines 1 to j cleaned, the others as they were.
        for (std::size_t j = 1; j < 4 && !progress.valid; ++j) {
            std::size_t cut = j * extendedLineSize;
            progress.valid = std::memcmp(now, after, cut) == 0 &&
                             std::memcmp(now + cut, before + cut, size - cut) == 0;
        }
    }
    return progress;
}

// Walks the records in run order; gives the first problem, and the number of
// records before the first one that cannot be done yet.
std::string walkRecords(const LibrarySnapshot& files, const LibrarySnapshot& original,
                        const LibrarySnapshot& completed, long& done) {
    done = 0;
    // Set at the first record that is not fully cleaned. From there on each record must still have
    // its old bytes, because the run works strictly in order.
    bool cutFound = false;
    std::string cutAt;
    // This pass must come first: the record loop below reads files at the original's positions and
    // relies on each name being present with its old size.
    for (const auto& [name, bytes] : original) {
        auto found = files.find(name);
        if (found == files.end() || found->second.size() != bytes.size()) return name + " changed size";
        // The run only reads these two kinds of file, so a single changed byte in them is a
        // problem.
        if (name.ends_with("desctidy.cfg") || name.ends_with("fbases.dat")) {
            if (found->second != bytes) return name + " changed";
        }
    }
    for (const std::string& name : filesInRunOrder(original)) {
        auto before = original.find(name);
        if (before == original.end()) return {};  // the run stops at this file
        const Bytes& now = files.at(name);
        const Bytes& after = completed.at(name);
        std::size_t size = name.ends_with("extended.dat") ? sizeof(ExtendedRecord) : sizeof(DirEntryRecord);
        // Rounds down to whole records: 450 bytes with records of 200 give 400, and the last 50
        // are compared with the original as a tail.
        std::size_t whole = now.size() / size * size;
        if (!std::equal(now.begin() + static_cast<long>(whole), now.end(),
                        before->second.begin() + static_cast<long>(whole))) {
            return name + ": the bytes after the last whole record changed";
        }
        for (std::size_t at = 0; at < whole; at += size) {
            RecordProgress progress = progressOf(now.data() + at, before->second.data() + at,
                                                 after.data() + at, size);
            std::string record = name + " record " + std::to_string(at / size);
            if (!progress.valid) return record + " is torn";
            // A record that needed no cleaning passes here as untouched, though before the cut it
            // counts as done. So done can run ahead of the writes actually made. A partly cleaned
            // extended record is valid but not done, and becomes the cut itself.
            if (cutFound) {
                if (!progress.couldBeUntouched) return record + " was written after " + cutAt + " was not";
            } else if (progress.couldBeDone) {
                ++done;
            } else {
                cutFound = true;
                cutAt = record;
            }
        }
    }
    return {};
}

}  // namespace

// An empty string means that each record is old, new or cleaned up to some line, and that no
// record was written ahead of an earlier one.
std::string checkNoTornRecord(const LibrarySnapshot& files, const LibrarySnapshot& original,
                              const LibrarySnapshot& completed) {
    long done = 0;
    return walkRecords(files, original, completed, done);
}

// Drops the message of walkRecords, so after a problem the count covers only the records before
// it. checkNoTornRecord tells whether the walk got through.
long recordsDone(const LibrarySnapshot& files, const LibrarySnapshot& original,
                 const LibrarySnapshot& completed) {
    long done = 0;
    walkRecords(files, original, completed, done);
    return done;
}

// Starts the program in a session of its own, which has no controlling terminal, with all three
// standard streams on /dev/null. The parent gets the pid at once, or -1 if the fork failed, and
// has to collect the child with waitForEnd.
pid_t startWithoutTerminal(const std::vector<std::string>& argv, const std::string& workingDirectory) {
    pid_t pid = ::fork();
    // The child leaves only through execv or _exit. A return would let a second copy of the tests
    // run on, and a plain exit would flush output buffers copied from the parent.
    if (pid == 0) {
        ::setsid();
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        // Status 126 means the directory could not be entered, and 127 below that the program
        // could not be started. A relative program path is looked up from the new directory, since
        // the change comes first.
        if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        // The pointers lead into the strings of argv, which stay alive until execv replaces the
        // process. execv finds the end of the list by the null pointer.
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Returns the exit status, or -1 with the signal in termSignal when one ended the program. If
// waitpid itself fails, the result is -1 with termSignal left at 0.
int waitForEnd(pid_t pid, int& termSignal) {
    int status = 0;
    termSignal = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal that reaches the test process only interrupts the wait, which then starts
        // again.
        if (errno != EINTR) return -1;
    }
    if (WIFSIGNALED(status)) {
        termSignal = WTERMSIG(status);
        return -1;
    }
    return WEXITSTATUS(status);
}

// Polls the kernel's mask of caught signals until the process has a handler for this one. A signal
// sent earlier would take its default action instead. A process that has gone leaves nothing to
// read, and the answer is false once the time is up.
bool waitUntilHandling(pid_t pid, int signal, int timeoutMilliseconds) {
    std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    // Ten rounds of 100 microseconds make up each millisecond. Reading the status file comes on
    // top, so the real wait can exceed the limit.
    for (int waited = 0; waited < timeoutMilliseconds * 10; ++waited) {
        std::ifstream status(statusPath);
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("SigCgt:")) continue;
            unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            // Signal n is bit n - 1 of the mask. For signal 15 and a mask of 4002 in hex, the
            // shift by 14 leaves 1.
            if ((caught >> (signal - 1)) & 1) return true;
        }
        ::usleep(100);
    }
    return false;
}

// Any name that is neither of the two fixed files counts as a listing, as listings take their
// names from the data.
std::size_t recordSizeOf(const std::string& name) {
    if (name.ends_with("extended.dat")) return sizeof(ExtendedRecord);
    if (name.ends_with("fbases.dat")) return sizeof(FileBaseRecord);
    return sizeof(DirEntryRecord);
}


namespace {

// The lock call that trace[index] (a read or unlock) falls under; -1 if none.
long lockBefore(const std::vector<TracedCall>& trace, std::size_t index) {
    // Searches backwards from the call before index, looking only at calls on the same file. An
    // unlock or open met first means that no lock is in force, and a failed lock is passed over.
    for (std::size_t i = index; i-- > 0;) {
        const TracedCall& call = trace[i];
        if (call.name != trace[index].name) continue;
        if (call.call == "unlock" || call.call == "open") return -1;
        if (call.call == "lock" && call.result == 0) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace

// Works out the exit status when the read at index delivers only half of what it asked for. It is
// 101 if the undisturbed run wrote into a record that still arrives whole, and 100 if not.
int statusAfterShortRead(const std::vector<TracedCall>& trace, std::size_t index) {
    const TracedCall& read = trace[index];
    long long size = static_cast<long long>(recordSizeOf(read.name));
    long lock = lockBefore(trace, index);
    // The block starts at its lock; a record read on its own at its offset.
    long long start = lock >= 0 ? trace[static_cast<std::size_t>(lock)].offset : read.offset;
    // Counts from the start of the block, so earlier reads under the same lock are included. With
    // records of 100 bytes, a lock at 1000 and a full read of 500 there, half is 250 bytes. That
    // makes two whole records, and wholeEnd is 1200.
    long long delivered = read.offset + std::max(0LL, std::min(read.count / 2, read.result)) - start;
    long long wholeEnd = start + delivered / size * size;
    for (std::size_t i = index + 1; i < trace.size(); ++i) {
        const TracedCall& call = trace[i];
        if (call.name != read.name) continue;
        // Only writes made before the block is given back belong to this read.
        if (call.call == "unlock" || call.call == "close") break;
        if (call.call == "write" && call.offset < wholeEnd) return 101;
    }
    return 100;
}

// Tells which injected errors the run is expected to get past: EACCES on a lock, and any error on
// an unlock whose block held less than one record.
bool failureChangesNothing(const std::vector<TracedCall>& trace, std::size_t index,
                           const std::string& kind) {
    const TracedCall& call = trace[index];
    if (call.call == "lock") return kind == "EACCES";
    if (call.call != "unlock") return false;
    long lock = lockBefore(trace, index);
    if (lock < 0) return false;
    long long got = 0;
    for (std::size_t i = static_cast<std::size_t>(lock) + 1; i < index; ++i) {
        // A failed read has a negative result and must not lower the sum.
        if (trace[i].call == "read" && trace[i].name == call.name) got += std::max(0LL, trace[i].result);
    }
    return got < static_cast<long long>(recordSizeOf(call.name));
}


namespace {

// The codes of the README's table for each errno a fault injects: 2 file
// not found, 5 access denied, 6 invalid handle, 101 a write short (a full
// disk), and an I/O error by direction: 160 write fault while writing or
// closing (which writes back what is buffered), 161 read fault otherwise.
struct CodeOfFault {
    const char* kind;
    int code;
    int codeWhileWriting;  // a write or a close
};
constexpr CodeOfFault codesOfFaults[] = {
    {"ENOENT", 2, 2}, {"EACCES", 5, 5}, {"EBADF", 6, 6}, {"ENOSPC", 101, 101}, {"EIO", 161, 160},
};

// Points into the constant table, so the result stays valid. A null result marks kinds that are no
// errno, such as partial and short.
const CodeOfFault* codeOfFault(const std::string& kind) {
    for (const CodeOfFault& entry : codesOfFaults) {
        if (kind == entry.kind) return &entry;
    }
    return nullptr;
}

}  // namespace

bool isErrnoKind(const std::string& kind) { return codeOfFault(kind) != nullptr; }

// Names the check site for a traced call in the words of the table in documentedPlaceOf. The later
// conditions overwrite the earlier ones, so their order matters. Calls without a rule of their
// own, such as write and close, keep their name.
std::string operationLabel(const std::vector<TracedCall>& trace, std::size_t index) {
    const TracedCall& call = trace[index];
    std::string file = call.name.ends_with("desctidy.cfg") ? "configuration"
                       : call.name.ends_with("fbases.dat") ? "fbases"
                       : call.name.ends_with("extended.dat") ? "extended"
                                                             : "listing";
    // Only the open of the configuration has a check site, and an empty label finds no place in
    // the table.
    if (file == "configuration") return call.call == "open" ? "configuration open" : "";
    std::string operation = call.call;
    if (call.call == "fstat") operation = "atEnd";
    // The size asked again after a read that found less than it promised
    // belongs to that read.
    if (call.call == "fstat" && index > 0 && trace[index - 1].call == "read" &&
        trace[index - 1].name == call.name && trace[index - 1].result < trace[index - 1].count) {
        // The lock is looked up from the read, not from the fstat, so that both calls get the same
        // label.
        operation = lockBefore(trace, index - 1) >= 0 ? "block" : "read";
    }
    // The write-protection check is part of the open.
    if (call.call == "fstatat") operation = "open";
    // A read under a lock is reported together with that lock as one block, while a read without
    // one stays a read.
    if (call.call == "lock" || (call.call == "read" && lockBefore(trace, index) >= 0)) operation = "block";
    if (call.call == "unlock") operation = "release";
    return file + " " + operation;
}

namespace {

// The check-site table (check_sites.h), written out by hand.
struct DocumentedPlace {
    const char* program;
    const char* label;
    const char* place;
};
constexpr DocumentedPlace places[] = {
        {"desctidy", "configuration open", "0001:0010"},
        {"desctidy", "fbases open", "0002:0026"},     {"desctidy", "fbases atEnd", "0002:0027"},
        {"desctidy", "fbases read", "0002:0028"},     {"desctidy", "fbases close", "0002:0029"},
        {"desctidy", "listing open", "0002:002A"},    {"desctidy", "listing atEnd", "0002:002B"},
        {"desctidy", "listing block", "0002:002C"},   {"desctidy", "listing write", "0002:002D"},
        {"desctidy", "listing release", "0002:002E"}, {"desctidy", "listing close", "0002:002F"},
        {"desctidy", "extended open", "0002:0030"},   {"desctidy", "extended atEnd", "0002:0031"},
        {"desctidy", "extended block", "0002:0032"},  {"desctidy", "extended write", "0002:0033"},
        {"desctidy", "extended release", "0002:0034"}, {"desctidy", "extended close", "0002:0035"},
        {"linesift", "configuration open", "0001:0010"},
        {"linesift", "extended open", "0003:006C"},   {"linesift", "extended atEnd", "0003:006D"},
        {"linesift", "extended read", "0003:006F"},   {"linesift", "extended block", "0003:0066"},
        {"linesift", "extended write", "0003:0067"},  {"linesift", "extended release", "0003:0068"},
        {"linesift", "extended close", "0003:0070"},
        // A run with an undo log: the log, and the repair of a killed run's
        // log before the run.
        {"desctidy", "log read", "0009:0090"},      {"desctidy", "log create", "0009:0093"},
        {"desctidy", "log resume", "0009:0094"},    {"desctidy", "log listing", "0002:0036"},
        {"desctidy", "log extended", "0002:0037"},  {"desctidy", "log finish", "0002:0038"},
        {"desctidy", "repair open", "0009:0095"},   {"desctidy", "repair atEnd", "0009:0096"},
        {"desctidy", "repair block", "0009:0097"},  {"desctidy", "repair write", "0009:0098"},
        {"desctidy", "repair release", "0009:0099"}, {"desctidy", "repair close", "0009:009A"},
        {"desctidy", "repair bases open", "0009:009B"}, {"desctidy", "repair bases atEnd", "0009:009C"},
        {"desctidy", "repair bases read", "0009:009D"}, {"desctidy", "repair bases close", "0009:009E"},
        {"linesift", "log read", "0009:0090"},      {"linesift", "log create", "0009:0093"},
        {"linesift", "log extended", "0003:0071"},  {"linesift", "log finish", "0003:0072"},
        // desctidy --undo.
        {"undo", "log read", "0008:0080"},          {"undo", "file open", "0008:0082"},
        {"undo", "file atEnd", "0008:0083"},        {"undo", "file block", "0008:0084"},
        {"undo", "file write", "0008:0085"},        {"undo", "file release", "0008:0086"},
        {"undo", "file close", "0008:0087"},
        {"undo", "bases open", "0008:0089"},        {"undo", "bases atEnd", "0008:008A"},
        {"undo", "bases read", "0008:008B"},        {"undo", "bases close", "0008:008C"},
        // desctidy --preview: no lock, so a block is a read.
        {"preview", "configuration open", "0001:0010"},
        {"preview", "fbases open", "0007:0050"},    {"preview", "fbases atEnd", "0007:0051"},
        {"preview", "fbases read", "0007:0052"},    {"preview", "fbases close", "0007:0053"},
        {"preview", "listing open", "0007:0054"},   {"preview", "listing atEnd", "0007:0055"},
        {"preview", "listing read", "0007:0056"},   {"preview", "listing close", "0007:0058"},
        {"preview", "extended open", "0007:0059"},  {"preview", "extended atEnd", "0007:005A"},
        {"preview", "extended read", "0007:005B"},  {"preview", "extended close", "0007:005D"},
        // Reached by runs of their own (FaultPlaces in e2e/fault_injection_test).
        {"desctidy", "configuration data path", "0001:0011"},
        {"desctidy", "configuration case rule", "0001:0012"},
        {"desctidy", "log refused", "0009:0091"},
        {"undo", "directory", "0008:0081"},
        {"undo", "log refused", "0008:0088"},
};

}  // namespace

// What the check of trace[index] is in a run of `program` with an undo log
// ("desctidy", "linesift"), of an undo ("undo") or of a preview
// ("preview"), as documentedPlaceOf names it; empty for a call whose
// failure changes nothing: the status query of the directory that chooses
// a hint after a failed open, the close of the directory after its flush,
// of a library file after the finish's flush of it and of a log that was
// only read.
std::string placeLabel(const std::string& program, const std::vector<TracedCall>& trace, std::size_t index) {
    const TracedCall& call = trace[index];
    auto isLibraryFile = [](const std::string& name) {
        return name != "undo.log" && name != "." && !name.ends_with("desctidy.cfg");
    };
    // The state before the call: how the log was last opened, which
    // library file is open, whether the run's walk began (its first file
    // once the log is the run's own: before, the repair reads fbases.dat
    // and the files of the log it found), which file the log's finish has
    // opened to flush it (read only, after the walk began).
    std::string logMode, libraryOpen, flushing;
    bool walkBegun = false;
    bool logged = program == "desctidy" || program == "linesift";
    for (std::size_t i = 0; i <= index; ++i) {
        const TracedCall& c = trace[i];
        if (c.call == "open" && c.name == "undo.log") {
            logMode = (c.flags & O_CREAT) != 0                ? "create"
                      : (c.flags & O_ACCMODE) == O_RDONLY ? "read"
                                                          : "resume";
        }
        if (logged && walkBegun && c.call == "open" && isLibraryFile(c.name) &&
            (c.flags & O_ACCMODE) == O_RDONLY) {
            flushing = c.name;
        }
        // linesift's walk is extended.dat alone.
        bool walkFile = c.name.ends_with(program == "linesift" ? "extended.dat" : "fbases.dat");
        walkBegun = walkBegun || (walkFile && (logMode == "create" || logMode == "resume"));
        if (i == index) break;
        if (c.call == "open" && isLibraryFile(c.name)) libraryOpen = c.name;
        if (c.call == "close" && c.name == libraryOpen) libraryOpen.clear();
        if (c.call == "close" && c.name == flushing) flushing.clear();
    }
    bool bases = call.name.ends_with("fbases.dat");
    auto operation = [&] {
        if (call.call == "open" || call.call == "fstatat") return std::string("open");
        if (call.call == "fstat") return std::string("atEnd");
        if (call.call == "read" && bases) return std::string("read");
        if (call.call == "lock" || call.call == "read") return std::string("block");
        if (call.call == "unlock") return std::string("release");
        return call.call;
    };
    // A file flushed before the finished mark: its close after the flush
    // is not checked, being of a descriptor that only read.
    if (call.name == flushing) return call.call == "close" ? "" : "log finish";
    // The directory's flush of a new log; its close after the flush is
    // not checked, nothing being left to lose.
    if (call.name == ".") return call.call == "stat" || call.call == "close" ? "" : "log create";
    if (call.name == "undo.log") {
        // A log read whole is closed unchecked: it was only read.
        if ((logMode == "read" || program == "undo") && call.call == "close") return "";
        if (program == "undo") return "log read";
        bool change = call.call == "write" || call.call == "sync" || call.call == "close";
        if (!change || logMode == "read") return "log " + logMode;
        if (!walkBegun) return "log " + logMode;  // the header of a new log
        if (libraryOpen.empty()) return "log finish";
        return libraryOpen.ends_with("extended.dat") ? "log extended" : "log listing";
    }
    // fbases.dat is read first by an undo and a repair: which files the log
    // may name.
    if (isLibraryFile(call.name) && program == "undo") return (bases ? "bases " : "file ") + operation();
    if (isLibraryFile(call.name) && program == "desctidy" && !walkBegun) {
        return std::string("repair ") + (bases ? "bases " : "") + operation();
    }
    return operationLabel(trace, index);
}

std::string documentedPlaceOf(const std::string& program, const std::string& label) {
    for (const DocumentedPlace& entry : places) {
        if (program == entry.program && label == entry.label) return entry.place;
    }
    return {};
}

std::set<std::string> everyDocumentedPlace() {
    std::set<std::string> every;
    for (const DocumentedPlace& entry : places) every.insert(entry.place);
    return every;
}

int expectedCodeFor(const std::string& kind, const TracedCall& call) {
    const CodeOfFault* entry = codeOfFault(kind);
    if (entry == nullptr) return 0;
    // A flush to the disk completes writes: a failure there is a write's.
    bool writing = call.call == "write" || call.call == "close" || call.call == "sync";
    return writing ? entry->codeWhileWriting : entry->code;
}

// Demands at most one lock at a time on each file, given back over exactly the same range and
// before the file is closed. Returns the first breach, or an empty string. Failed locks are
// ignored, and an unlock counts whatever its result.
std::string checkLockPairing(const std::vector<TracedCall>& trace) {
    struct Held {
        long number;
        long long from, length;
    };
    std::map<std::string, Held> held;  // by file
    auto describe = [](const TracedCall& call) {
        return call.call + " " + call.name + " at call " + std::to_string(call.number) + " (bytes " +
               std::to_string(call.offset) + " to " + std::to_string(call.offset + call.count) + ")";
    };
    for (const TracedCall& call : trace) {
        auto found = held.find(call.name);
        if (call.call == "lock" && call.result == 0) {
            if (found != held.end()) return describe(call) + " while the lock of call " +
                                             std::to_string(found->second.number) + " is held";
            if (call.count <= 0) return describe(call) + ": a lock to the end of the file";
            held[call.name] = {call.number, call.offset, call.count};
        } else if (call.call == "unlock") {
            if (found == held.end()) return describe(call) + " with no lock held";
            // An unlock of only a part would leave the remaining bytes locked, so start and length
            // must both agree.
            if (call.offset != found->second.from || call.count != found->second.length) {
                return describe(call) + " gives back another range than the lock of call " +
                       std::to_string(found->second.number) + " took (bytes " +
                       std::to_string(found->second.from) + " to " +
                       std::to_string(found->second.from + found->second.length) + ")";
            }
            held.erase(found);
        } else if (call.call == "close" && found != held.end()) {
            return describe(call) + " with the lock of call " + std::to_string(found->second.number) + " held";
        }
    }
    // Locks still held at the end of the trace are a breach too. If there are several, the first
    // by file name is reported.
    if (!held.empty()) return "the lock of call " + std::to_string(held.begin()->second.number) + " is never given back";
    return {};
}

// Predicts how a run ends when the call at index gets this fault. The trace, completed files and
// completeStatus must come from an undisturbed run on the same original. Check applies first,
// because the other fields mean nothing when it is false.
FaultExpectation expectationFor(const LibrarySnapshot& original, const LibrarySnapshot& completed,
                                const std::vector<TracedCall>& trace, int completeStatus,
                                std::size_t index, const std::string& kind) {
    FaultExpectation expected;
    const TracedCall& call = trace[index];
    bool transfer = call.call == "read" || call.call == "write";
    // This must be asked before the general errno case, which would otherwise expect the run to
    // stop at an error that it gets past.
    if (isErrnoKind(kind) && failureChangesNothing(trace, index, kind)) {
        expected.asComplete = true;
    } else if (isErrnoKind(kind)) {
        expected.stopsAtTheFault = true;
        expected.exitStatus = expectedCodeFor(kind, call);
        // The failing call is not counted, so a failed write leaves its record as the writes
        // before it made it.
        expected.files = filesStoppedAt(original, completed, trace, call.number);
    } else if (!transfer || (kind != "partial" && kind != "short")) {
        // Only reads and writes can be cut short, so other calls, and any kind not known here,
        // have no prediction.
        expected.applies = false;
    } else if (kind == "partial") {
        // A transfer in pieces is no failure: the run goes on as if whole.
        expected.asComplete = true;
    } else if (call.call == "write") {
        expected.exitStatus = 101;
        expected.stopsAtTheFault = true;
        // Half of the failing write does reach the file, which is the one case where a torn record
        // is expected.
        expected.files = filesStoppedAt(original, completed, trace, call.number, true);
    } else if (call.name.ends_with("desctidy.cfg")) {
        // A text file cut short is a shorter text file. The small libraries'
        // configuration files are shorter than half a block, so the read
        // still gets the whole rest of the file and the run goes on as
        // without the fault; a longer one would be another library.
        std::size_t rest = original.at(call.name).size() - static_cast<std::size_t>(call.offset);
        // For a read of 4096 bytes from the start of a 30-byte file, half is 2048 and still covers
        // the rest, so the fault goes unnoticed.
        expected.applies = static_cast<std::size_t>(call.count / 2) >= rest;
        expected.asComplete = true;
    } else {
        expected.exitStatus = statusAfterShortRead(trace, index);
        // 101 comes from the write of a record it still delivered.
        expected.stopsAtTheFault = expected.exitStatus == 100;
        // When the status is 101 the run goes on beyond this read, so files describes the state at
        // the fault and not at the end.
        expected.files = filesStoppedAt(original, completed, trace, call.number);
    }
    // Filled in here for all branches that expect an undisturbed ending, so they only need to set
    // the flag.
    if (expected.asComplete) {
        expected.exitStatus = completeStatus;
        expected.files = completed;
    }
    return expected;
}

// A library whose field writes cross page boundaries: in a listing file of
// 90 records the descriptions of records 56 and 84 hold the boundaries at
// 8192 and 12288, in extended.dat of 201 records line 1 of record 20 holds
// 4096 and line 4 of record 200, a line of 50 characters that ends where
// its record ends, 40960; every text changes from its length byte on
// (leading blanks), so each of those writes crosses its boundary. The
// records between them are clean already.
void writeCrossingLibrary(const std::string& directory) {
    writeConfig(directory, "", '3');
    writeFileBytes(directory + "/fbases.dat", recordBytes(std::vector{makeFileBase("BIG", 0)}));
    std::vector<DirEntryRecord> entries;
    for (int i = 0; i < 90; ++i) {
        entries.push_back(makeDirEntry("  contact the author on the support board " + std::to_string(i), i));
    }
    writeFileBytes(directory + "/BIG.DIR", recordBytes(entries));
    std::vector<ExtendedRecord> extended;
    for (int i = 0; i < 25; ++i) {
        extended.push_back(makeExtended({"  rip graphics viewer and editor", "  line two", "three", " four"}, i));
    }
    for (int i = 25; i < 200; ++i) extended.push_back(makeExtended({"CLEAN", "", "", ""}, i));
    extended.push_back(
        makeExtended({"ONE", "TWO", "THREE", "  abcdefghijklmnopqrstuvwxyz0123456789abcdefghijkl"}, 200));
    writeFileBytes(directory + "/extended.dat", recordBytes(extended));
}

bool crossesPage(const TracedCall& call) {
    constexpr long long pageSize = 4096;
    return call.call == "write" && call.offset / pageSize != (call.offset + call.count - 1) / pageSize;
}
