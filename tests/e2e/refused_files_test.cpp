// Files the programs refuse instead of trusting: anything but a regular file
// (a FIFO would keep them waiting for good), and, run as root, a link or an
// undo log that another user planted. And a call that hangs all the same
// still ends with the signals.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;

uid_t nobodyUser() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 0;
}

// A small library with the undo log of a complete run beside it ("run.log",
// finished; the files as that run left them): what an undo takes back.
void runWithLog(const std::string& directory) {
    ProcessResult run = runWithoutTerminal({DESCTIDY_PROGRAM, "--undo-log=run.log"}, directory);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
}

// The first line on standard error, the one that names the file and why.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// ------------------------------------------------------------ not a regular file

struct FifoCase {
    const char* what;
    std::vector<std::string> arguments;  // after the program
    const char* fifo;                    // the name replaced by a FIFO
    bool dump = false;                   // desctidy-dump . (or its --undo-log)
    int status = 5;
    std::string error;  // the first line on standard error
    bool listingsCleaned = false;  // the run cleaned the listing files first
};

// The files of a small library as a complete run leaves them.
LibrarySnapshot completedSmallLibrary() {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
    return snapshotOf(work.path);
}

// What a run that stops at extended.dat leaves: the listing files cleaned.
LibrarySnapshot withListingsCleaned(LibrarySnapshot files) {
    static const LibrarySnapshot completed = completedSmallLibrary();
    for (const char* listing : {"ALPHA.DIR", "BETA.DIR"}) files[listing] = completed.at(listing);
    return files;
}

// In every file's place a FIFO that no one writes to: each program stops at
// once (the test waits for it to end), with the code of an access fault
// and a line naming the file. desctidy-dump shows a file it cannot open as
// missing and goes on, as with any file it cannot read.
TEST(NotARegularFile, AFifoInAnyFilesPlaceStopsTheProgramInsteadOfBlockingIt) {
    const std::string fifoLine = ": not a regular file but a FIFO (named pipe)\n";
    const FifoCase cases[] = {
        {"desctidy.cfg", {}, "desctidy.cfg", false, 5, "desctidy: desctidy.cfg" + fifoLine},
        {"fbases.dat", {}, "fbases.dat", false, 5, "desctidy: fbases.dat" + fifoLine},
        {"a listing file", {}, "ALPHA.DIR", false, 5, "desctidy: ALPHA.DIR" + fifoLine},
        {"extended.dat", {}, "extended.dat", false, 5, "desctidy: extended.dat" + fifoLine, true},
        {"the preview's desctidy.cfg", {"--preview"}, "desctidy.cfg", false, 5, "desctidy: desctidy.cfg" + fifoLine},
        {"the preview's fbases.dat", {"--preview"}, "fbases.dat", false, 5, "desctidy: fbases.dat" + fifoLine},
        {"the preview's listing file", {"--preview"}, "ALPHA.DIR", false, 5, "desctidy: ALPHA.DIR" + fifoLine},
        {"the preview's extended.dat", {"--preview"}, "extended.dat", false, 5, "desctidy: extended.dat" + fifoLine},
        {"a logged run's listing file", {"--undo-log=new.log"}, "ALPHA.DIR", false, 5,
         "desctidy: ALPHA.DIR" + fifoLine},
        {"the log of a run", {"--undo-log=run.log"}, "run.log", false, 5, "desctidy: run.log" + fifoLine},
        {"the log of an undo", {"--undo=run.log"}, "run.log", false, 5, "desctidy: run.log" + fifoLine},
        {"the dump's desctidy.cfg", {"."}, "desctidy.cfg", true, 1, "desctidy-dump: no readable desctidy.cfg in .\n"},
        {"the dump's fbases.dat", {"."}, "fbases.dat", true, 1, "desctidy-dump: cannot read ./fbases.dat\n"},
        {"the dump's listing file", {"."}, "ALPHA.DIR", true, 0, ""},
        {"the dump's extended.dat", {"."}, "extended.dat", true, 0, ""},
        {"the dump's undo log", {"--undo-log=run.log"}, "run.log", true, 1, "desctidy-dump: run.log" + fifoLine},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory work;
        writeSmallLibrary(work.path, 0);
        ASSERT_EQ(::mkfifo(work.file("fifo").c_str(), 0644), 0);
        fs::rename(work.file("fifo"), work.file(c.fifo));
        LibrarySnapshot files = snapshotOf(work.path);
        std::vector<std::string> argv = {c.dump ? DUMP_PROGRAM : DESCTIDY_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProcessResult result = runWithoutTerminal(argv, work.path);
        EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
        if (!c.error.empty()) {
            EXPECT_EQ(firstLine(result.standardError), c.error);
        }
        if (!c.dump) {
            EXPECT_EQ(result.standardOutput.substr(result.standardOutput.rfind("Runtime error ")).substr(0, 17),
                      "Runtime error 005");
        }
        LibrarySnapshot after = snapshotOf(work.path);
        after.erase("new.log");  // created before any library file is opened
        EXPECT_EQ(describeDifference(c.listingsCleaned ? withListingsCleaned(files) : files, after), "");
    }
}

// The other kinds that are no regular file, as the log of an undo.
TEST(NotARegularFile, ADeviceOrADirectoryIsNoUndoLog) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    fs::create_directory(work.file("folder.log"));
    struct Case {
        std::string log;
        std::string error;
    } cases[] = {
        {"/dev/zero", "desctidy: /dev/zero: not a regular file but a character device\n"},
        {"folder.log", "desctidy: folder.log: Is a directory\n"},
    };
    for (const Case& c : cases) {
        ProcessResult result = runWithoutTerminal({DESCTIDY_PROGRAM, "--undo=" + c.log}, work.path);
        EXPECT_EQ(result.exitStatus, 5) << c.log;
        EXPECT_EQ(firstLine(result.standardError), c.error);
    }
}

// ------------------------------------------------------------ planted by another user

struct PlantedCase {
    const char* what;
    // Arranges the planted file in the library `work` (whose log of a
    // complete run is run.log) with root's files in `roots`.
    std::function<void(const std::string& work, const std::string& roots)> plant;
    std::vector<std::string> arguments;
    std::string error;  // the first line on standard error
    bool listingsCleaned = false;  // the run cleaned the listing files first
};

// Run as root, over a library whose files the board's user (nobody) could
// replace: a link of that user to a file of root's, or a log that user
// owns or anyone may write, is refused with 5 before anything is written
// through it, and root's file and the library stay as they were.
TEST(AsRoot, AFilePlantedByAnotherUserIsRefusedAndItsTargetUntouched) {
    if (::geteuid() != 0 || nobodyUser() == 0) GTEST_SKIP() << "needs root and the user nobody";
    uid_t nobody = nobodyUser();
    // Replaces `name` of the library by nobody's link to root's copy of it.
    auto linkToRootsCopy = [nobody](const std::string& work, const std::string& roots, const std::string& name) {
        fs::copy_file(work + "/" + name, roots + "/" + name);
        ::chmod((roots + "/" + name).c_str(), 0600);
        fs::remove(work + "/" + name);
        ASSERT_EQ(::symlink((roots + "/" + name).c_str(), (work + "/" + name).c_str()), 0);
        ASSERT_EQ(::lchown((work + "/" + name).c_str(), nobody, static_cast<gid_t>(-1)), 0);
    };
    auto ownedByNobody = [nobody](const std::string& path) {
        ASSERT_EQ(::chown(path.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    };
    const std::string linkLine = ": a symbolic link of user nobody (" + std::to_string(nobody) +
                                 ") to a file of user root (0), not followed by root\n";
    const std::string nobodysLog = ": the undo log belongs to user nobody (" + std::to_string(nobody) +
                                   "), not to the user desctidy runs as (root (0)) nor to root\n";
    const PlantedCase cases[] = {
        {"a listing file", [&](const std::string& w, const std::string& r) { linkToRootsCopy(w, r, "ALPHA.DIR"); },
         {}, "desctidy: ALPHA.DIR" + linkLine},
        {"extended.dat", [&](const std::string& w, const std::string& r) { linkToRootsCopy(w, r, "extended.dat"); },
         {}, "desctidy: extended.dat" + linkLine, true},
        {"desctidy.cfg", [&](const std::string& w, const std::string& r) { linkToRootsCopy(w, r, "desctidy.cfg"); },
         {}, "desctidy: desctidy.cfg" + linkLine},
        {"the log of a rerun", [&](const std::string& w, const std::string& r) { linkToRootsCopy(w, r, "run.log"); },
         {"--undo-log=run.log"}, "desctidy: run.log" + linkLine},
        {"the log of an undo", [&](const std::string& w, const std::string& r) { linkToRootsCopy(w, r, "run.log"); },
         {"--undo=run.log"}, "desctidy: run.log" + linkLine},
        {"an empty log planted for a run",
         [&](const std::string& w, const std::string&) {
             writeFileText(w + "/planted.log", "");
             ownedByNobody(w + "/planted.log");
         },
         {"--undo-log=planted.log"}, "desctidy: planted.log" + nobodysLog},
        {"a log of nobody's to undo", [&](const std::string& w, const std::string&) { ownedByNobody(w + "/run.log"); },
         {"--undo=run.log"}, "desctidy: run.log" + nobodysLog},
        {"a log that others may write, to undo",
         [&](const std::string& w, const std::string&) { ::chmod((w + "/run.log").c_str(), 0666); },
         {"--undo=run.log"}, "desctidy: run.log: the undo log may be written by its group or by others (mode 0666)\n"},
        {"a log that its group may write, for a rerun",
         [&](const std::string& w, const std::string&) { ::chmod((w + "/run.log").c_str(), 0664); },
         {"--undo-log=run.log"},
         "desctidy: run.log: the undo log may be written by its group or by others (mode 0664)\n"},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory work, roots;
        writeSmallLibrary(work.path, 0);
        runWithLog(work.path);
        // Back to the texts before the run, so that any run through the
        // planted file would change them.
        ScratchDirectory pristine;
        writeSmallLibrary(pristine.path, 0);
        restoreSnapshot(work.path, snapshotOf(pristine.path));
        c.plant(work.path, roots.path);
        LibrarySnapshot rootsFiles = snapshotOf(roots.path);
        LibrarySnapshot files = snapshotOf(work.path);
        std::vector<std::string> argv = {DESCTIDY_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProcessResult result = runWithoutTerminal(argv, work.path);
        EXPECT_EQ(result.exitStatus, 5) << result.standardError;
        EXPECT_EQ(firstLine(result.standardError), c.error);
        EXPECT_NE(result.standardError.find("\ndesctidy: hint: "), std::string::npos) << result.standardError;
        EXPECT_EQ(describeDifference(rootsFiles, snapshotOf(roots.path)), "");
        EXPECT_EQ(describeDifference(c.listingsCleaned ? withListingsCleaned(files) : files, snapshotOf(work.path)),
                  "");
    }
}

// fbases.dat is the board's too: a base's directory name that leads out of
// the data path's directory ("../ROOT" gives lib/../ROOT.DIR; one of 12
// characters gets no ".DIR" at all) is refused to root, by the run and the
// preview alike, and the file it names stays as it was.
TEST(AsRoot, AListingNameThatLeavesTheDataPathIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    for (const char* option : {"", "--preview"}) {
        SCOPED_TRACE(option);
        ScratchDirectory work;
        writeSmallLibrary(work.path, 1);  // data path lib/
        fs::copy_file(work.file("lib/GAMMA.DIR"), work.file("ROOT.DIR"));
        writeFileBytes(work.file("lib/fbases.dat"),
                       recordBytes(std::vector{makeFileBase("../ROOT", 0), makeFileBase("GAMMA", 1)}));
        LibrarySnapshot files = snapshotOf(work.path);
        std::vector<std::string> argv = {DESCTIDY_PROGRAM};
        if (*option != '\0') argv.push_back(option);
        ProcessResult result = runWithoutTerminal(argv, work.path);
        EXPECT_EQ(result.exitStatus, 5) << result.standardError;
        EXPECT_EQ(firstLine(result.standardError),
                  "desctidy: lib/../ROOT.DIR: the name fbases.dat gives this listing file holds a \"/\", which "
                  "leads out of the data path's directory\n");
        EXPECT_EQ(describeDifference(files, snapshotOf(work.path)), "");
    }
}

// ------------------------------------------------------------ a call that hangs

struct BlockedCase {
    const char* what;
    std::vector<std::string> argv;
    // The call of a complete run that hangs: the `occurrence`-th of this
    // kind on a file whose name ends so.
    const char* call;
    const char* file;
    int occurrence;
    int signal;
    int status;           // -1: ended by the signal itself
    bool logged = false;  // a log of a complete run first (run.log)
    // What must hold afterwards, given the files from before the run.
    std::function<void(const std::string& work, const LibrarySnapshot& before)> then = nullptr;
};

// The files of `directory` made `files` again, and nothing else there.
void resetTo(const std::string& directory, const LibrarySnapshot& files) {
    for (const auto& [name, bytes] : snapshotOf(directory)) {
        if (!files.contains(name)) fs::remove(directory + "/" + name);
    }
    restoreSnapshot(directory, files);
}

long callNumber(const std::vector<TracedCall>& trace, const std::string& call, const std::string& file,
                int occurrence) {
    for (const TracedCall& entry : trace) {
        if (entry.call == call && entry.name.ends_with(file) && --occurrence == 0) return entry.number;
    }
    return 0;
}

// A call that waits for good (a hung network file system: the fault
// library makes it wait until a signal interrupts it) still lets SIGTERM,
// SIGINT and SIGHUP stop desctidy with 255. The preview and desctidy-dump,
// filters with no screen, end by the signal itself, as filters do.
TEST(BlockedCall, TheSignalsStopAProgramWhoseFileCallHangs) {
    const BlockedCase cases[] = {
        {"desctidy, SIGTERM", {DESCTIDY_PROGRAM}, "open", "ALPHA.DIR", 1, SIGTERM, 255},
        {"desctidy, SIGINT", {DESCTIDY_PROGRAM}, "open", "ALPHA.DIR", 1, SIGINT, 255},
        {"desctidy, SIGHUP", {DESCTIDY_PROGRAM}, "open", "ALPHA.DIR", 1, SIGHUP, 255},
        {"desctidy at a read under a lock", {DESCTIDY_PROGRAM}, "read", "ALPHA.DIR", 1, SIGTERM, 255},
        {"desctidy at a close", {DESCTIDY_PROGRAM}, "close", "ALPHA.DIR", 1, SIGTERM, 255},
        // At the flush of its first block: stopped as by the interrupt key,
        // the run marks its log finished, and the log takes the run back.
        {"the flush of a log", {DESCTIDY_PROGRAM, "--undo-log=new.log"}, "sync", "new.log", 2, SIGTERM, 255, false,
         [](const std::string& work, const LibrarySnapshot& before) {
             ProcessResult rerun = runWithoutTerminal({DESCTIDY_PROGRAM, "--undo-log=new.log"}, work);
             EXPECT_EQ(rerun.exitStatus, 80) << rerun.standardError;
             ProcessResult undo = runWithoutTerminal({DESCTIDY_PROGRAM, "--undo=new.log"}, work);
             EXPECT_EQ(undo.exitStatus, 0) << undo.standardError;
             LibrarySnapshot files = snapshotOf(work);
             files.erase("new.log");
             EXPECT_EQ(describeDifference(before, files), "");
         }},
        {"an undo", {DESCTIDY_PROGRAM, "--undo=run.log"}, "open", "extended.dat", 1, SIGTERM, 255, true},
        {"the preview", {DESCTIDY_PROGRAM, "--preview"}, "open", "ALPHA.DIR", 1, SIGTERM, -1},
        {"desctidy-dump", {DUMP_PROGRAM, "."}, "open", "ALPHA.DIR", 1, SIGTERM, -1},
    };
    for (const BlockedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory work, traces;
        writeSmallLibrary(work.path, 0);
        if (c.logged) runWithLog(work.path);
        LibrarySnapshot before = snapshotOf(work.path);
        FaultPlan tracing;
        tracing.tracePath = traces.file("complete");
        std::vector<std::string> traced = withFaults(c.argv[0], work.path, tracing);
        traced.insert(traced.end(), c.argv.begin() + 1, c.argv.end());
        runWithoutTerminal(traced, work.path);
        resetTo(work.path, before);
        FaultPlan plan;
        plan.at = callNumber(readTrace(tracing.tracePath), c.call, c.file, c.occurrence);
        ASSERT_GT(plan.at, 0) << "no " << c.call << " of " << c.file;
        plan.kind = "block";
        plan.tracePath = traces.file("blocked");
        std::vector<std::string> argv = withFaults(c.argv[0], work.path, plan);
        argv.insert(argv.end(), c.argv.begin() + 1, c.argv.end());
        pid_t pid = startWithoutTerminal(argv, work.path);
        // The state waited for: the call waits (the trace says so).
        bool waiting = false;
        for (int polls = 0; polls < 60000 && !waiting; ++polls) {
            std::vector<TracedCall> sofar = readTrace(plan.tracePath);
            waiting = !sofar.empty() && sofar.back().call == "block";
            if (!waiting) ::usleep(1000);
        }
        ASSERT_TRUE(waiting);
        ::kill(pid, c.signal);
        int termSignal = 0;
        EXPECT_EQ(waitForEnd(pid, termSignal), c.status);
        EXPECT_EQ(termSignal, c.status == -1 ? c.signal : 0);
        if (c.then) c.then(work.path, before);
    }
}

}  // namespace
