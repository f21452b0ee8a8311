// The speech helper's standard output as page events: complete lines, decoded as UTF-8 with
// invalid sequences replaced by U+FFFD, trimmed, empty ones skipped.
//
// Output arrives in reads of whatever size the pipe gives, so a line may be cut across two
// reads; the text after the last line feed is held until the rest of it arrives (or the output
// ends). The Unicode rules (replacement, white space) are the shared ones of
// `common/unicode_text`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace thumbdeck {

// What one line of the helper's output means to the relay, which otherwise passes it on
// unread: whether a capture began or ended (the helper is busy in between, and is not replaced
// then), or whether the line is no message at all (not a JSON object with a string "type").
enum class HelperLine { Message, CaptureBegan, CaptureEnded, NotAMessage };

// "listening" begins a capture; "stopped", "unavailable" and "denied" end the attempt.
HelperLine classify_helper_line(const std::string& line);

class HelperOutputLines {
 public:
  // The complete, non-empty lines `chunk` finishes, in order.
  std::vector<std::string> feed(std::string_view chunk);
  // What is left once the output has ended: the last line, if it had no line feed.
  std::vector<std::string> finish();

 private:
  static void take_line(std::string_view raw, std::vector<std::string>& out);
  std::string carry_;
};

}  // namespace thumbdeck
