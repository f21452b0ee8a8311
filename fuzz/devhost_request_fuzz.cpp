// The dev host's request heads from arbitrary bytes, as a local web page or script may send
// them: no crash or sanitizer report, an accepted head stays within the size limit, and an
// announced body is never larger than the server will read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "shell/devhost/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace thumbdeck;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto end = find_head_end(input);
  const std::string_view head = end ? input.substr(0, *end - 4) : input;
  const auto parsed = parse_request_head(head);
  if (const auto* request = std::get_if<RequestHead>(&parsed)) {
    fuzz::require(head.size() <= kMaxRequestHeadBytes, "a head above the size limit was accepted");
    const auto length = body_length(*request);
    if (const auto* bytes = std::get_if<std::size_t>(&length))
      fuzz::require(*bytes <= kMaxRequestBodyBytes, "a body above the size limit was accepted");
    const std::string token = query_value(request->query, "token");
    fuzz::require(token.size() <= request->query.size(), "a decoded value outgrew its query");
  }
  return 0;
}
