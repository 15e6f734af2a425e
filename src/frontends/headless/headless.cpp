#include "frontends/headless/headless.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/key_names.h"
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
