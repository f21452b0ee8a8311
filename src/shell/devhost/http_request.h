// The dev host's reading of HTTP/1.1 request heads: the request line and the header fields,
// with the limits the server enforces before it reads a body. Pure functions, so they can be
// tested and fuzzed without sockets.
//
// Written here rather than taken from an HTTP library: the server must decide on the token,
// Host and Origin before a single byte of a body is read, close after every refusal, and
// serve event streams without a thread each; the packaged library reads bodies first and
// holds a pool thread per stream.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace thumbdeck {

inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxRequestBodyBytes = 1024 * 1024;

struct RequestHead {
  std::string method;
  std::string path;   // the target up to "?"
  std::string query;  // after "?", without it
  bool http10 = false;
  // Field names in lower case. A name that appears twice is refused when it matters to us.
  std::map<std::string, std::string> fields;

  std::string field(const std::string& lower_name) const {
    const auto it = fields.find(lower_name);
    return it == fields.end() ? std::string() : it->second;
  }
};

// Why a head was refused, with the status to answer.
struct HeadProblem {
  int status;
  std::string message;
};

// Where the head ends in `buffer` (the index just past "\r\n\r\n"), or nothing yet.
std::optional<std::size_t> find_head_end(std::string_view buffer);

// Reads a complete head (without the final blank line).
std::variant<RequestHead, HeadProblem> parse_request_head(std::string_view head);

// The body length the head announces: 0 without a body; a problem for chunked or malformed
// lengths, and for bodies above kMaxRequestBodyBytes.
std::variant<std::size_t, HeadProblem> body_length(const RequestHead& head);

// The value of `name` in a query string ("a=1&token=x"), percent-decoded; empty when absent.
std::string query_value(std::string_view query, std::string_view name);

}  // namespace thumbdeck
