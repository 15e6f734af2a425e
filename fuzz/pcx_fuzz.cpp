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
// Each input costs what the program does with it, not the set-up around it: the
// input file stays open in a memory-backed folder when there is one and is only
// rewritten, and the machine's reset keeps its memory (the harness rewrites the
// guard and the destination, and no run reads a byte it did not write). The
// program is given the file's full name rather than a changed current directory,
// which would move the corpus and artifact paths libFuzzer was given relative to
// where it started.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "imagefiles/pcx.h"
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

struct HarnessState {
  std::filesystem::path dir;
  std::string dos_name;  // the input file's full name, as the program spells it
  int input_fd = -1;
  size_t input_file_size = 0;
  int memory_byte = -1;  // header byte 64, -1 when the input is shorter
  platform::FarPtr guard;
  uint32_t heap_free_at_start = 0;
  uint32_t destination_size = 0;
  platform::FarPtr destination;
  std::vector<uint8_t> input;
  uint8_t fill_byte = 0x3C;  // of the destination before a load
  bool loaded = false;
};

HarnessState g_harness;

void RemoveDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(g_harness.dir, ignored);
}

// /dev/shm when it can be used: rewriting a file there costs no disk.
std::filesystem::path TemporaryRoot() {
  std::error_code ignored;
  const std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ignored) && access(shm.c_str(), W_OK | X_OK) == 0) return shm;
  return std::filesystem::temp_directory_path();
}

// The name the program opens: the folder with backslashes, then "IN", to which
// the default extension is added as for any name given without one.
std::string DosName(const std::filesystem::path& dir) {
  std::string name = dir.string();
  for (const char c : name) {
    if (c < 0x21 || c > 0x7E || c == '.') {
      std::fprintf(stderr, "the temporary folder %s needs a plain ASCII name without dots\n", name.c_str());
      std::abort();
    }
  }
  std::replace(name.begin(), name.end(), '/', '\\');
  name += "\\IN";
  if (name.size() > 200) {
    std::fprintf(stderr, "the temporary folder's name is too long: %s\n", dir.c_str());
    std::abort();
  }
  return name;
}

void CreateInputFile() {
  std::string pattern = (TemporaryRoot() / "pcxview-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  g_harness.dir = pattern;
  std::atexit(RemoveDirectory);
  g_harness.dos_name = DosName(g_harness.dir);
  g_harness.input_fd = open((g_harness.dir / "IN.pcx").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (g_harness.input_fd < 0) std::abort();
}

// Cut only when the file would be longer than the input: a write reaching its end
// sets the size too.
void WriteInput(const uint8_t* data, size_t size) {
  const int fd = g_harness.input_fd;
  if (size < g_harness.input_file_size && ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  g_harness.input_file_size = size;
}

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
  imagefiles::ReadPcxDimensions(g_harness.dos_name, width, height, bits);
  const uint32_t pixels = uint32_t{width} * height;
  const bool short_destination = g_harness.memory_byte >= 0 && (g_harness.memory_byte & 0x80) && pixels > 1;
  g_harness.destination_size = pixels == 0 || pixels > kMaxDestination ? kMaxDestination : pixels;
  if (short_destination) g_harness.destination_size -= 1;
  const platform::FarPtr destination = platform::GetMem(g_harness.destination_size);
  g_harness.destination = destination;
  // The memory is the last run's: a pixel the loader leaves unwritten could hold
  // just the value expected. Filled with a byte that changes every run, it shows.
  platform::FillFar(destination, g_harness.fill_byte++, g_harness.destination_size);
  g_harness.guard = platform::GetMem(kGuardBytes);
  platform::FillFar(g_harness.guard, kGuardByte, kGuardBytes);
  ShapeFreeMemory();
  g_harness.heap_free_at_start = platform::MemAvail();
  imagefiles::LoadPcx(destination, g_harness.destination_size, g_harness.dos_name);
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
    const std::vector<uint8_t>& in = g_harness.input;
    const uint32_t width = (in[8] | in[9] << 8) + 1u, height = (in[10] | in[11] << 8) + 1u;
    const size_t pixels = size_t{width} * height;
    const size_t decoded = testsupport::PlainPcxDecodeUntilDataEnds(in.data(), in.size(), width, height,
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
  if (g_harness.dir.empty()) CreateInputFile();
  WriteInput(data, size);
  g_harness.input.assign(data, data + size);
  g_harness.memory_byte = size > kMemoryByteOffset ? data[kMemoryByteOffset] : -1;
  g_harness.guard = {};
  g_harness.loaded = false;
  platform::MachineConfig machine;
  machine.keep_memory = true;
  platform::ResetMachine(machine);
  viewer::ResetProgramState();
  platform::RunProgram(ProbeAndLoad);
  if (g_harness.guard.segment != 0) CheckAfterRun();
  return 0;
}
