/*
 * Keeps the program's command line, clock and random seed in one shared state, and ends the
 * program through a single exit path. Arguments are stored twice under the same index, in code
 * page 437 for the program and in UTF-8 for the host. Reading one through ParamStr marks it, and
 * HostFileName looks only at marked arguments to turn a file name back into the user's spelling.
 * RunError draws its report straight into text memory, then goes through Halt, whose exit code
 * RunProgram returns when exceptions are available. Randomize draws its seed from GetTime.
 */
#include "platform/runtime.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/host_os.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace platform {
namespace {

struct RuntimeState {
  std::vector<std::string> arguments;  // CP437; [0] is the program
  std::vector<std::string> host_arguments;  // as the host gave them (UTF-8)
  // One flag for each entry of `arguments`; HostFileName ignores an argument whose flag is still
  // false.
  std::vector<bool> handed_out;             // taken by the program through ParamStr
  // True once `time_base` holds a usable start, whether given by SetTimeOfDayBase or taken from
  // the host by GetTime.
  bool fixed_time = false;
  TimeOfDay time_base;
  uint32_t rand_seed = 0;
};

RuntimeState g_runtime;

// Our own words for the runtime errors that a checked operation can end with.
std::string_view RunErrorText(uint8_t code) {
  switch (code) {
    case 2: return "fichier introuvable";
    case 3: return "chemin introuvable";
    case 4: return "trop de fichiers ouverts";
    case 5: return "accès au fichier refusé";
    case 6: return "descripteur de fichier incorrect";
    case 100: return "lecture au-delà de la fin du fichier";
    case 101: return "écriture sur le disque impossible";
    case 103: return "fichier non ouvert";
    case 104: return "fichier non ouvert en lecture";
    case 152: return "unité de disque non prête";
    case 154: return "erreur de données (CRC) sur le disque";
    case 156: return "positionnement sur le disque impossible";
    case 162: return "défaillance matérielle";
    case 203: return "mémoire du tas épuisée";
    case 204: return "opération de pointeur incorrecte";
    default: return "erreur d'entrée-sortie";
  }
}

// Straight from the UTF-8 text to the cells, as Utf8ToCp437 would convert it: a
// report that ends the program costs no allocation for its text.
void WriteRow(uint8_t row, std::string_view utf8, uint8_t attribute) {
  size_t i = 0;
  ForEachCodePoint(utf8, [&](char32_t code_point) {
    // Past column 80 the rest is dropped; without this the text would run on into the next row's
    // cells.
    if (i >= 80) return;
    const int b = UnicodeToCp437(code_point);
    const FarPtr cell{kTextSegment, static_cast<uint16_t>(row * 160 + i * 2)};
    // A negative result means the code page lacks the character.
    Poke8(cell, static_cast<uint8_t>(b < 0 ? '?' : b));
    Poke8(cell + 1, attribute);
    ++i;
  });
}

}  // namespace

#ifdef __cpp_exceptions
// Only the low byte survives, as in a DOS exit code: 256 becomes 0 and -1 becomes 255.
void Halt(int exit_code) { throw HaltException{exit_code & 0xFF}; }
#else
namespace {
HaltHandler g_halt_handler = nullptr;
}  // namespace

void SetHaltHandler(HaltHandler handler) { g_halt_handler = handler; }

void Halt(int exit_code) {
  if (g_halt_handler) g_halt_handler(exit_code & 0xFF);
  // Reached when no handler is set or the handler returns; Halt is declared noreturn, so it must
  // not fall through.
  std::abort();
}
#endif

void RunError(uint8_t code) {
  Registers regs;
  // AH=00h, AL=03h: set text mode 3, before the rows are written, so that the report shows even if
  // the program was in graphics.
  regs.ax = 0x0003;
  Intr(0x10, regs);
  char number[4];
  const char* number_end = std::to_chars(number, number + sizeof number, unsigned{code}).ptr;
  const std::string_view head = "Erreur d'exécution ", text = RunErrorText(code);
  std::string line;  // one allocation for the whole line
  line.reserve(head.size() + sizeof number + 3 + text.size() + 1);
  line.append(head).append(number, static_cast<size_t>(number_end - number)).append(" : ").append(text).append(".");
  WriteRow(0, line, 0x0C);
  WriteRow(1, "Le programme s'arrête.", 0x07);
  // The cursor below the report, in the BIOS's bytes and on the screen alike.
  constexpr uint8_t kCursorRow = 3;
  constexpr uint16_t kCursorCell = kCursorRow * 80;
  Poke8(FarPtr{kBdaSegment, kBdaCursorColumn}, 0);
  Poke8(FarPtr{kBdaSegment, kBdaCursorRow}, kCursorRow);
  // The low byte selects the CRTC register and the high byte is its data. Cell 240 is 00F0h, so
  // this sends 000Eh (register 0Eh gets 00h) and the next line F00Fh (register 0Fh gets F0h).
  Out16(kPortCrtcIndex, static_cast<uint16_t>((kCursorCell & 0xFF00) | kCrtcCursorLocationHigh));
  Out16(kPortCrtcIndex, static_cast<uint16_t>((kCursorCell << 8) | kCrtcCursorLocationLow));
  Halt(code);
}

int RunProgram(void (*body)()) {
#ifdef __cpp_exceptions
  try {
    body();
    return 0;
  } catch (const HaltException& halt) {
    return halt.exit_code;
  }
#else
  body();
  return 0;
#endif
}

void SetArguments(int argc, const char* const* argv) {
  g_runtime.arguments.clear();
  g_runtime.host_arguments.clear();
  for (int i = 0; i < argc; ++i) {
    g_runtime.host_arguments.emplace_back(argv[i] ? argv[i] : "");
    g_runtime.arguments.push_back(Utf8ToCp437(g_runtime.host_arguments.back()));
  }
  // Sized last, to match the new list; a new command line starts with nothing handed out.
  g_runtime.handed_out.assign(g_runtime.arguments.size(), false);
}

int ParamCount() { return g_runtime.arguments.empty() ? 0 : static_cast<int>(g_runtime.arguments.size()) - 1; }

std::string ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(g_runtime.arguments.size())) return {};
  g_runtime.handed_out[static_cast<size_t>(index)] = true;
  std::string arg = g_runtime.arguments[static_cast<size_t>(index)];
  // A Pascal string holds at most 255 characters.
  if (arg.size() > 255) arg.resize(255);
  return arg;
}

// Each CP437 character of an argument stands for one decoded UTF-8 character of the
// host's spelling, so a prefix of the one is a prefix of the other.
std::string HostFileName(const std::string& cp437_name) {
  for (size_t i = 0; i < g_runtime.arguments.size(); ++i) {
    if (!g_runtime.handed_out[i]) continue;
    const std::string view = ParamStr(static_cast<int>(i));
    const bool same = cp437_name == view;
    // The dot is required so that a name which merely begins like an argument is not taken for it:
    // with argument "PIC", "PIC.GIF" matches and "PICTURE" does not.
    const bool extended = cp437_name.size() > view.size() && cp437_name.starts_with(view) && cp437_name[view.size()] == '.';
    if (view.empty() || !(same || extended)) continue;
    const std::string& host = g_runtime.host_arguments[i];
    size_t end = 0;
    // Steps over as many UTF-8 characters as the view has CP437 bytes, leaving `end` as a byte
    // offset into the host's spelling. It can stop before the end of `host`, because ParamStr cuts
    // long arguments.
    for (size_t n = 0; n < view.size(); ++n) DecodeUtf8(host, end);
    return host.substr(0, end) + Cp437ToUtf8(std::string_view(cp437_name).substr(view.size()));
  }
  return Cp437ToUtf8(cp437_name);
}

void SetTimeOfDayBase(const TimeOfDay* fixed) {
  // Null also forgets a start that GetTime took from the host, so the next call under the virtual
  // clock reads it afresh.
  g_runtime.fixed_time = fixed != nullptr;
  if (fixed) g_runtime.time_base = *fixed;
}

TimeOfDay GetTime() {
  uint64_t centis = 0;
  if (g_runtime.fixed_time || CurrentClockKind() == ClockKind::Virtual) {
    if (!g_runtime.fixed_time) {
      // A virtual clock without a fixed time starts at the host's time of day.
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      os::LocalTime(now, local);
      g_runtime.time_base = {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                             static_cast<uint8_t>(local.tm_sec), 0};
      // Latched so that later calls add elapsed time to the same start instead of reading the host
      // again.
      g_runtime.fixed_time = true;
    }
    const TimeOfDay& b = g_runtime.time_base;
    centis = ((b.hour * 60ull + b.minute) * 60 + b.second) * 100 + b.hundredths + ElapsedNs() / 10'000'000;
  } else {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    os::LocalTime(secs, local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    centis = ((local.tm_hour * 60ull + local.tm_min) * 60 + local.tm_sec) * 100 + static_cast<uint64_t>(ms) / 10;
  }
  // Wraps at midnight: 23:59:59.50 plus one second is 8640050 hundredths, which leaves 50, or
  // 00:00:00.50.
  centis %= 24ull * 3600 * 100;
  return {static_cast<uint8_t>(centis / 360000), static_cast<uint8_t>(centis / 6000 % 60),
          static_cast<uint8_t>(centis / 100 % 60), static_cast<uint8_t>(centis % 100)};
}

void Randomize() {
  // As DOS function 2Ch hands it over: CX = hour:minute, DX = second:hundredths.
  const TimeOfDay t = GetTime();
  const uint32_t cx = (uint32_t{t.hour} << 8) | t.minute;
  const uint32_t dx = (uint32_t{t.second} << 8) | t.hundredths;
  // 12:34:56.78 gives CX 0C22h and DX 384Eh, hence the seed 0C22384Eh.
  g_runtime.rand_seed = (cx << 16) | dx;
}

uint16_t Random(uint16_t n) {
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
  g_runtime.rand_seed = g_runtime.rand_seed * 134775813u + 1u;
  // Scales the seed as a fraction of 2^32, in 64 bits so the product cannot overflow: a stepped
  // seed of 80000000h with n = 6 gives 3. The result stays below n, and n = 0 gives 0 though the
  // seed still advances.
  return static_cast<uint16_t>((uint64_t{g_runtime.rand_seed} * n) >> 32);
}

uint32_t RandSeed() { return g_runtime.rand_seed; }
void SetRandSeed(uint32_t seed) { g_runtime.rand_seed = seed; }

}  // namespace platform
