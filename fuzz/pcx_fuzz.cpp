// ReadPcxDimensions and LoadPcx over any file, as the viewer calls them: probe,
// take a buffer of the probed size (64 KB when the probe gives nothing usable),
// load. Byte 64 of the header, which the reader ignores, steers the harness, so
// small blocks, the low-memory report and a short destination are reached:
//   byte mod 4 = 1: the reader finds 256 + byte free bytes; byte = 2: 255 (the
//   report); else ample memory.  Bit 7 set: the destination is one byte short.
// A guard block after the destination must come out unchanged, every heap byte
// must be free again after a load that succeeded, and the pixels of such a load
// must be those of a plain byte-at-a-time decoder.
//
// Each input costs what the program does with it, not the set-up around it. The
// file layer serves the input from memory under the name the program opens, so no
// input costs a system call (opening and reading host files do not depend on the
// bytes, and have their own tests). The machine's reset keeps its memory: the
// harness rewrites the guard and the destination, and no run reads a byte it did
// not write.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "imagefiles/pcx.h"
#include "platform/dosfile.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "support/plain_pcx_decode.h"
#include "viewer/program.h"

namespace {

constexpr uint32_t kMaxDestination = 65536;
constexpr uint32_t kGuardBytes = 256;
constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kMemoryByteOffset = 64;

// The name the program is given, and the host path it becomes once ".pcx" is added.
constexpr const char* kDosName = "FUZZ\\IN";
constexpr const char* kServedPath = "FUZZ/IN.pcx";

struct HarnessState {
  int memory_byte = -1;  // header byte 64, -1 when the input is shorter
  platform::FarPtr guard;
  uint32_t heap_free_at_start = 0;
  uint32_t destination_size = 0;
  platform::FarPtr destination;
  const uint8_t* input = nullptr;  // libFuzzer's bytes, valid during one run
  size_t input_size = 0;
  uint8_t fill_byte = 0x3C;  // of the destination before a load
  bool loaded = false;
};

HarnessState g_harness;

// Leaves the free memory the reader will find as byte 64 asks.
void ShapeFreeMemory() {
  const int b = g_harness.memory_byte;
  uint32_t wanted = platform::MemAvail();
  if (b >= 0 && b % 4 == 1) wanted = 256 + static_cast<uint32_t>(b);
  if (b == 2) wanted = 255;
  if (wanted < platform::MemAvail()) platform::GetMem(platform::MemAvail() - wanted);
}

void ProbeAndLoad() {
  console::InitTextConsole();
  errors::InitErrorReport();
  uint16_t width = 0, height = 0;
  uint8_t bits = 0;
  imagefiles::ReadPcxDimensions(kDosName, width, height, bits);
  const uint32_t pixels = uint32_t{width} * height;
  const bool short_destination = g_harness.memory_byte >= 0 && (g_harness.memory_byte & 0x80) && pixels > 1;
  g_harness.destination_size = pixels == 0 || pixels > kMaxDestination ? kMaxDestination : pixels;
  if (short_destination) g_harness.destination_size -= 1;
  const platform::FarPtr destination = platform::GetMem(g_harness.destination_size);
  g_harness.destination = destination;
  // The memory is the last run's: a pixel the loader leaves unwritten could hold
  // just the value expected. Filled with a byte that changes every run, it shows.
  // Only the probed pixels are compared after a load, so only they are filled.
  platform::FillFar(destination, g_harness.fill_byte++, std::min(pixels, g_harness.destination_size));
  g_harness.guard = platform::GetMem(kGuardBytes);
  platform::FillFar(g_harness.guard, kGuardByte, kGuardBytes);
  ShapeFreeMemory();
  g_harness.heap_free_at_start = platform::MemAvail();
  imagefiles::LoadPcx(destination, g_harness.destination_size, kDosName);
  g_harness.loaded = true;
}

void CheckAfterRun() {
  static const std::array<uint8_t, kGuardBytes> kIntact = [] {
    std::array<uint8_t, kGuardBytes> bytes;
    bytes.fill(kGuardByte);
    return bytes;
  }();
  if (std::memcmp(platform::LinearPtr(g_harness.guard), kIntact.data(), kGuardBytes) != 0) {
    std::fprintf(stderr, "write past the destination of %u bytes\n", g_harness.destination_size);
    std::abort();
  }
  if (g_harness.loaded && platform::MemAvail() != g_harness.heap_free_at_start) {
    std::fprintf(stderr, "the read buffer was not given back\n");
    std::abort();
  }
  if (g_harness.loaded) {
    // The plain decoder goes as far as the data reaches; past that every pixel is 0.
    static std::array<uint8_t, kMaxDestination> expected;
    static std::array<uint8_t, kMaxDestination> zeros;
    static std::array<uint8_t, kMaxDestination + 64> line;
    const uint8_t* in = g_harness.input;
    const uint32_t width = (in[8] | in[9] << 8) + 1u, height = (in[10] | in[11] << 8) + 1u;
    const size_t pixels = size_t{width} * height;
    const size_t decoded = testsupport::PlainPcxDecodeUntilDataEnds(in, g_harness.input_size, width, height,
                                                                    expected.data(), line.data());
    const uint8_t* loaded = platform::LinearPtr(g_harness.destination);
    if (std::memcmp(loaded, expected.data(), decoded) != 0 ||
        std::memcmp(loaded + decoded, zeros.data(), pixels - decoded) != 0) {
      std::fprintf(stderr, "the pixels differ from the plain decoder's\n");
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ServeFromMemory(kServedPath, data, size);
  g_harness.input = data;
  g_harness.input_size = size;
  g_harness.memory_byte = size > kMemoryByteOffset ? data[kMemoryByteOffset] : -1;
  g_harness.guard = {};
  g_harness.loaded = false;
  platform::MachineConfig machine;
  machine.keep_memory = true;
  platform::ResetMachine(machine);
  viewer::ResetProgramState();
  platform::RunProgram(ProbeAndLoad);
  // Every run opens the file at least to probe it; a name that missed the served
  // bytes would test only the missing-file report.
  if (platform::LastOpenedFileName() != "IN.pcx") {
    std::fprintf(stderr, "the program did not open the served input\n");
    std::abort();
  }
  if (g_harness.guard.segment != 0) CheckAfterRun();
  return 0;
}
