/*
 * Parses an HTTP request head into a RequestHead, or into a HeadProblem that carries the status to
 * answer. find_head_end locates the blank line that ends the head. parse_request_head splits the
 * request line and collects the header fields into a map keyed by lower-case name. body_length
 * then reads Content-Length from that map, and query_value picks single parameters out of the
 * query the parser split off. Each function works only on the string views it is given.
 */
#include "shell/devhost/http_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <variant>

namespace thumbdeck {
namespace {

// Fields whose repetition would let two readers disagree about the request.
constexpr std::string_view kSingleFields[] = {"host", "origin", "authorization", "content-length",
                                              "transfer-encoding"};

// Letters, digits and the listed punctuation make up an HTTP token. Casting to unsigned char keeps
// isalnum defined for bytes above 127.
bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalnum(u)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

HeadProblem bad(std::string message) { return {400, std::move(message)}; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' is decoded only when two hex digits follow it, so "a%41+b" gives "aA b", while "%zz" or a
// '%' at the very end stays literal.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    // A '+' turns into a space, but a decoded "%2B" stays '+' because the continue above skips
    // this line.
    out += text[i] == '+' ? ' ' : text[i];
  }
  return out;
}

}  // namespace

// The result counts the terminator, so "GET / HTTP/1.1\r\n\r\nX" gives 18 and buffer.substr(0, 18)
// holds the head with its blank line.
std::optional<std::size_t> find_head_end(std::string_view buffer) {
  const std::size_t at = buffer.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::nullopt;
  return at + 4;
}

std::variant<RequestHead, HeadProblem> parse_request_head(std::string_view head) {
  RequestHead out;
  // With no CRLF, line_end is npos, the whole head is the request line, and the header loop never
  // runs.
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t last_space = request_line.rfind(' ');
  // The target lies between the first and last space. A line with a single space, such as "GET /",
  // has both at the same index and is refused.
  if (first_space == std::string_view::npos || last_space == first_space) {
    return bad("malformed request line");
  }
  out.method = std::string(request_line.substr(0, first_space));
  const std::string_view target =
      request_line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = request_line.substr(last_space + 1);
  if (out.method.empty() ||
      !std::all_of(out.method.begin(), out.method.end(), [](char c) { return is_token_char(c); })) {
    return bad("malformed method");
  }
  // A space inside the target means the line had more than two spaces, as in "GET /a b HTTP/1.1".
  if (target.empty() || target.front() != '/' || target.find(' ') != std::string_view::npos) {
    return bad("malformed request target");
  }
  if (version == "HTTP/1.0") {
    out.http10 = true;
  } else if (version != "HTTP/1.1") {
    return HeadProblem{505, "only HTTP/1.1 and HTTP/1.0 are served"};
  }
  // The path stays undecoded. Without a '?', substr(0, npos) takes the whole target and query
  // stays empty.
  const std::size_t question = target.find('?');
  out.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));

  // Each pass starts just past the previous CRLF. The last line runs to the end of head, because
  // find returns npos and substr clips the length.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end - start);
    if (line.empty()) continue;
    // A line starting with space or tab would continue the previous field, and such folded lines
    // are refused.
    if (line.front() == ' ' || line.front() == '\t') return bad("folded header lines");
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad("malformed header line");
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); })) {
      return bad("malformed header name");
    }
    const std::string_view value = trim(line.substr(colon + 1));
    // Lines split only at CRLF, so a lone CR or LF can still sit inside a value, and it is refused
    // here.
    if (value.find_first_of("\r\n") != std::string_view::npos) return bad("malformed header value");
    std::string key = lower(name);
    // emplace keeps the first value when the name is already present, so a repeat joins onto it in
    // order: two Accept lines "a" and "b" give "a, b".
    const auto [it, inserted] = out.fields.emplace(key, std::string(value));
    if (!inserted) {
      for (const std::string_view single : kSingleFields) {
        if (key == single) return bad("repeated " + key + " header");
      }
      it->second += ", " + std::string(value);
    }
  }
  return out;
}

std::variant<std::size_t, HeadProblem> body_length(const RequestHead& head) {
  // Any Transfer-Encoding, chunked or not, gets 411, so Content-Length is the only way a body
  // length is ever set.
  if (head.fields.contains("transfer-encoding")) {
    return HeadProblem{411, "send the body with a Content-Length"};
  }
  const auto it = head.fields.find("content-length");
  if (it == head.fields.end()) return std::size_t{0};
  const std::string& text = it->second;
  std::size_t length = 0;
  // from_chars takes no sign, so "+5" fails, and "12abc" stops at 'a' and fails the end check. A
  // number too big for size_t fails as out of range and is answered as malformed.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return bad("malformed Content-Length");
  }
  // Exactly kMaxRequestBodyBytes (1048576) is still accepted.
  if (length > kMaxRequestBodyBytes) {
    return HeadProblem{
        413, "the body is larger than " + std::to_string(kMaxRequestBodyBytes) + " bytes"};
  }
  return length;
}

// Returns the first pair whose decoded name matches, so "tok%65n=x" matches "token". A pair with
// no '=', such as "token", gives an empty string, the same as absence. For example,
// "a=1&token=x%20y" gives "x y".
std::string query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace thumbdeck
