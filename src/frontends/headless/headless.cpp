#include "frontends/headless/headless.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/png_writer.h"
#include "frontends/render.h"
#include "frontends/setting_number.h"
#include "frontends/shot_file.h"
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

// The PNG and, in text mode, the rows beside it: both are written or neither
// name changes, and the run ends with kHostFailureExitCode naming the file that
// failed and why.
void TakeShot(const std::string& path) {
  std::vector<ShotFile> files{{path, DisplayPng()}};
  if (platform::CurrentVideoMode() == platform::kModeText80x25) {
    files.push_back({path.substr(0, path.size() - 4) + ".txt", TextRows()});
  }
  ShotFileError error;
  if (WriteShotFiles(files, error)) return;
  std::fprintf(stderr, "pcxview: cannot write %s: %s\n", Printable(error.path).c_str(), Printable(error.why).c_str());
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
      case ScriptToken::Kind::Shot:
        // A shot shows what the keys before it did: it waits for a refresh at which
        // the program has taken every one of them and is back in one of its waits
        // (the only places a refresh comes from).
        if (platform::KeysWaiting() != 0) {
          --h.next;
          return;
        }
        TakeShot(token.path);
        break;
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

namespace {

bool EndsWithPng(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'n' && (end[3] | 0x20) == 'g';
}

}  // namespace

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
      // A shot is a PNG, whatever the name says; the rows of a text shot go beside
      // it under the name with .txt, so that one name alone is never both.
      if (!EndsWithPng(word)) {
        error = "PCXVIEW_SCRIPT: '" + std::string(word) +
                "' needs a name ending in .png (in text mode the rows go beside it, in .txt)";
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
