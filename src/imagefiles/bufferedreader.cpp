#include "imagefiles/bufferedreader.h"

#include <algorithm>
#include <string>

#include "errors/errorreport.h"
#include "platform/cp437.h"
#include "platform/heap.h"

namespace imagefiles {

BufferedReaderState BufferedReader = {};

namespace {

[[noreturn]] void ReportMemoryShort(uint32_t free_bytes) {
  errors::ReportErrorDetail("l'allouage du tampon de lecture dans le fichier",
                            platform::Utf8ToCp437("Mémoire libre insuffisante"),
                            "manque:" + std::to_string(kReadBufferMinFree - free_bytes) + " octets");
}

}  // namespace

void FillReadBuffer() {
  BufferedReaderState& r = BufferedReader;
  const int32_t left = r.ReadLimit - platform::FilePos(r.ImageFile);
  const int32_t n = std::min(r.ReadBufferSize, left);
  if (n <= 0) {
    r.ReadAtEnd = true;
    return;
  }
  // One read instead of two for the block that ends at the limit.
  const bool along = n == left && int64_t{n} + r.ReadAlong <= r.ReadBufferSize && r.ReadAlong > 0;
  platform::BlockRead(r.ImageFile, r.ReadBytes, static_cast<uint16_t>(n + (along ? r.ReadAlong : 0)));
  r.ReadFilled = static_cast<uint16_t>(n);
  r.ReadIndex = 0;
  r.AlongRead = along;
}

// The buffer takes the whole file when memory allows, else all the free memory,
// and never more than one 64 KB block can hold.
void BeginBufferedRead(int32_t limit, uint32_t along) {
  BufferedReaderState& r = BufferedReader;
  const uint32_t free_bytes = platform::MemAvail();
  if (free_bytes < kReadBufferMinFree) ReportMemoryShort(free_bytes);
  const int32_t file_size = platform::FileSize(r.ImageFile);
  const int64_t size = std::min<int64_t>({free_bytes, file_size, kReadBufferMaxBytes});
  r.ReadBufferSize = static_cast<int32_t>(size);
  r.ReadBuffer = platform::GetMem(static_cast<uint32_t>(size));
  r.ReadBytes = platform::LinearPtr(r.ReadBuffer);
  r.ReadLimit = limit >= 0 ? limit : file_size;
  r.ReadAtEnd = false;
  // Only bytes the file holds, so that no read asks for more than before.
  r.ReadAlong = int64_t{r.ReadLimit} + along <= file_size ? along : 0;
  r.AlongRead = false;
  FillReadBuffer();
}

void EndBufferedRead() {
  BufferedReaderState& r = BufferedReader;
  platform::FreeMem(r.ReadBuffer, static_cast<uint32_t>(r.ReadBufferSize));
  r.ReadBytes = nullptr;
}

}  // namespace imagefiles
