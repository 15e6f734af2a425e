#include "frontends/terminal/terminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "frontends/settings_file.h"

namespace frontends {
namespace {

constexpr int kMagic16 = 0432;  // numbers of 16 bits
constexpr int kMagic32 = 01036;  // numbers of 32 bits (ncurses 6.1 on)
constexpr size_t kMostEntry = 1 << 16;

// Little-endian 16-bit fields; a count past the data reads as -1.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  int Short(size_t at) const {
    if (at + 2 > data_.size()) return -1;
    const auto v = static_cast<int16_t>(static_cast<uint8_t>(data_[at]) | static_cast<uint8_t>(data_[at + 1]) << 8);
    return v;
  }
  size_t size() const { return data_.size(); }
  std::string_view data() const { return data_; }

 private:
  std::string_view data_;
};

size_t Even(size_t n) { return n + (n & 1); }

}  // namespace

std::vector<std::string> ExtendedBooleans(std::string_view entry) {
  const Reader r(entry);
  const int magic = r.Short(0);
  if (magic != kMagic16 && magic != kMagic32) return {};
  const int number_size = magic == kMagic32 ? 4 : 2;
  const int names = r.Short(2), booleans = r.Short(4), numbers = r.Short(6), strings = r.Short(8),
            table = r.Short(10);
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table < 0) return {};
  // The standard part: names, booleans, (even) numbers, string offsets, strings.
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(booleans);
  at = Even(at) + static_cast<size_t>(numbers) * number_size + static_cast<size_t>(strings) * 2 +
       static_cast<size_t>(table);
  at = Even(at);
  // The extended part: its own header, booleans, (even) numbers, string offsets,
  // the offsets of the names, then the values of the strings followed by the names.
  const int ext_booleans = r.Short(at), ext_numbers = r.Short(at + 2), ext_strings = r.Short(at + 4),
            ext_table = r.Short(at + 8);
  if (ext_booleans <= 0 || ext_numbers < 0 || ext_strings < 0 || ext_table < 0) return {};
  const size_t flags = at + 10;
  size_t text = Even(flags + static_cast<size_t>(ext_booleans)) + static_cast<size_t>(ext_numbers) * number_size +
                static_cast<size_t>(ext_strings) * 2 +
                static_cast<size_t>(ext_booleans + ext_numbers + ext_strings) * 2;
  if (text + static_cast<size_t>(ext_table) > r.size()) return {};
  // The names are the last NUL-ended strings of the table, the booleans' first.
  std::vector<std::string_view> pieces;
  const std::string_view all = r.data().substr(text, static_cast<size_t>(ext_table));
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\0', start);
    if (end == std::string_view::npos) break;
    pieces.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  const size_t name_count = static_cast<size_t>(ext_booleans + ext_numbers + ext_strings);
  if (pieces.size() < name_count) return {};
  std::vector<std::string> set;
  const size_t first_name = pieces.size() - name_count;
  for (int i = 0; i < ext_booleans; ++i) {
    if (entry[flags + static_cast<size_t>(i)] == 1) set.emplace_back(pieces[first_name + static_cast<size_t>(i)]);
  }
  return set;
}

bool TerminfoTrueColour(std::string_view entry) {
  for (const std::string& name : ExtendedBooleans(entry)) {
    if (name == "Tc" || name == "RGB") return true;
  }
  return false;
}

namespace {

// An entry is read without waiting: a FIFO or a device in its place is refused
// (the first refusal is kept in `refused`) and the search goes on, as for an
// entry that is not there.
bool ReadEntry(const std::string& path, std::string& out, std::string* refused) {
  SettingsText file = ReadSettingsFile(path, kMostEntry);
  if (!file.why.empty() && refused && refused->empty()) *refused = path + ": " + file.why;
  if (!file.found || file.text.empty()) return false;
  out = std::move(file.text);
  return true;
}

// An entry in one folder: under its first letter, or (macOS) that letter's hex code.
bool FindIn(const std::string& folder, const std::string& term, std::string& out, std::string* refused) {
  if (folder.empty()) return false;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  return ReadEntry(folder + "/" + term[0] + "/" + term, out, refused) ||
         ReadEntry(folder + "/" + hex + "/" + term, out, refused);
}

}  // namespace

std::string FindTerminfo(const char* term, std::string* refused) {
  std::string entry;
  if (!term || !*term) return entry;
  const std::string name = term;
  if (name.find('/') != std::string::npos || name == "." || name == "..") return entry;
  std::vector<std::string> folders;
  if (const char* dir = std::getenv("TERMINFO")) folders.emplace_back(dir);
  if (const char* home = std::getenv("HOME")) folders.push_back(std::string(home) + "/.terminfo");
  if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
    const std::string list = dirs;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      // An empty member stands for the system folders, which follow anyway.
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) folders.emplace_back(dir);
  for (const std::string& folder : folders) {
    if (FindIn(folder, name, entry, refused)) return entry;
  }
  return {};
}

}  // namespace frontends
