// What an open takes: regular files only, never waiting on a FIFO or a
// device; run as root, no final link that another user made to a file not
// theirs; as an undo log, only a file of the user or root that no one else
// may write; and a new log never through a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "data_files_fixture.h"
#include "platform_files.h"
#include "record_file.h"

namespace {

uid_t nobodyUser() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 0;
}

// A symbolic link at `name` to `target`, owned by `owner`.
void plantLink(const std::string& target, const std::string& name, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
    ASSERT_EQ(::lchown(name.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

struct OpenOutcome {
    int fd = -1;
    PlatformFailure failure;
};

OpenOutcome openAs(const std::string& name, bool forWriting, bool log = false) {
    OpenOutcome outcome;
    outcome.fd = log ? platformOpenUndoLog(name.c_str(), forWriting, outcome.failure)
                     : platformOpen(name.c_str(), forWriting, outcome.failure);
    return outcome;
}

// Each is refused with 5 at the open, for reading and for writing. The
// FIFO's other end is held open here, so that an open that would wait for
// a writer cannot hang the tests; the program tests show that none waits.
TEST_F(DataFiles, OnlyRegularFilesAreOpened) {
    ASSERT_EQ(::mkfifo(scratch.file("fifo").c_str(), 0644), 0);
    int otherEnd = ::open(scratch.file("fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(otherEnd, 0);
    ASSERT_EQ(::mkdir(scratch.file("directory").c_str(), 0755), 0);
    // Bound by its name in the scratch directory, however long its path.
    int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string("socket").copy(address.sun_path, 6);
    inDirectory(scratch.path, [&] {
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    });
    struct KindCase {
        std::string name;
        FileRefusal refusal;
        int error;
    } cases[] = {
        {scratch.file("fifo"), FileRefusal::NotARegularFile, EACCES},
        {"/dev/null", FileRefusal::NotARegularFile, EACCES},
        {scratch.file("socket"), FileRefusal::NotARegularFile, EACCES},
        {scratch.file("directory"), FileRefusal::None, EISDIR},
    };
    for (const KindCase& c : cases) {
        for (bool forWriting : {false, true}) {
            SCOPED_TRACE(c.name + (forWriting ? " for writing" : " for reading"));
            OpenOutcome outcome = openAs(c.name, forWriting);
            EXPECT_EQ(outcome.fd, -1);
            EXPECT_EQ(outcome.failure.code, 5);
            EXPECT_EQ(outcome.failure.refusal, c.refusal);
            EXPECT_EQ(outcome.failure.error, c.error);
        }
    }
    ::close(listening);
    ::close(otherEnd);

    // A regular file opens, and blocks again as every descriptor of the
    // programs does.
    writeFileBytes(scratch.file("plain"), patternBytes(10, 1));
    for (bool forWriting : {false, true}) {
        OpenOutcome outcome = openAs(scratch.file("plain"), forWriting);
        ASSERT_GE(outcome.fd, 0);
        EXPECT_EQ(::fcntl(outcome.fd, F_GETFL) & O_NONBLOCK, 0);
        ::close(outcome.fd);
    }
}

// Root follows a final link only when root or the owner of the file it
// leads to made it: the board's user cannot point root at root's files.
// The name found by its letter case is held to the same rule.
TEST_F(DataFiles, RootFollowsOnlyALinkOfRootOrOfTheFilesOwner) {
    if (::geteuid() != 0 || nobodyUser() == 0) GTEST_SKIP() << "needs root and the user nobody";
    uid_t nobody = nobodyUser();
    writeFileBytes(scratch.file("roots.dat"), patternBytes(10, 2));
    writeFileBytes(scratch.file("nobodys.dat"), patternBytes(10, 3));
    ASSERT_EQ(::chown(scratch.file("nobodys.dat").c_str(), nobody, static_cast<gid_t>(-1)), 0);
    struct LinkCase {
        const char* target;
        uid_t linkOwner;
        const char* openedAs;
        bool followed;
    } cases[] = {
        {"roots.dat", nobody, "a.dat", false},
        {"roots.dat", nobody, "A.DAT", false},
        {"roots.dat", 0, "a.dat", true},
        {"nobodys.dat", nobody, "a.dat", true},
        {"nobodys.dat", 0, "a.dat", true},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " linked by " + std::to_string(c.linkOwner) + ", opened as " +
                     c.openedAs);
        ::unlink(scratch.file("a.dat").c_str());
        plantLink(c.target, scratch.file("a.dat"), c.linkOwner);
        for (bool forWriting : {false, true}) {
            OpenOutcome outcome = openAs(scratch.file(c.openedAs), forWriting);
            EXPECT_EQ(outcome.fd >= 0, c.followed);
            if (outcome.fd >= 0) {
                ::close(outcome.fd);
                continue;
            }
            EXPECT_EQ(outcome.failure.code, 5);
            EXPECT_EQ(outcome.failure.refusal, FileRefusal::LinkOfAnotherUser);
            EXPECT_EQ(outcome.failure.linkOwner, c.linkOwner);
            EXPECT_EQ(outcome.failure.owner, 0u);
        }
    }
    // Another user follows links as the platform lets it: nobody reads
    // root's file through nobody's link.
    ::chmod(scratch.path.c_str(), 0755);
    ::unlink(scratch.file("a.dat").c_str());
    plantLink("roots.dat", scratch.file("a.dat"), nobody);
    std::string name = scratch.file("a.dat");
    EXPECT_EQ(resultCodeAsNobody([&] {
                  RecordFile file;
                  file.open(name, 10, RecordAccess::ReadOnly);
              }),
              0);
    EXPECT_EQ(readFileBytes(scratch.file("roots.dat")), patternBytes(10, 2));
}

// An undo log says what to write where: taken only when the user who runs
// the program or root owns it and neither its group nor others may write
// it. Run as root, the user is root.
TEST_F(DataFiles, AnUndoLogIsTakenOnlyWhenNoOtherUserCouldHaveWrittenIt) {
    uid_t self = ::geteuid();
    bool root = self == 0 && nobodyUser() != 0;
    struct LogCase {
        bool ownedByNobody;
        mode_t mode;
        FileRefusal refusal;
    } cases[] = {
        {false, 0644, FileRefusal::None},
        {false, 0600, FileRefusal::None},
        {false, 0444, FileRefusal::None},
        {false, 0664, FileRefusal::LogWritableByOthers},
        {false, 0646, FileRefusal::LogWritableByOthers},
        {false, 0620, FileRefusal::LogWritableByOthers},
        {true, 0644, FileRefusal::LogOfAnotherUser},
        {true, 0600, FileRefusal::LogOfAnotherUser},
    };
    for (const LogCase& c : cases) {
        if (c.ownedByNobody && !root) continue;
        SCOPED_TRACE(std::string(c.ownedByNobody ? "nobody's" : "own") + " log, mode " + std::to_string(c.mode));
        std::string name = scratch.file("run.log");
        ::unlink(name.c_str());
        writeFileText(name, "");
        ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
        if (c.ownedByNobody) {
            ASSERT_EQ(::chown(name.c_str(), nobodyUser(), static_cast<gid_t>(-1)), 0);
        }
        OpenOutcome outcome = openAs(name, false, true);
        EXPECT_EQ(outcome.fd >= 0, c.refusal == FileRefusal::None);
        if (outcome.fd >= 0) {
            ::close(outcome.fd);
            continue;
        }
        EXPECT_EQ(outcome.failure.code, 5);
        EXPECT_EQ(outcome.failure.refusal, c.refusal);
    }
    // Root's own log is taken by another user too, and not when others may
    // write it.
    if (!root) return;
    ::chmod(scratch.path.c_str(), 0755);
    std::string name = scratch.file("run.log");
    for (mode_t mode : {0644, 0666}) {
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
        EXPECT_EQ(resultCodeAsNobody([&] {
                      PlatformFailure failure;
                      int fd = platformOpenUndoLog(name.c_str(), false, failure);
                      ioResult = fd >= 0 ? 0 : failure.code;
                  }),
                  mode == 0644 ? 0 : 5)
            << "mode " << mode;
    }
}

// O_EXCL takes no name that exists, a link (even one that leads nowhere)
// included, so nothing is created or written at its target; the new log
// is writable by its owner only, whatever the umask.
TEST_F(DataFiles, ANewUndoLogIsNeverCreatedThroughALink) {
    writeFileBytes(scratch.file("victim"), patternBytes(10, 4));
    ASSERT_EQ(::symlink(scratch.file("victim").c_str(), scratch.file("to-victim").c_str()), 0);
    ASSERT_EQ(::symlink(scratch.file("absent").c_str(), scratch.file("to-nothing").c_str()), 0);
    for (const char* name : {"to-victim", "to-nothing"}) {
        PlatformFailure failure;
        EXPECT_EQ(platformCreate(scratch.file(name).c_str(), failure), -1) << name;
        EXPECT_EQ(failure.code, 80) << name;
    }
    EXPECT_EQ(readFileBytes(scratch.file("victim")), patternBytes(10, 4));
    EXPECT_FALSE(::access(scratch.file("absent").c_str(), F_OK) == 0);

    mode_t previous = ::umask(0);
    PlatformFailure failure;
    int fd = platformCreate(scratch.file("new.log").c_str(), failure);
    ::umask(previous);
    ASSERT_GE(fd, 0);
    struct stat info;
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ::close(fd);
}

}  // namespace
