#include "frontends/terminal/terminal_answers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace frontends {
namespace {

// An answer's numbers stop growing here: far above any real size in pixels, and
// far enough below INT_MAX for the sums made with a cell's size.
constexpr int kMostAnswerNumber = 1 << 20;

// The list starts with one 0, so callers may read [0] even for empty text. An empty field counts
// as 0: "6;;9" gives 6, 0, 9.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // Clamping at every digit keeps the next multiplication by ten within int, however long the
      // number.
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), kMostAnswerNumber);
    }
  }
  return numbers;
}

void TakeCsiAnswer(std::string_view params, char final, TerminalAnswers& answers) {
  if (final == 'c' && !params.empty() && params[0] == '?') {
    answers.answered = true;
    for (const int n : Numbers(params.substr(1))) answers.sixel = answers.sixel || n == 4;
  } else if (final == 'c' && !params.empty() && params[0] == '>') {
    const int kind = Numbers(params.substr(1))[0];
    answers.tmux = answers.tmux || kind == 'T';
    answers.screen = answers.screen || kind == 'S';
  } else if (final == 'S' && !params.empty() && params[0] == '?') {
    const std::vector<int> n = Numbers(params.substr(1));
    // A nonzero second number reports failure, which leaves the size unchanged.
    if (n.size() == 4 && n[0] == 2 && n[1] == 0) {
      answers.sixel_width = n[2];
      answers.sixel_height = n[3];
    }
  } else if (final == 't') {
    const std::vector<int> n = Numbers(params);
    // Height comes before width: "6;20;10" means cells 20 high and 10 wide.
    if (n.size() == 3 && n[0] == 6) {
      answers.cell_height = n[1];
      answers.cell_width = n[2];
    } else if (n.size() == 3 && n[0] == 4) {
      answers.text_height = n[1];
      answers.text_width = n[2];
    }
  }
}

// The pieces of text between separators.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// The kitty graphics answer: G, its keys (key=value, comma-separated), ';' and
// the message, "OK" for success. Only the answer for our query's image counts.
bool KittyAnswered(std::string_view body) {
  const size_t message = body.find(';');
  if (message == std::string_view::npos || body.substr(message + 1) != "OK") return false;
  const std::string id = "i=" + std::to_string(kKittyQueryId);
  for (const std::string_view key : Split(body.substr(1, message - 1), ',')) {
    if (key == id) return true;
  }
  return false;
}

// DECRQSS for SGR: "1$r" (the caller checked it), the attributes in force, "m".
// The background set just before must come back whole, with its own parameters.
bool KeepsTrueColour(std::string_view body) {
  if (body.back() != 'm') return false;
  const std::vector<std::string_view> params = Split(body.substr(3, body.size() - 4), ';');
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i] == "48:2::1:2:3" || params[i] == "48:2:1:2:3") return true;
    if (i + 5 <= params.size() && params[i] == "48" && params[i + 1] == "2" && params[i + 2] == "1" &&
        params[i + 3] == "2" && params[i + 4] == "3") {
      return true;
    }
  }
  return false;
}

// XTGETTCAP: "1+r" and the capabilities known, name=value in hexadecimal,
// ';'-separated (a boolean may have no value). RGB is 524742, Tc 5463.
bool KnowsTrueColour(std::string_view body) {
  for (const std::string_view capability : Split(body.substr(3), ';')) {
    const std::string_view name = capability.substr(0, capability.find('='));
    if (name == "524742" || name == "5463") return true;
  }
  return false;
}

void TakeStringAnswer(char kind, std::string_view body, TerminalAnswers& answers) {
  if (kind == '_' && body.substr(0, 1) == "G") {
    answers.kitty = answers.kitty || KittyAnswered(body);
  } else if (kind == 'P' && body.substr(0, 3) == "1$r") {
    answers.true_colour = answers.true_colour || KeepsTrueColour(body);
  } else if (kind == 'P' && body.substr(0, 2) == ">|") {
    answers.tmux = answers.tmux || body.substr(2, 5) == "tmux ";
  } else if (kind == 'P' && body.substr(0, 3) == "1+r") {
    answers.true_colour = answers.true_colour || KnowsTrueColour(body);
  }
}

}  // namespace

bool IsCsiAnswer(std::string_view parameters, char final) {
  return final == 't' || (!parameters.empty() && IsPrivateMarker(parameters[0]));
}

void TakeAnswer(std::string_view answer, TerminalAnswers& answers) {
  // Three bytes is the shortest CSI form, ESC [ final, so the subtraction below cannot wrap.
  if (answer.size() < 3 || answer[0] != '\x1b') return;
  const char kind = answer[1];
  if (kind == '[') {
    TakeCsiAnswer(answer.substr(2, answer.size() - 3), answer.back(), answers);
  } else if (answer.size() >= 4 && answer.substr(answer.size() - 2) == "\x1b\\") {
    TakeStringAnswer(kind, answer.substr(2, answer.size() - 4), answers);
  }
}

}  // namespace frontends
