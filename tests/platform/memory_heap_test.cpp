/*
 * Checks memory access through far pointers and the heap that hands out blocks of that memory. The
 * memory tests put data across offset FFFFh and read both sides of the wrap, since a 16-bit offset
 * starts again at 0 without moving the segment. The heap tests take and release blocks and compare
 * the free total with the largest free block. Calls meant to fail go through RunAsProgram, which
 * hands back the runtime error as an exit code.
 */
#include <gtest/gtest.h>

#include "platform/heap.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "support/machine.h"

namespace {

using platform::FarPtr;
using testsupport::MachineTest;
using testsupport::RunAsProgram;

using MemoryTest = MachineTest;
using HeapTest = MachineTest;

TEST_F(MemoryTest, OffsetArithmeticWrapsInsideTheSegment) {
  const FarPtr p{0x2000, 0xFFFE};
  EXPECT_EQ((p + 3), (FarPtr{0x2000, 0x0001}));
  platform::Poke8(p + 3, 0x5A);
  EXPECT_EQ(platform::Peek8(FarPtr{0x2000, 1}), 0x5A);
  EXPECT_EQ(platform::Peek8(FarPtr{0x2001, 1}), 0);  // never carried into the segment
}

TEST_F(MemoryTest, TheHighestAddressIsInsideMemory) {
  platform::Poke8(FarPtr{0xFFFF, 0xFFFF}, 0x77);
  EXPECT_EQ(platform::Peek8(FarPtr{0xFFFF, 0xFFFF}), 0x77);
  // FFFFh * 16 + FFFFh is 10FFEFh, so memory has to reach 65,520 bytes past the first megabyte.
  EXPECT_LT((FarPtr{0xFFFF, 0xFFFF}).Linear(), platform::kMemoryBytes);
}

TEST_F(MemoryTest, AWordAtTheEndOfASegmentTakesItsHighByteFromOffsetZero) {
  platform::Poke16(FarPtr{0x3000, 0xFFFF}, 0xBEEF);
  EXPECT_EQ(platform::Peek8(FarPtr{0x3000, 0xFFFF}), 0xEF);
  EXPECT_EQ(platform::Peek8(FarPtr{0x3000, 0x0000}), 0xBE);
  EXPECT_EQ(platform::Peek16(FarPtr{0x3000, 0xFFFF}), 0xBEEF);
}

TEST_F(MemoryTest, BulkMovesThatCrossTheWrapStayInTheirSegment) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  platform::CopyIn(FarPtr{0x4000, 0xFFFE}, bytes, 4);
  EXPECT_EQ(platform::Peek8(FarPtr{0x4000, 0xFFFE}), 1);
  EXPECT_EQ(platform::Peek8(FarPtr{0x4000, 0xFFFF}), 2);
  EXPECT_EQ(platform::Peek8(FarPtr{0x4000, 0x0000}), 3);
  EXPECT_EQ(platform::Peek8(FarPtr{0x4000, 0x0001}), 4);
  // 5000:0000 follows 4000:FFFF in linear memory: a copy that ignored the wrap would have left the
  // 3 here.
  EXPECT_EQ(platform::Peek8(FarPtr{0x5000, 0x0000}), 0);

  platform::FillFar(FarPtr{0x6000, 0xFFFF}, 0xAB, 2);
  EXPECT_EQ(platform::Peek8(FarPtr{0x6000, 0}), 0xAB);
  EXPECT_EQ(platform::Peek8(FarPtr{0x7000, 0}), 0);
}

TEST_F(HeapTest, BlocksAreTakenInExactSizesAndCountedByMemAvail) {
  const uint32_t total = platform::MemAvail();
  EXPECT_EQ(total, platform::kDefaultHeapBytes);
  const FarPtr a = platform::GetMem(64000);
  const FarPtr b = platform::GetMem(3);
  // Exactly 64,000 + 3 bytes are gone from the total, with no rounding and no header, so b can
  // start right behind a.
  EXPECT_EQ(platform::MemAvail(), total - 64003);
  EXPECT_EQ(b.Linear(), a.Linear() + 64000);
  EXPECT_LT(a.offset, 16);  // normalised, so 64,000 bytes never wrap
  platform::FreeMem(a, 64000);
  platform::FreeMem(b, 3);
  EXPECT_EQ(platform::MemAvail(), total);
  EXPECT_EQ(platform::MaxAvail(), total);  // the free blocks joined again
}

TEST_F(HeapTest, ARequestLargerThanTheFreeMemoryIsRuntimeError203) {
  platform::ResetHeap(1000);
  EXPECT_EQ(RunAsProgram([] { platform::GetMem(1000); }), 0);
  // The first program does not release its 1000 bytes, so a fresh heap is needed to show that one
  // byte too many fails by itself.
  platform::ResetHeap(1000);
  EXPECT_EQ(RunAsProgram([] { platform::GetMem(1001); }), 203);
  EXPECT_EQ(testsupport::RowTextTrimmed(0).substr(0, 22), testsupport::Cp("Erreur d'exécution 203"));
}

TEST_F(HeapTest, FreeMemoryIsTheSumOfAllFreeBlocksNotTheLargest) {
  platform::ResetHeap(300);
  const FarPtr a = platform::GetMem(100);
  const FarPtr b = platform::GetMem(100);
  platform::GetMem(100);
  platform::FreeMem(a, 100);
  EXPECT_EQ(platform::MemAvail(), 100u);
  // The third block stays held; a and b join into 200 free bytes, so a request for 201 fails.
  platform::FreeMem(b, 100);
  EXPECT_EQ(platform::MemAvail(), 200u);
  EXPECT_EQ(platform::MaxAvail(), 200u);
  EXPECT_EQ(RunAsProgram([] { platform::GetMem(201); }), 203);
}

TEST_F(HeapTest, ReleasingWhatWasNotTakenIsRuntimeError204) {
  platform::ResetHeap(500);
  const FarPtr a = platform::GetMem(100);
  platform::FreeMem(a, 100);
  EXPECT_EQ(RunAsProgram([&] { platform::FreeMem(a, 100); }), 204);
  // B800:0000 is the text screen, an address GetMem did not hand out here.
  EXPECT_EQ(RunAsProgram([] { platform::FreeMem(FarPtr{0xB800, 0}, 10); }), 204);
}

TEST_F(HeapTest, ADefaultHeapHoldsTheViewersBuffersAndAFullReadBuffer) {
  // 128,000 + 63,481 + 65,535 is 257,016 bytes, all free at the same time.
  EXPECT_GE(platform::MemAvail(), 2u * 64000 + 63481 + 65535);
}

}  // namespace
