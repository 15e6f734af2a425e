// The DOS runtime's untyped files on host files: checked and unchecked operations.
#include "platform/dosfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "imagefiles_fixture.h"
#include "support/machine.h"

namespace {

using imagefiles_test::ImageFilesTest;
using platform::DosFile;
using platform::IoCheck;

// Exercises the DOS runtime's untyped-file calls on small host files: record-sized reads,
// positions, access modes, handle use and the pending result. SetUp writes a ten-byte file whose
// bytes equal their offsets, so a value read tells where it came from, and OpenTen opens it. A
// checked call that fails ends the program, which Run turns into an exit code; one made with
// IoCheck::Off leaves its code for IOResult to take. The access mode belongs to the machine, so it
// must be set again after a reset before files are opened.
class DosFileTest : public ImageFilesTest {
 protected:
  // The base SetUp comes first because it makes the temporary directory current, and that is how
  // the bare name TEN.BIN is found.
  void SetUp() override {
    ImageFilesTest::SetUp();
    Write("TEN.BIN", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    platform::SetFileMode(platform::kFileModeReadOnly);
  }
  // The record size is the unit of every count, size and position: 1 makes them bytes, 2 makes the
  // file five records long.
  DosFile OpenTen(uint16_t record_size = 1) {
    DosFile f;
    platform::AssignFile(f, "TEN.BIN");
    platform::ResetFile(f, record_size);
    return f;
  }
};

TEST_F(DosFileTest, ReadsMeasuresAndPositionsInRecords) {
  DosFile f = OpenTen();
  EXPECT_EQ(f.Mode, platform::kFmInOut);
  EXPECT_EQ(platform::FileSize(f), 10);
  uint8_t bytes[4] = {};
  platform::BlockRead(f, bytes, 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(platform::FilePos(f), 3);
  platform::Seek(f, 8);
  platform::BlockRead(f, bytes, 2);
  EXPECT_EQ(bytes[1], 9);
  platform::CloseFile(f);
  EXPECT_EQ(f.Mode, platform::kFmClosed);

  DosFile pairs = OpenTen(2);
  EXPECT_EQ(platform::FileSize(pairs), 5);
  // Record 3 of two bytes starts at byte 6; reading two records fills all four bytes of the buffer
  // and ends at position 5, the file's end.
  platform::Seek(pairs, 3);
  platform::BlockRead(pairs, bytes, 2);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{6, 7, 8, 9}));
  EXPECT_EQ(platform::FilePos(pairs), 5);
}

// As DOS keeps it with the open file: the size when the file was opened.
TEST_F(DosFileTest, TheSizeIsTheOneTheFileHadWhenOpened) {
  DosFile f = OpenTen();
  Write("TEN.BIN", std::vector<uint8_t>(15, 7));
  EXPECT_EQ(platform::FileSize(f), 10);
  // Resetting a record that is still open opens the file anew, which is what picks up the 15
  // bytes.
  platform::ResetFile(f, 1);
  EXPECT_EQ(platform::FileSize(f), 15);
}

TEST_F(DosFileTest, ThePositionFollowsReadsShortReadsAndSeeksIncludingSeeksToWhereItIs) {
  DosFile f = OpenTen();
  uint8_t bytes[8] = {};
  platform::Seek(f, 7);
  platform::BlockRead(f, bytes, 5, IoCheck::Off);  // 3 of the 5 bytes
  // Taking the code also clears it, so no pending result holds up the seeks and reads that follow.
  EXPECT_EQ(platform::IOResult(), 100);
  EXPECT_EQ(platform::FilePos(f), 10);
  platform::Seek(f, 4);
  platform::Seek(f, 4);  // already there
  platform::BlockRead(f, bytes, 2);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[1], 5);
  EXPECT_EQ(platform::FilePos(f), 6);
  // A seek to the current position right after a read: the next byte must still be 6, neither
  // skipped nor repeated.
  platform::Seek(f, 6);
  platform::BlockRead(f, bytes, 1);
  EXPECT_EQ(bytes[0], 6);
  platform::Seek(f, 30);  // past the end, as DOS allows
  EXPECT_EQ(platform::FilePos(f), 30);
  platform::Seek(f, 2);
  platform::BlockRead(f, bytes, 1);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(platform::FilePos(f), 3);
}

TEST_F(DosFileTest, AShortReadKeepsWhatItGotAndEndsTheProgramWithError100) {
  std::vector<uint8_t> bytes(20, 0xAA);
  EXPECT_EQ(Run([&] {
              DosFile f = OpenTen();
              platform::Seek(f, 6);
              // From position 6 only 4 of the 20 bytes exist. The buffer lives outside the lambda
              // so that it can be examined after the program has ended: 6 to 9 have arrived and
              // the fifth byte keeps its 0xAA fill.
              platform::BlockRead(f, bytes.data(), 20);
            }),
            100);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), (std::vector<uint8_t>{6, 7, 8, 9, 0xAA}));
  EXPECT_NE(testsupport::RowTextTrimmed(0).find("100"), std::string::npos) << "the runtime's own report";
}

TEST_F(DosFileTest, OperationsOnAFileThatIsNotOpenAreError103) {
  // Lambdas without captures convert to plain function pointers, so one loop can run each
  // operation on both kinds of record that are not open: never assigned, and closed after use.
  const struct {
    const char* label;
    void (*operation)(DosFile&);
  } cases[] = {
      {"read", [](DosFile& f) { uint8_t b; platform::BlockRead(f, &b, 1); }},
      {"size", [](DosFile& f) { platform::FileSize(f); }},
      {"position", [](DosFile& f) { platform::FilePos(f); }},
      {"seek", [](DosFile& f) { platform::Seek(f, 0); }},
      {"close", [](DosFile& f) { platform::CloseFile(f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DosFile never_opened;
    EXPECT_EQ(Run([&] { c.operation(never_opened); }), 103);
    DosFile closed = OpenTen();
    platform::CloseFile(closed);
    EXPECT_EQ(Run([&] { c.operation(closed); }), 103);
  }
}

TEST_F(DosFileTest, AnUncheckedFailureWaitsForIOResultAndStopsLaterOperations) {
  DosFile missing;
  platform::AssignFile(missing, "MISSING.BIN");
  platform::ResetFile(missing, 1, IoCheck::Off);
  DosFile f;
  platform::AssignFile(f, "TEN.BIN");
  platform::ResetFile(f, 1, IoCheck::Off);  // skipped: a result is pending
  EXPECT_NE(f.Mode, platform::kFmInOut);
  // The code is that of the first open; the skipped one neither replaces nor clears it.
  EXPECT_EQ(platform::IOResult(), platform::kIoFileNotFound);
  EXPECT_EQ(platform::IOResult(), 0) << "taking the result clears it";
  platform::ResetFile(f, 1, IoCheck::Off);
  EXPECT_EQ(platform::IOResult(), 0);
  EXPECT_EQ(platform::FileSize(f), 10);
}

TEST_F(DosFileTest, OnlyTheReadOnlyAccessModeOpens) {
  // 0x42 is 0x40 plus 2: the low bits decide, so it is refused like 2, while 0x40 alone opens
  // below.
  for (const uint8_t mode : {1, 2, 0x42}) {
    SCOPED_TRACE(int(mode));
    platform::SetFileMode(mode);
    DosFile f;
    platform::AssignFile(f, "TEN.BIN");
    platform::ResetFile(f, 1, IoCheck::Off);
    // Taking the code in each round matters, since a pending one would make the next ResetFile do
    // nothing.
    EXPECT_EQ(platform::IOResult(), platform::kIoInvalidAccessCode);
  }
  platform::SetFileMode(0x40);  // sharing bits do not matter
  DosFile f;
  platform::AssignFile(f, "TEN.BIN");
  platform::ResetFile(f, 1, IoCheck::Off);
  EXPECT_EQ(platform::IOResult(), 0);
}

TEST_F(DosFileTest, ReopeningOrReassigningAnOpenRecordLosesNoHandle) {
  DosFile f = OpenTen();
  // 80 further opens against a table of 15 file handles: losing even one handle per round would
  // make a checked open fail and end the program.
  for (int i = 0; i < 40; ++i) {
    platform::ResetFile(f, 1);
    platform::AssignFile(f, "TEN.BIN");
    platform::ResetFile(f, 1);
  }
  EXPECT_EQ(platform::FileSize(f), 10);
}

TEST_F(DosFileTest, AMachineResetClosesTheFilesTheProgramLeftOpen) {
  for (int round = 0; round < 3; ++round) {
    // 15 files take every handle, so the second round can open its files only if the reset
    // released those of the first.
    std::vector<DosFile> files(15);
    for (DosFile& f : files) {
      platform::AssignFile(f, "TEN.BIN");
      platform::ResetFile(f, 1);
    }
    testsupport::ResetAll();
    platform::SetFileMode(platform::kFileModeReadOnly);
  }
  EXPECT_EQ(platform::FileMode(), platform::kFileModeReadOnly);
  testsupport::ResetAll();
  EXPECT_EQ(platform::FileMode(), platform::kDefaultFileMode);
}

// The fuzz harness serves its input from memory: every operation must give what
// the same bytes in a host file give, and no host file is needed.
TEST_F(DosFileTest, AFileServedFromMemoryBehavesAsTheSameBytesOnDisk) {
  const uint8_t ten[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  platform::ServeFromMemory("MEM.BIN", ten, sizeof ten);
  // Numbers are kept in call order, so the index of a mismatch points to the call that differs.
  struct Trace {
    std::vector<int32_t> numbers;
    std::vector<uint8_t> bytes;
  };
  const auto trace = [](const char* name, uint16_t record_size) {
    Trace t;
    DosFile f;
    platform::AssignFile(f, name);
    platform::ResetFile(f, record_size, IoCheck::Off);
    t.numbers.push_back(platform::IOResult());
    t.numbers.push_back(platform::FileSize(f));
    uint8_t bytes[12];
    // The fill makes bytes that a short read leaves alone comparable too.
    std::fill(std::begin(bytes), std::end(bytes), 0xEE);
    platform::BlockRead(f, bytes, 2);
    t.numbers.push_back(platform::FilePos(f));
    platform::Seek(f, 3);
    // Where the read starts depends on the record size: byte 3 for 1, byte 6 for 2 with 4 bytes
    // left, byte 9 for 3 with a single byte left.
    platform::BlockRead(f, bytes + 4, 4, IoCheck::Off);  // runs past the end
    t.numbers.push_back(platform::IOResult());
    t.numbers.push_back(platform::FilePos(f));
    platform::Seek(f, 40);
    platform::BlockRead(f, bytes + 11, 1, IoCheck::Off);
    t.numbers.push_back(platform::IOResult());
    t.numbers.push_back(platform::FilePos(f));
    platform::CloseFile(f);
    t.numbers.push_back(f.Mode);
    // Counted after the close, so a handle kept by either kind of file shows as a difference.
    t.numbers.push_back(platform::HandlesInUse());
    t.bytes.assign(std::begin(bytes), std::end(bytes));
    return t;
  };
  for (const uint16_t record_size : {1, 2, 3}) {
    SCOPED_TRACE(record_size);
    // The disk file goes first; the check of the last opened name after the loop relies on this
    // order.
    const Trace disk = trace("TEN.BIN", record_size);
    const Trace memory = trace("MEM.BIN", record_size);
    EXPECT_EQ(memory.numbers, disk.numbers);
    EXPECT_EQ(memory.bytes, disk.bytes);
  }
  EXPECT_EQ(platform::LastOpenedFileName(), "MEM.BIN");

  // MEM.BIN was never written to the directory, so once serving stops the open has nothing to
  // find.
  platform::ServeFromMemory("", nullptr, 0);
  DosFile gone;
  platform::AssignFile(gone, "MEM.BIN");
  platform::ResetFile(gone, 1, IoCheck::Off);
  EXPECT_EQ(platform::IOResult(), platform::kIoFileNotFound) << "an empty path serves nothing";
}

}  // namespace
