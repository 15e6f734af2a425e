#pragma once
// The buffered byte reader: hands out the bytes of ImageFile one at a time from a
// heap buffer filled in blocks of up to 65,535 bytes, and 0 once the byte limit
// (the start of a PCX file's palette) is reached. It also holds ImageFile, the one
// file of the image-file modules.
#include <cstdint>

#include "platform/dosfile.h"
#include "platform/memory.h"

namespace imagefiles {

inline constexpr int32_t kReadBufferMaxBytes = 65535;
inline constexpr uint32_t kReadBufferMinFree = 256;

struct BufferedReaderState {
  platform::DosFile ImageFile;
  platform::FarPtr ReadBuffer;
  uint8_t* ReadBytes = nullptr;  // ReadBuffer seen from the host (the heap is contiguous)
  int32_t ReadBufferSize = 0;
  int32_t ReadLimit = 0;  // no fill reads at or past this file position
  uint16_t ReadIndex = 0;
  uint16_t ReadFilled = 0;
  bool ReadAtEnd = false;
  // Bytes just past ReadLimit that the fill reaching it reads along, and whether it
  // did: the PCX palette comes with the last block instead of in a read of its own.
  uint32_t ReadAlong = 0;
  bool AlongRead = false;
};
extern BufferedReaderState BufferedReader;

// ImageFile must be open. A negative limit stands for the file size. Takes the
// buffer (reporting free memory under 256 bytes) and makes the first fill.
// The fill that reaches the limit also reads the along bytes after it, when the
// file has them and the buffer has room; none is handed out (see AlongBytes).
void BeginBufferedRead(int32_t limit, uint32_t along = 0);
void EndBufferedRead();
// Reads the next block, or sets ReadAtEnd when no byte is left before ReadLimit.
void FillReadBuffer();

// The next byte; 0 past the limit. The call that hands out the last byte of a
// block fetches the next one.
inline uint8_t NextByte() {
  BufferedReaderState& r = BufferedReader;
  if (r.ReadAtEnd) return 0;
  const uint8_t b = r.ReadBytes[r.ReadIndex++];
  if (r.ReadIndex >= r.ReadFilled) FillReadBuffer();
  return b;
}

// For a caller that takes bytes in bulk: the bytes of the block in use that come
// before its last one, which NextByte would hand out without a fill. Taking them
// with SkipBytes is the same as as many NextByte calls.
inline uint32_t BytesBeforeRefill() {
  const BufferedReaderState& r = BufferedReader;
  return r.ReadAtEnd ? 0 : uint32_t{r.ReadFilled} - r.ReadIndex - 1;
}
// The along bytes, once the fill that reached the limit has read them; else nullptr.
inline const uint8_t* AlongBytes() {
  const BufferedReaderState& r = BufferedReader;
  return r.AlongRead ? r.ReadBytes + r.ReadFilled : nullptr;
}
inline const uint8_t* PeekBytes() { return BufferedReader.ReadBytes + BufferedReader.ReadIndex; }
inline void SkipBytes(uint32_t count) {
  BufferedReader.ReadIndex = static_cast<uint16_t>(BufferedReader.ReadIndex + count);
}

}  // namespace imagefiles
