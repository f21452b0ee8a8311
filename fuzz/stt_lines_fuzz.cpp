// The speech helper's line protocol both ways, from arbitrary bytes: the helper's reading of its
// command lines, and the relay's cutting of the helper's output into lines. No crash or
// sanitizer report; a command is recognised only as its exact word; the relay's lines do not
// depend on how the pipe cut the output (the first input byte chooses the cuts), hold no line
// feed and are never empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/helper_output.h"
#include "fuzz_support.h"
#include "stt/line_protocol.h"

namespace {

std::vector<std::string> lines_of(std::string_view output, std::size_t cut) {
  thumbdeck::HelperOutputLines relay;
  std::vector<std::string> lines;
  while (!output.empty()) {
    const std::size_t n = std::min(cut, output.size());
    for (std::string& line : relay.feed(output.substr(0, n))) lines.push_back(std::move(line));
    output.remove_prefix(n);
  }
  for (std::string& line : relay.finish()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace thumbdeck;
  if (size == 0) return 0;
  const std::size_t cut = 1 + data[0] % 16;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string_view trimmed = stt::trim_line(input);
  fuzz::require(trimmed.data() >= input.data() &&
                    trimmed.data() + trimmed.size() <= input.data() + input.size(),
                "a trimmed line outside the line");
  fuzz::require(stt::trim_line(trimmed) == trimmed, "trimming twice trims more");
  const stt::Command command = stt::parse_command(trimmed);
  const bool word = trimmed == "start" || trimmed == "stop" || trimmed == "quit";
  fuzz::require((command != stt::Command::Ignored) == word, "a command that is not its word");

  const std::vector<std::string> whole = lines_of(input, input.size() + 1);
  fuzz::require(lines_of(input, cut) == whole, "the lines depend on how the output was cut");
  for (const std::string& line : whole) {
    fuzz::require(!line.empty(), "an empty line");
    fuzz::require(line.find('\n') == std::string::npos, "a line holding a line feed");
  }
  return 0;
}
