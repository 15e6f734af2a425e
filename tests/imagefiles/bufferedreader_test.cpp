// The buffered byte reader: its blocks, its limit, and its buffer's size.
#include "imagefiles/bufferedreader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/fileopen.h"
#include "imagefiles_fixture.h"
#include "platform/dosfile.h"
#include "platform/heap.h"
#include "support/machine.h"

namespace {

using imagefiles::BufferedReader;
using imagefiles::NextByte;
using imagefiles_test::ImageFilesTest;
using testsupport::Cp;

// Byte i of the file; it does not repeat with any period a block size here shares.
uint8_t ByteAt(uint32_t i) { return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF); }

// Gives a file whose bytes can be predicted from their position. The i / 251 term in ByteAt breaks
// the period of 256 that i * 7 alone would have: byte 0 is 0, but byte 256 is 1792 + 1 = 1793,
// which leaves 1.
std::vector<uint8_t> Counting(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = ByteAt(i);
  return bytes;
}

class BufferedReaderTest : public ImageFilesTest {
 protected:
  // Opens DATA.BIN on ImageFile at position from.
  void OpenAt(int32_t from) {
    // A named string is needed because OpenForReading takes the name by reference and can add the
    // default extension to it.
    std::string name = "DATA.BIN";
    ASSERT_EQ(imagefiles::OpenForReading(BufferedReader.ImageFile, 0, name, "pcx"), 0);
    // Buffered reading starts at the file's current position, so the seek has to come before
    // BeginBufferedRead.
    platform::Seek(BufferedReader.ImageFile, from);
  }
  int32_t Position() { return platform::FilePos(BufferedReader.ImageFile); }
};

TEST_F(BufferedReaderTest, ALimitAtOrBelowThePositionReadsNothingAndGivesZeros) {
  Write("DATA.BIN", Counting(1000));
  // The limit is a position in the file, not a count of bytes: from 500, a limit of 500 leaves
  // nothing, and lower ones count as already passed.
  for (const int32_t limit : {500, 499, 0}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    testsupport::ResetAll();
    OpenAt(500);
    imagefiles::BeginBufferedRead(limit);
    // The end is known before the first NextByte, so a caller may test ReadAtEnd ahead of its
    // loop.
    EXPECT_TRUE(BufferedReader.ReadAtEnd);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextByte(), 0);
    EXPECT_EQ(Position(), 500);
    imagefiles::EndBufferedRead();
  }
}

TEST_F(BufferedReaderTest, ANegativeLimitStandsForTheFileSize) {
  Write("DATA.BIN", Counting(1000));
  OpenAt(0);
  imagefiles::BeginBufferedRead(-1);
  EXPECT_EQ(BufferedReader.ReadLimit, 1000);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(NextByte(), ByteAt(i)) << "byte " << i;
  EXPECT_TRUE(BufferedReader.ReadAtEnd);
  EXPECT_EQ(NextByte(), 0);
  imagefiles::EndBufferedRead();
}

TEST_F(BufferedReaderTest, ALongRangeIsReadInBlocksOfAtMost65535Bytes) {
  Write("DATA.BIN", Counting(70000));
  OpenAt(128);
  // From 128 to 69232 there are 69,104 bytes, read as one block of 65,535 and one of 3,569. The
  // file holds 768 bytes more, which stay unread because none were asked for along with the range.
  imagefiles::BeginBufferedRead(69232);
  EXPECT_EQ(BufferedReader.ReadBufferSize, 65535);
  EXPECT_EQ(BufferedReader.ReadFilled, 65535);
  EXPECT_EQ(Position(), 128 + 65535);
  for (uint32_t i = 0; i < 65534; ++i) ASSERT_EQ(NextByte(), ByteAt(128 + i)) << "byte " << i;
  EXPECT_EQ(Position(), 128 + 65535) << "the block in use is not yet done";
  // The call that hands out a block's last byte also fetches the next block before it returns.
  // That lets ReadAtEnd be right straight after a byte is taken, without another call to find out.
  EXPECT_EQ(NextByte(), ByteAt(128 + 65534));
  EXPECT_EQ(Position(), 69232) << "the 65,535th byte fetched the rest";
  EXPECT_EQ(BufferedReader.ReadFilled, 3569);
  for (uint32_t i = 0; i < 3569; ++i) ASSERT_EQ(NextByte(), ByteAt(128 + 65535 + i)) << "byte " << i;
  EXPECT_TRUE(BufferedReader.ReadAtEnd) << "the short last block's last byte found nothing after it";
  EXPECT_EQ(NextByte(), 0);
  imagefiles::EndBufferedRead();
}

// The bytes after the limit come with the block that reaches it, in its read,
// when the file holds them and the buffer has room; they are never handed out.
TEST_F(BufferedReaderTest, TheBlockThatReachesTheLimitReadsTheAlongBytesWhenTheyFit) {
  struct Case {
    const char* name;
    uint32_t file_size, free_bytes;
    int32_t limit;
    bool along;
  };
  // The first case is an exact fit, as 1232 + 768 = 2000 is the file's size. In the second, the
  // last block has 104 bytes, and 104 + 768 = 872 fits the buffer of 1000. A limit of 1500 would
  // need 2268 bytes of file.
  const Case cases[] = {
      {"one block with room", 2000, 70000, 1232, true},
      {"the last of several blocks", 2000, 1000, 1232, true},  // blocks 1000, 104
      {"no room after the block", 2000, 900, 1232, false},   // blocks 900, 204: 204 + 768 > 900
      {"the file ends before them", 2000, 70000, 1500, false},
      {"a negative limit", 2000, 70000, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("DATA.BIN", Counting(c.file_size));
    ResetWithHeap(c.free_bytes);
    OpenAt(128);
    imagefiles::BeginBufferedRead(c.limit, 768);
    // A negative limit means the file's size, which leaves nothing after it to bring along.
    const uint32_t limit = c.limit < 0 ? c.file_size : static_cast<uint32_t>(c.limit);
    for (uint32_t i = 128; i < limit; ++i) ASSERT_EQ(NextByte(), ByteAt(i)) << "byte " << i;
    EXPECT_TRUE(BufferedReader.ReadAtEnd);
    EXPECT_EQ(NextByte(), 0);
    const uint8_t* along = imagefiles::AlongBytes();
    ASSERT_EQ(along != nullptr, c.along);
    // The file position tells whether the extra bytes were read: it stops at the limit when they
    // were not.
    EXPECT_EQ(Position(), c.along ? limit + 768 : limit);
    if (along) {
      const std::vector<uint8_t> file = Counting(c.file_size);
      EXPECT_EQ(std::vector<uint8_t>(along, along + 768), std::vector<uint8_t>(file.begin() + limit, file.begin() + limit + 768));
    }
    imagefiles::EndBufferedRead();
  }
}

// 2000 bytes make four full blocks of 500, so no short block announces the end. ReadAtEnd must
// stay false until byte 1999 is handed out, when the attempt to go on finds the limit reached.
TEST_F(BufferedReaderTest, ARangeOfWholeBlocksHandsOutItsLastByteAndThenZeros) {
  Write("DATA.BIN", Counting(2000));
  ResetWithHeap(500);  // the buffer takes all the free memory: 500 bytes
  OpenAt(0);
  imagefiles::BeginBufferedRead(2000);
  EXPECT_EQ(BufferedReader.ReadBufferSize, 500);
  for (uint32_t i = 0; i < 1999; ++i) ASSERT_EQ(NextByte(), ByteAt(i)) << "byte " << i;
  EXPECT_FALSE(BufferedReader.ReadAtEnd);
  EXPECT_EQ(NextByte(), ByteAt(1999));
  EXPECT_TRUE(BufferedReader.ReadAtEnd);
  EXPECT_EQ(NextByte(), 0);
  imagefiles::EndBufferedRead();
  // All 500 bytes are free again, so EndBufferedRead gave the buffer back whole.
  EXPECT_EQ(platform::MemAvail(), 500u);
}

struct MemoryCase {
  uint32_t free_bytes;
  uint32_t file_bytes;
  int exit_code;
  int32_t buffer_bytes;  // when it passes
};

// The minimum of 256 applies to the free memory and not to the buffer: with 256 bytes free, a file
// of 100 bytes gets a buffer of 100.
TEST_F(BufferedReaderTest, TheBufferNeeds256BytesOfFreeMemoryAndTakesNoMoreThanTheFile) {
  const MemoryCase cases[] = {
      {255, 1000, 1, 0},
      {0, 1000, 1, 0},
      {256, 1000, 0, 256},
      {256, 100, 0, 100},
      {70000, 1000, 0, 1000},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE("free " + std::to_string(c.free_bytes) + ", file " + std::to_string(c.file_bytes));
    Write("DATA.BIN", Counting(c.file_bytes));
    ResetWithHeap(c.free_bytes);
    int32_t buffer_bytes = -1;
    // Run gives back the exit code of the program run inside it. When BeginBufferedRead ends that
    // run, the lines after it are skipped and buffer_bytes keeps its -1.
    const int exit_code = Run([&] {
      OpenAt(0);
      imagefiles::BeginBufferedRead(-1);
      buffer_bytes = BufferedReader.ReadBufferSize;
      imagefiles::EndBufferedRead();
    });
    EXPECT_EQ(exit_code, c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_EQ(buffer_bytes, c.buffer_bytes);
    } else {
      // The report states the shortfall from 256, so 255 free bytes lack 1 and no free memory
      // lacks 256.
      imagefiles_test::ExpectReport("l'allouage du tampon de lecture dans le fichier",
                                    Cp("Mémoire libre insuffisante"),
                                    "manque:" + std::to_string(256 - c.free_bytes) + " octets");
    }
  }
}

TEST_F(BufferedReaderTest, FreeMemoryInPiecesTooSmallForTheBufferIsRunTimeError203) {
  Write("DATA.BIN", Counting(1000));
  ResetWithHeap(600);
  const platform::FarPtr first = platform::GetMem(200);
  // This block is never freed, and it keeps the two free pieces from joining into one.
  platform::GetMem(100);
  platform::FreeMem(first, 200);  // 500 bytes free, in blocks of 200 and 300
  // The 500 free bytes pass the check for 256, but a buffer of 500 fits in neither piece, so the
  // allocation itself fails with the heap overflow error.
  EXPECT_EQ(Run([&] {
              OpenAt(0);
              imagefiles::BeginBufferedRead(-1);
            }),
            203);
}

// The buffer is no larger than the file, so the first fill gets its 1000 bytes. The fill for byte
// 1001 finds none, and this happens inside the 1000th call, which never returns; handed_out
// therefore stops at 999.
TEST_F(BufferedReaderTest, ALimitPastTheEndOfTheFileIsRunTimeError100WhenTheLastFillComesShort) {
  Write("DATA.BIN", Counting(1000));
  uint32_t handed_out = 0;
  EXPECT_EQ(Run([&] {
              OpenAt(0);
              imagefiles::BeginBufferedRead(1001);
              for (; handed_out < 1000; ++handed_out) NextByte();
            }),
            100);
  EXPECT_EQ(handed_out, 999u) << "the call that hands out the last byte makes the fill";
}

}  // namespace
