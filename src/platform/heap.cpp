/*
 * Serves allocations first fit from one address-sorted list of free blocks, which GetMem cuts from
 * the front and FreeMem merges back. Allocated blocks are not recorded, so the caller must release
 * with the size it requested. Until ResetHeap has run the list is empty and GetMem ends in error
 * 203.
 */
#include "platform/heap.h"

#include <algorithm>
#include <vector>

#include "platform/runtime.h"

namespace platform {
namespace {

struct FreeBlock {
  uint32_t start;  // linear address
  uint32_t size;
};

struct HeapState {
  uint32_t size_bytes = 0;
  std::vector<FreeBlock> free_blocks;  // sorted by address, never adjacent
};

HeapState g_heap;

// Linear 0x12345 becomes 1234:0005. Heap addresses stay below 0xA0000, so the segment fits 16
// bits.
FarPtr Normalised(uint32_t linear) {
  return FarPtr{static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0xF)};
}

}  // namespace

void ResetHeap(uint32_t size_bytes) {
  g_heap.free_blocks.clear();  // its storage is kept: a reset allocates nothing
  g_heap.size_bytes = std::min(size_bytes, kHeapMaxBytes);
  if (g_heap.size_bytes > 0) g_heap.free_blocks.push_back({kHeapStartLinear, g_heap.size_bytes});
}

FarPtr GetMem(uint32_t size_bytes) {
  for (auto it = g_heap.free_blocks.begin(); it != g_heap.free_blocks.end(); ++it) {
    // The lowest block that is large enough wins. Taking 30 bytes from 100 free at 0x10000 returns
    // 1000:0000 and leaves 70 at 0x1001E.
    if (it->size < size_bytes) continue;
    const uint32_t start = it->start;
    it->start += size_bytes;
    it->size -= size_bytes;
    if (it->size == 0) g_heap.free_blocks.erase(it);
    return Normalised(start);
  }
  RunError(203);
}

void FreeMem(FarPtr block, uint32_t size_bytes) {
  const uint32_t start = block.Linear();
  const uint32_t end = start + size_bytes;
  if (start < kHeapStartLinear || end > kHeapStartLinear + g_heap.size_bytes) RunError(204);
  if (size_bytes == 0) return;
  auto& blocks = g_heap.free_blocks;
  // Finds the first free block at or above start; with the list sorted, only it and its
  // predecessor can touch the released range.
  auto next = std::lower_bound(blocks.begin(), blocks.end(), start,
                               [](const FreeBlock& b, uint32_t at) { return b.start < at; });
  // The released range must not overlap a free block: that would be a double release.
  if (next != blocks.end() && next->start < end) RunError(204);
  if (next != blocks.begin() && std::prev(next)->start + std::prev(next)->size > start) RunError(204);

  const bool joins_prev = next != blocks.begin() && std::prev(next)->start + std::prev(next)->size == start;
  const bool joins_next = next != blocks.end() && next->start == end;
  // Filling a gap makes three ranges one: 16 free bytes at 0x10000 and 16 at 0x10030, with 32
  // released at 0x10010, become 64 at 0x10000.
  if (joins_prev && joins_next) {
    std::prev(next)->size += size_bytes + next->size;
    blocks.erase(next);
  } else if (joins_prev) {
    std::prev(next)->size += size_bytes;
  } else if (joins_next) {
    next->start = start;
    next->size += size_bytes;
  } else {
    blocks.insert(next, FreeBlock{start, size_bytes});
  }
}

uint32_t MemAvail() {
  uint32_t total = 0;
  for (const auto& b : g_heap.free_blocks) total += b.size;
  return total;
}

uint32_t MaxAvail() {
  uint32_t best = 0;
  for (const auto& b : g_heap.free_blocks) best = std::max(best, b.size);
  return best;
}

uint32_t HeapSize() { return g_heap.size_bytes; }

}  // namespace platform
