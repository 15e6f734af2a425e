// The terminal's answers among its keys: a stream of keys split into reads at
// places and times the input chooses, with one answer the input also gives put
// in between at a place where no key is half received, through the key decoder,
// and every answer it hands over through the answer parser. The keys must be the
// same as without the answer, and the answer handed over once, in its 7-bit form,
// however its pieces come (in 8-bit form too) while they come within the answer
// gap of each other (within the Esc time-out inside a 7-bit introducer). Pieces
// up to 200 ms apart are tried, so that a shorter wait inside any answer is found.
// Later pieces may drop the answer; whatever comes, what waits for more bytes
// stays short, and once every time-out has passed a key typed is that key.
//
// Input: [answer length][where][how the answer comes][answer][keys...], the keys
// as pieces each led by one byte: the read's length (1-16) and the milliseconds
// before it (0-180). How: the answer's pieces' length less 1 (bits 0-2), their
// gap (bits 3-6, an index into kPieceGapsMs), 8-bit form (bit 7).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/terminal_answers.h"
#include "frontends/terminal/terminal_keys.h"

namespace {

using frontends::BiosKey;
using frontends::KeyDecoder;

constexpr size_t kMostPending = frontends::kLongestAnswer + 8;
// The gaps between an answer's pieces: each side of both time-outs, and past them.
constexpr uint64_t kPieceGapsMs[16] = {0, 5, 15, 30, 45, 49, 50, 60, 90, 100, 120, 140, 149, 150, 180, 200};
static_assert(frontends::kEscTimeoutMs == 50 && frontends::kAnswerGapMs == 150, "kPieceGapsMs straddles both");

struct Read {
  uint64_t after_ms;
  std::string bytes;
};

bool IsParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }

// Whether s starts with one whole UTF-8 character, by its definition (RFC 3629).
size_t Utf8Character(std::string_view s) {
  const auto lead = static_cast<uint8_t>(s[0]);
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || s.size() < need) return 0;
  char32_t cp = lead & (0xFF >> (need + 1));
  for (size_t i = 1; i < need; ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return need;
}

// An answer of a shape the terminal sends, in 7-bit form: a CSI answer (a private
// marker, or a short window report) or a control string with a body of text up to
// ESC \ or BEL. Its 7-bit form with ESC \ as the end is what the decoder hands over.
bool WellFormed(std::string_view a, std::string& handed) {
  if (a.size() < 3 || a[0] != '\x1b') return false;
  const char kind = a[1];
  if (kind == '[') {
    const bool marked = a[2] >= '<' && a[2] <= '?';
    size_t i = 2;
    while (i < a.size() && IsParameter(static_cast<uint8_t>(a[i]))) ++i;
    while (i < a.size() && IsIntermediate(static_cast<uint8_t>(a[i]))) ++i;
    if (i + 1 != a.size() || a[i] < 0x40 || a[i] > 0x7E) return false;
    const bool report = a[i] == 't' && a.size() <= 16 && a.substr(2, i - 2).find_first_not_of("0123456789;") ==
                                                             std::string_view::npos;
    if (!(marked || report) || a.size() > frontends::kLongestAnswer) return false;
    handed = a;
    return true;
  }
  if (kind != 'P' && kind != '_' && kind != ']' && kind != 'X' && kind != '^') return false;
  size_t end = a.size();
  if (a.back() == '\x07') {
    end -= 1;
  } else if (a.size() >= 4 && a.substr(a.size() - 2) == "\x1b\\") {
    end -= 2;
  } else {
    return false;
  }
  if (end - 2 > frontends::kLongestAnswer) return false;
  for (size_t i = 2; i < end;) {
    const auto c = static_cast<uint8_t>(a[i]);
    if (c == 0x1B || c == 0x07) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t length = Utf8Character(a.substr(i, end - i));
    if (length == 0) return false;
    i += length;
  }
  handed = std::string(a.substr(0, end)) + "\x1b\\";
  return true;
}

// The same answer with C1 controls: ESC x is x + 40h, ESC \ is 9Ch.
std::string EightBit(const std::string& a) {
  std::string out(1, static_cast<char>(a[1] + 0x40));
  std::string_view rest = std::string_view(a).substr(2);
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "\x1b\\") {
    out.append(rest.substr(0, rest.size() - 2));
    out += '\x9c';
  } else {
    out.append(rest);
  }
  return out;
}

struct Run {
  std::vector<BiosKey> keys;
  std::vector<std::string> answers;
  size_t answers_before = 0;  // handed over before the answer put in
};

bool Idle(const KeyDecoder& decoder) {
  return decoder.pending.empty() && decoder.skipping == frontends::Skipping::None;
}

void Feed(KeyDecoder& decoder, const Read& read, uint64_t now_ms, Run& run) {
  frontends::DecodeTimeOut(decoder, now_ms, run.keys);
  frontends::DecodeKeys(decoder, read.bytes, now_ms, run.keys, &run.answers);
  if (decoder.pending.size() > kMostPending) __builtin_trap();
}

// The reads; with `answer`, its pieces are put in at the first place from `at`
// where the decoder waits for nothing, and the reads after them come that much later.
Run Decode(const std::vector<Read>& reads, size_t at, const std::vector<Read>* answer) {
  KeyDecoder decoder;
  Run run;
  uint64_t now_ms = 0;
  bool put = answer == nullptr;
  auto put_in = [&] {
    run.answers_before = run.answers.size();
    for (const Read& piece : *answer) {
      now_ms += piece.after_ms;
      Feed(decoder, piece, now_ms, run);
    }
    put = true;
  };
  for (size_t i = 0; i < reads.size(); ++i) {
    if (!put && i >= at && Idle(decoder)) put_in();
    now_ms += reads[i].after_ms;
    Feed(decoder, reads[i], now_ms, run);
  }
  if (!put && Idle(decoder)) put_in();
  // Every time-out passes: nothing is left waiting.
  now_ms += frontends::kAnswerGapMs;
  frontends::DecodeTimeOut(decoder, now_ms, run.keys);
  if (!decoder.pending.empty()) __builtin_trap();
  if (!put) {
    now_ms += frontends::kAnswerGapMs;
    put_in();
    now_ms += frontends::kAnswerGapMs;
    frontends::DecodeTimeOut(decoder, now_ms, run.keys);
    if (!decoder.pending.empty()) __builtin_trap();
  }
  // A key typed then is that key.
  const size_t before = run.keys.size();
  now_ms += frontends::kAnswerGapMs;
  Feed(decoder, Read{0, "a"}, now_ms, run);
  if (run.keys.size() != before + 1 || run.keys.back() != BiosKey{'a', 0x1E}) __builtin_trap();
  return run;
}

// Every answer is in 7-bit form, and the parser takes it.
void Parse(const Run& run) {
  frontends::TerminalAnswers said;
  for (const std::string& answer : run.answers) {
    if (answer.size() < 3 || answer[0] != '\x1b') __builtin_trap();
    if (answer[1] != '[' && answer.substr(answer.size() - 2) != "\x1b\\") __builtin_trap();
    frontends::TakeAnswer(answer, said);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t answer_length = std::min<size_t>(data[0], size - 3);
  const size_t at = data[1];
  const uint8_t how = data[2];
  const std::string_view answer = input.substr(3, answer_length);
  std::vector<Read> reads;
  for (size_t pos = 3 + answer_length; pos < size;) {
    const uint8_t control = data[pos++];
    const size_t length = std::min<size_t>(1 + (control & 0x0F), size - pos);
    reads.push_back({static_cast<uint64_t>(control >> 4) * 12, std::string(input.substr(pos, length))});
    pos += length;
  }
  const Run alone = Decode(reads, at, nullptr);
  Parse(alone);
  std::string handed;
  if (!WellFormed(answer, handed)) {
    // Whatever it is, it goes through the decoder without harm.
    const std::vector<Read> as_is = {{0, std::string(answer)}};
    Parse(Decode(reads, at, &as_is));
    return 0;
  }
  // The answer in pieces of 1-8 bytes, 0-200 ms apart.
  const bool eight_bit = (how & 0x80) != 0;
  const std::string sent = eight_bit ? EightBit(std::string(answer)) : std::string(answer);
  const size_t piece = 1 + (how & 0x07);
  const uint64_t gap_ms = kPieceGapsMs[(how >> 3) & 0x0F];
  std::vector<Read> pieces;
  for (size_t pos = 0; pos < sent.size(); pos += piece) pieces.push_back({pos == 0 ? 0 : gap_ms, sent.substr(pos, piece)});
  const Run with = Decode(reads, at, &pieces);
  Parse(with);
  // A cut after ESC or after ESC and its letter may be Esc or Alt and a key, and
  // so may one after ESC P ESC, the start of an empty string (Alt+Shift+P, Esc).
  const size_t ambiguous = eight_bit ? 0 : sent.size() > 2 && sent[2] == '\x1b' ? 3 : 2;
  const bool cut_in_introducer = piece <= ambiguous && sent.size() > piece;
  if (gap_ms >= (cut_in_introducer ? frontends::kEscTimeoutMs : frontends::kAnswerGapMs)) return 0;
  if (with.keys != alone.keys) __builtin_trap();
  std::vector<std::string> expected = alone.answers;
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(with.answers_before), handed);
  if (with.answers != expected) __builtin_trap();
  return 0;
}
