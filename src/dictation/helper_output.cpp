/*
 * Turns the helper's raw output into trimmed lines and classifies each one. HelperOutputLines
 * keeps the unfinished tail across reads, and a line is decoded only once it is complete, so a
 * multi-byte character cut between two reads is joined before it is decoded.
 */
#include "dictation/helper_output.h"

#include "common/unicode_text.h"
#include "common/utf8.h"
#include "formats/json_input.h"

namespace thumbdeck {

HelperLine classify_helper_line(const std::string& line) {
  Result<Json> message = parse_outside_json(line);
  if (!message || !message->is_object()) return HelperLine::NotAMessage;
  const auto type = message->find("type");
  if (type == message->end() || !type->is_string()) return HelperLine::NotAMessage;
  // Any type other than "status" is an ordinary message. So is a status without a string state, or
  // with a state not named below.
  if (*type != "status") return HelperLine::Message;
  const auto state = message->find("state");
  if (state == message->end() || !state->is_string()) return HelperLine::Message;
  if (*state == "listening") return HelperLine::CaptureBegan;
  if (*state == "stopped" || *state == "unavailable" || *state == "denied")
    return HelperLine::CaptureEnded;
  return HelperLine::Message;
}

void HelperOutputLines::take_line(std::string_view raw, std::vector<std::string>& out) {
  // Replacement comes before trimming, and a line of only white space yields nothing.
  std::string line = trim_white_space(replace_invalid_utf8(raw));
  if (!line.empty()) out.push_back(std::move(line));
}

std::vector<std::string> HelperOutputLines::feed(std::string_view chunk) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf = chunk.find('\n'); lf != std::string_view::npos;
       lf = chunk.find('\n', start)) {
    // Example: feeding "ab" and then "c\nd". The first feed returns nothing and keeps "ab"; the
    // second returns "abc" and keeps "d".
    if (carry_.empty()) {
      take_line(chunk.substr(start, lf - start), lines);
    } else {
      carry_.append(chunk.substr(start, lf - start));
      take_line(carry_, lines);
      carry_.clear();
    }
    start = lf + 1;
  }
  carry_.append(chunk.substr(start));
  return lines;
}

std::vector<std::string> HelperOutputLines::finish() {
  std::vector<std::string> lines;
  // An empty carry adds no line.
  take_line(carry_, lines);
  carry_.clear();
  return lines;
}

}  // namespace thumbdeck
