/*
 * Sorts one whole terminal answer into the fields of a TerminalAnswers. TakeAnswer strips the
 * framing and, by the byte after ESC, passes the inside to the CSI parser or the control string
 * parser. Both write to the caller's struct: flags only go from false to true, while sizes take
 * the latest matching answer, so order does not matter here.
 */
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

void TakeStringAnswer(char kind, std::string_view body, TerminalAnswers& answers) {
  if (kind == '_' && body.substr(0, 1) == "G") {
    const std::string id = "i=" + std::to_string(kKittyQueryId);
    answers.kitty = answers.kitty || (body.find(id) != std::string_view::npos && body.find(";OK") != std::string_view::npos);
  } else if (kind == 'P' && body.substr(0, 3) == "1$r") {
    // The queried colour may come back in any of these spellings; one reduced to a palette index
    // matches none.
    for (const std::string_view form : {"48:2::1:2:3", "48:2:1:2:3", "48;2;1;2;3"}) {
      answers.true_colour = answers.true_colour || body.find(form) != std::string_view::npos;
    }
  } else if (kind == 'P' && body.substr(0, 2) == ">|") {
    answers.tmux = answers.tmux || body.substr(2, 5) == "tmux ";
  } else if (kind == 'P' && body.substr(0, 3) == "1+r") {
    answers.true_colour = answers.true_colour || body.find("524742") != std::string_view::npos ||
                          body.find("5463") != std::string_view::npos;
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
