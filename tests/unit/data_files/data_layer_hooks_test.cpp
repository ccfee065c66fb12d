// The data layer's hooks, with no console linked in: the moments it
// announces to whatever shows the screen, and a stop with a block held.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "check_sites.h"
#include "data_files_fixture.h"
#include "data_layer_hooks.h"
#include "record_file.h"

namespace {

// The moments the data layer announces to whatever shows the screen, here
// recorded by plain functions: no console is linked into this test.
std::string announced;
void (*givenLockUp)() = nullptr;

DataLayerHooks recordingHooks() {
    DataLayerHooks hooks;
    hooks.beforeBlockingCall = [] { announced += "call "; };
    hooks.whileWaitingForLock = [] { announced += "wait "; };
    hooks.lockTaken = [](void (*giveUpLock)()) {
        announced += "taken ";
        givenLockUp = giveUpLock;
    };
    hooks.lockGivenUp = [] { announced += "given-up "; };
    hooks.beforeStop = [] {
        announced += "stop ";
        if (givenLockUp != nullptr) givenLockUp();
    };
    hooks.writeReportLine = [](std::string_view line) {
        announced += std::string(line) + "|";
        std::fputs(announced.c_str(), stderr);
    };
    return hooks;
}

// Opens and closes announce a blocking call; a lock is announced when the
// first block is taken and when the last is given up, on every path; a
// read-only look takes none.
TEST_F(DataFiles, HooksAnnounceBlockingCallsAndLocks) {
    std::string path = scratch.file("extended.dat");
    writeFileBytes(path, patternBytes(3 * 204, 5));
    announced.clear();
    installDataLayerHooks(recordingHooks());
    std::uint8_t records[3 * 204];
    {
        RecordFile file;
        file.open(path, 204);
        {
            RecordBlock outer(file, 0, records, 1);
            RecordBlock inner(file, 2, records + 204, 1);
            inner.release();
            announced += "| ";
        }  // the outer one given up by leaving its scope
        { RecordBlock failed(file, 3, records, 1); }  // nothing left: no lock kept
        ioResult = 0;
        RecordBlock leftOpen(file, 1, records, 1);
        file.close();  // gives the block up first
        RecordFile look;
        look.open(path, 204, RecordAccess::ReadOnly);
        RecordBlock read(look, 0, records, 3);
        EXPECT_EQ(read.count, 3u);
        read.release();
        look.close();
    }
    installDataLayerHooks(DataLayerHooks{});
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(announced, "call taken | given-up taken given-up taken given-up call call call ");
}

// A stop while a block is held: the stop's hook gives the lock up before
// the report line is written.
TEST_F(DataFiles, AStopWithABlockHeldGivesTheLockUpBeforeTheReportLine) {
    std::string path = scratch.file("extended.dat");
    writeFileBytes(path, patternBytes(204, 5));
    EXPECT_EXIT(
        {
            announced.clear();
            installDataLayerHooks(recordingHooks());
            RecordFile file;
            file.open(path, 204);
            std::uint8_t record[204];
            RecordBlock block(file, 0, record, 1);
            ioResult = 5;
            checkIo(CheckSite::CleaningListingWrite);
        },
        ::testing::ExitedWithCode(5), "^call taken stop given-up Runtime error 005 at 0002:002D\\.\\|");
}

}  // namespace
