#include "frontends/headless/headless.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/png_writer.h"
#include "frontends/render.h"
#include "frontends/setting_number.h"
#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/runtime.h"

namespace frontends {
namespace {

struct NamedKey {
  const char* name;
  uint8_t character;
  uint8_t scan_code;
};

// The keyboard BIOS's pairs for these keys (IBM PC/AT scan code set 1).
constexpr NamedKey kNamedKeys[] = {
    {"Esc", 0x1B, 0x01},   {"Enter", 0x0D, 0x1C}, {"Space", 0x20, 0x39}, {"Tab", 0x09, 0x0F},
    {"Backspace", 0x08, 0x0E}, {"F1", 0, 0x3B},   {"F2", 0, 0x3C},       {"F3", 0, 0x3D},
    {"F4", 0, 0x3E},       {"F5", 0, 0x3F},       {"F6", 0, 0x40},       {"F7", 0, 0x41},
    {"F8", 0, 0x42},       {"F9", 0, 0x43},       {"F10", 0, 0x44},      {"Up", 0, 0x48},
    {"Down", 0, 0x50},     {"Left", 0, 0x4B},     {"Right", 0, 0x4D},    {"Home", 0, 0x47},
    {"End", 0, 0x4F},      {"PgUp", 0, 0x49},     {"PgDn", 0, 0x51},     {"Ins", 0, 0x52},
    {"Del", 0, 0x53},
};

// Scan codes of the US layout's printable keys, indexed by ASCII 20h..7Eh.
constexpr uint8_t kScanOfAscii[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

struct HeadlessState {
  std::vector<ScriptToken> tokens;
  size_t next = 0;
  uint32_t waiting = 0;
  uint32_t idle_refreshes = 0;  // refreshes since the script ran out with no key waiting
};

HeadlessState g_headless;

// A file of a shot, written under a new name beside its own that it takes only
// once complete (or, where its name is not taken yet, under that name and removed
// when incomplete): a shot that cannot be written (a full disk, a directory in
// the way) leaves no partial file.
struct ShotFile {
  std::string path;
  std::vector<uint8_t> bytes;  // empty when they could not be made
  std::string temporary;       // written and not yet renamed
};

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A name of this process's own beside `path`, created with O_EXCL so that it is
// never another's file, its mode what the umask leaves of 0666 as for any file
// the user makes: a shot's whole run is a few milliseconds, and each call counts.
int CreateTemporary(const std::string& path, std::string& temporary) {
  static unsigned count = 0;
  for (int tries = 0; tries < 100; ++tries) {
    temporary = path + "." + std::to_string(getpid()) + "-" + std::to_string(count++);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteTemporary(ShotFile& file) {
  if (file.bytes.empty()) return false;
  std::string temporary;
  const int fd = CreateTemporary(file.path, temporary);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, file.bytes);
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  file.temporary = temporary;
  return true;
}

// A file that is there already is swapped out and then removed rather than
// renamed over: ext4 writes a file renamed over another out to the disk at once,
// which costs a shot more than making it. What cannot be removed once swapped
// out (a directory) is swapped back, and rename does as it would have.
bool TakePlace(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    if (unlink(from.c_str()) == 0) return true;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) return false;
  }
#endif
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// A file of a name not yet taken is made under that name at once, saving the rename and
// the removal: O_EXCL makes sure no other file is written over, and one that cannot be
// written whole is removed. False with `done` unset where the name is taken (or cannot
// be made), for the swap to do it.
bool WriteNew(const ShotFile& file, bool& done) {
  done = false;
  if (file.bytes.empty()) return false;
  const int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  done = true;
  bool ok = WriteAll(fd, file.bytes);
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(file.path.c_str());
  return ok;
}

std::vector<uint8_t> TextRows() {
  std::vector<uint8_t> bytes;
  for (const std::string& row : TextRowsUtf8()) {
    bytes.insert(bytes.end(), row.begin(), row.end());
    bytes.push_back('\n');
  }
  return bytes;
}

// With every bit of the pixel mask set, the display's plane is its indices as they are.
std::vector<uint8_t> DisplayPng() {
  if (platform::CurrentVideoMode() == platform::kModeGraphics320x200 && platform::Dac().pixel_mask == 0xFF) {
    return EncodePng(320, 200, GraphicsPalette(), platform::GraphicsPlane());
  }
  return EncodePng(ScanOutDisplay(true));
}

// The PNG and, in text mode, the rows beside it: both are written or neither is
// left, and the run ends with kHostFailureExitCode naming the file that failed.
void TakeShot(const std::string& path) {
  std::vector<ShotFile> files{{path, DisplayPng(), {}}};
  if (platform::CurrentVideoMode() == platform::kModeText80x25) {
    std::string txt_path = path;
    if (txt_path.size() > 4 && txt_path.compare(txt_path.size() - 4, 4, ".png") == 0) txt_path.resize(txt_path.size() - 4);
    files.push_back({txt_path + ".txt", TextRows(), {}});
  }
  const ShotFile* failed = nullptr;
  // The rows and the picture of a text shot go in together by the swap below, so
  // that either both are there or neither.
  if (files.size() == 1) {
    bool done = false;
    const bool written = WriteNew(files[0], done);
    if (written) return;
    if (done) failed = &files[0];
  }
  for (ShotFile& file : files) {
    if (failed) break;
    if (!WriteTemporary(file)) {
      failed = &file;
      break;
    }
  }
  size_t renamed = 0;
  while (!failed && renamed < files.size()) {
    if (!TakePlace(files[renamed].temporary, files[renamed].path)) {
      failed = &files[renamed];
    } else {
      ++renamed;
    }
  }
  if (!failed) return;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& left = i < renamed ? files[i].path : files[i].temporary;
    if (!left.empty()) unlink(left.c_str());
  }
  std::fprintf(stderr, "pcxview: cannot write %s\n", Printable(failed->path).c_str());
  platform::Halt(kHostFailureExitCode);
}

void Refresh() {
  HeadlessState& h = g_headless;
  if (h.waiting > 0 && --h.waiting > 0) return;
  while (h.next < h.tokens.size()) {
    const ScriptToken& token = h.tokens[h.next++];
    switch (token.kind) {
      case ScriptToken::Kind::Key:
        // A full key queue holds the script back until the program has read a key,
        // so every key of a script arrives, in order, and at the same refresh each run.
        if (!platform::PushKey(token.character, token.scan_code)) {
          --h.next;
          return;
        }
        break;
      case ScriptToken::Kind::Shot: TakeShot(token.path); break;
      case ScriptToken::Kind::Wait:
        if (token.count > 0) {
          h.waiting = token.count;
          return;
        }
        break;
    }
  }
  // One refresh of grace lets the program finish what the last keys began (the
  // pass that reads Esc still draws its frame, then the viewer shuts down).
  if (platform::KeysWaiting() != 0) {
    h.idle_refreshes = 0;
  } else if (++h.idle_refreshes >= 2) {
    platform::RequestClose();
  }
}

const platform::Host kHost{&Refresh, nullptr, nullptr};

bool Open(std::string& why_not) {
  const char* script = std::getenv("PCXVIEW_SCRIPT");
  std::vector<ScriptToken> tokens;
  if (!ParseScript(script ? script : "", tokens, why_not)) return false;
  StartHeadlessScript(std::move(tokens));
  return true;
}

const platform::Host* HostTable() { return &kHost; }
platform::ClockKind Clock() { return platform::ClockKind::Virtual; }
void Close(int) {}

}  // namespace

const FrontEnd kHeadless{"headless", &Open, &HostTable, &Clock, &Close, true};

bool KeyByName(std::string_view name, uint8_t& character, uint8_t& scan_code) {
  for (const NamedKey& k : kNamedKeys) {
    if (name == k.name) {
      character = k.character;
      scan_code = k.scan_code;
      return true;
    }
  }
  return false;
}

uint8_t ScanCodeOfCharacter(uint8_t character) {
  return character >= 0x20 && character <= 0x7E ? kScanOfAscii[character - 0x20] : 0;
}

bool ParseScript(std::string_view script, std::vector<ScriptToken>& tokens, std::string& error) {
  size_t pos = 0;
  while (pos < script.size()) {
    while (pos < script.size() && (script[pos] == ' ' || script[pos] == '\t' || script[pos] == '\n')) ++pos;
    size_t end = pos;
    while (end < script.size() && script[end] != ' ' && script[end] != '\t' && script[end] != '\n') ++end;
    if (end == pos) break;
    const std::string_view word = script.substr(pos, end - pos);
    pos = end;
    ScriptToken token;
    if (word.starts_with("type:")) {
      for (char c : platform::Utf8ToCp437(word.substr(5))) {
        const auto ch = static_cast<uint8_t>(c);
        tokens.push_back({ScriptToken::Kind::Key, ch, ScanCodeOfCharacter(ch), 0, {}});
      }
      continue;
    }
    if (word.starts_with("wait:")) {
      const std::optional<uint64_t> n = SettingNumber(word.substr(5), 100'000'000);
      if (!n) {
        error = "PCXVIEW_SCRIPT: '" + std::string(word) + "' needs a count of refreshes";
        return false;
      }
      token.kind = ScriptToken::Kind::Wait;
      token.count = static_cast<uint32_t>(*n);
    } else if (word.starts_with("shot:")) {
      if (word.size() == 5) {
        error = "PCXVIEW_SCRIPT: 'shot:' needs a file name";
        return false;
      }
      token.kind = ScriptToken::Kind::Shot;
      token.path = std::string(word.substr(5));
    } else if (!KeyByName(word, token.character, token.scan_code)) {
      error = "PCXVIEW_SCRIPT: unknown token '" + std::string(word) + "'";
      return false;
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

void StartHeadlessScript(std::vector<ScriptToken> tokens) {
  g_headless = {};
  g_headless.tokens = std::move(tokens);
}

}  // namespace frontends
