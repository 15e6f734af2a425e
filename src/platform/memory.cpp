#include "platform/memory.h"

#include <cstring>

namespace platform {
uint16_t Peek16(FarPtr p) { return static_cast<uint16_t>(Peek8(p) | (Peek8(p + 1) << 8)); }

void Poke16(FarPtr p, uint16_t value) {
  Poke8(p, static_cast<uint8_t>(value));
  Poke8(p + 1, static_cast<uint8_t>(value >> 8));
}

uint32_t Peek32(FarPtr p) { return Peek16(p) | (uint32_t{Peek16(p + 2)} << 16); }

void CopyIn(FarPtr dst, const void* src, uint32_t count) {
  const auto* from = static_cast<const uint8_t*>(src);
  if (Contiguous(dst, count)) {
    std::memcpy(LinearPtr(dst), from, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) Poke8(dst + i, from[i]);
}

void CopyOut(void* dst, FarPtr src, uint32_t count) {
  auto* to = static_cast<uint8_t*>(dst);
  if (Contiguous(src, count)) {
    std::memcpy(to, LinearPtr(src), count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) to[i] = Peek8(src + i);
}

void CopyFar(FarPtr dst, FarPtr src, uint32_t count) {
  if (Contiguous(dst, count) && Contiguous(src, count)) {
    std::memmove(LinearPtr(dst), LinearPtr(src), count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) Poke8(dst + i, Peek8(src + i));
}

void FillFar(FarPtr dst, uint8_t value, uint32_t count) {
  if (Contiguous(dst, count)) {
    std::memset(LinearPtr(dst), value, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) Poke8(dst + i, value);
}

namespace {
bool g_memory_used = false;  // false while the memory is still the zeroed image of a new process
}  // namespace

void ClearMemory() {
  // A new process's memory is already zero: clearing it would only fault in every page.
  if (g_memory_used) std::memset(detail::memory, 0, sizeof detail::memory);
  g_memory_used = true;
}

}  // namespace platform
