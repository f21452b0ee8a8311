/*
 * Runs HTTP(S) GETs through libcurl one hop at a time, so the first address and each redirect
 * target pass check_address before they are requested. perform drives one exchange: libcurl calls
 * on_header, on_body and on_progress with a CallbackContext, and on_body hands the final answer's
 * body to a BodyHandler whose start and data lambdas come from the caller. fetch_text collects a
 * bounded body in memory. download_to_part writes into a part file from its current length with a
 * Range request, and retries failed connections from the new length. Cancellation is an atomic
 * flag that on_progress polls during a request and wait_or_cancel polls between attempts.
 */
#include "speech_models/http_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/posix/file_descriptor.h"

namespace thumbdeck::speech_models {
namespace {

// Hops 0 through 8 allow at most nine requests, which means eight redirects are followed; a ninth
// redirect ends with the "Too many redirects" error.
constexpr int kMaxRedirects = 8;
constexpr long kConnectTimeoutSeconds = 30;
// A connection that delivers nothing for this long is taken as cut (and resumed).
constexpr long kStallSeconds = 60;

// Lets a unique_ptr release the easy handle with curl_easy_cleanup on every return path of
// perform, the loop's continue included.
struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// call_once makes curl_global_init run once for the process, before any easy handle is made, even
// when transfers start on several threads.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These are the redirect statuses that perform follows by hand; 300 and 304 are not among them, so
// they reach the handler as final answers.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Turns the current errno into its message, so it must be called right after the failing system
// call, before anything else can change errno.
std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

// What one request's answer is handed to: `start` once, before the first byte of a final
// (not redirecting) answer's body, then `data` for each piece. A failure aborts the transfer.
struct BodyHandler {
  // `length` is the answer's Content-Length, or -1 when it has none.
  std::function<Status(long status, const std::string& content_range, std::int64_t length)> start;
  std::function<Status(std::string_view bytes)> data;
};

// The outcome of one exchange as perform returns it. Callers read cancelled first, then
// handler_failure, then code, because a cancel or a handler refusal also leaves libcurl with an
// error code.
struct Exchange {
  long status = 0;
  CURLcode code = CURLE_OK;
  std::string curl_error;
  std::optional<Error> handler_failure;
  bool cancelled = false;
};

// State shared by the three callbacks of one request. A new one is made for each hop, so started
// and content_range never carry over from a redirect to its target.
struct CallbackContext {
  CURL* easy = nullptr;
  const BodyHandler* handler = nullptr;
  const TransferControl* control = nullptr;
  bool started = false;
  std::string content_range;
  std::optional<Error> failure;
  bool cancelled = false;
};

// Only `text` is lowered, so `prefix` must already be lower case: "Content-Range:" matches the
// prefix "content-range:".
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& context = *static_cast<CallbackContext*>(user);
  const std::string_view line(buffer, size * count);
  // A status line opens the headers of every answer, each redirect included. Clearing here keeps a
  // Content-Range from an earlier answer from reaching the handler of a later one.
  if (starts_with_nocase(line, "http/")) context.content_range.clear();
  constexpr std::string_view kContentRange = "content-range:";
  if (starts_with_nocase(line, kContentRange)) {
    // Example: "Content-Range:  bytes 400-999/1000\r\n" is left as "bytes 400-999/1000" once the
    // blanks in front and the line end are trimmed.
    std::string_view value = line.substr(kContentRange.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    context.content_range = std::string(value);
  }
  // Returning less than the full length would make libcurl abort the transfer.
  return size * count;
}

std::size_t on_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& context = *static_cast<CallbackContext*>(user);
  const std::size_t length = size * count;
  long status = 0;
  // The status is read on each call because this callback also sees the bodies of redirect
  // answers, and those are dropped.
  curl_easy_getinfo(context.easy, CURLINFO_RESPONSE_CODE, &status);
  if (is_redirect(status)) return length;  // the redirect's own body is not wanted
  if (!context.started) {
    context.started = true;
    curl_off_t announced = -1;
    // The value stays -1 when the answer has no Content-Length, which is what BodyHandler::start
    // expects in that case.
    curl_easy_getinfo(context.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    Status begun = context.handler->start(status, context.content_range, announced);
    if (!begun) {
      context.failure = std::move(begun).failure();
      // Returning 0 makes libcurl stop with a write error; the real reason is kept in failure, and
      // callers check it before the error code.
      return 0;
    }
  }
  Status taken = context.handler->data(std::string_view(buffer, length));
  if (!taken) {
    context.failure = std::move(taken).failure();
    return 0;
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& context = *static_cast<CallbackContext*>(user);
  if (context.control->cancel != nullptr && context.control->cancel->load()) {
    context.cancelled = true;
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. NOPROGRESS is set to 0
    // below so that libcurl calls this callback at all, and it also runs while no data is
    // arriving.
    return 1;
  }
  return 0;
}

// One GET of `url` (redirects followed, each address checked), its body to `handler`; from
// byte `range_from` on when that is not 0.
Result<Exchange> perform(const DownloadPolicy& policy, std::string url, std::uint64_t range_from,
                         const BodyHandler& handler, const TransferControl& control) {
  init_curl_once();
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    TD_TRY(check_address(policy, url));
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) return make_error("Could not start a download (libcurl)");
    CallbackContext context;
    context.easy = easy.get();
    context.handler = &handler;
    context.control = &control;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // "400-" asks for everything from byte 400 to the end. It is only set when range_from > 0, so
    // a fresh download sends no Range header.
    const std::string range = std::to_string(range_from) + "-";
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // libcurl itself refuses any other scheme. Plain http is possible only for catalogues that
    // allow loopback, and check_address still decides which hosts may be reached.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, policy.allows_loopback ? "http,https" : "https");
    // libcurl does not follow redirects itself, so each target comes back to the top of the loop
    // and goes through check_address.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // needs.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Loopback test servers are reached directly even when the environment sets a proxy.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Less than 1 byte per second for kStallSeconds ends the request with a timeout error, and
    // download_to_part retries that with a resume.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Thumbdeck");
    // error_buffer lives in this iteration's stack frame and is only read before the handle is
    // freed at the end of the iteration.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    if (range_from > 0) curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &context);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    Exchange exchange;
    exchange.code = curl_easy_perform(e);
    // When a transfer fails before any answer arrives, the status stays 0.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &exchange.status);
    exchange.cancelled = context.cancelled;
    exchange.handler_failure = std::move(context.failure);
    if (exchange.code != CURLE_OK) {
      exchange.curl_error = error_buffer[0] != '\0'
                                ? std::string(error_buffer)
                                : std::string(curl_easy_strerror(exchange.code));
    }
    // A redirect never reached the handler's start. libcurl gives the next URL already resolved
    // against the current one, and it is checked at the next hop.
    if (exchange.code == CURLE_OK && is_redirect(exchange.status)) {
      char* next = nullptr;
      curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
      if (next == nullptr) return make_error("The server at " + url + " redirected nowhere");
      url = next;
      continue;
    }
    // A final answer without a body still goes through the handler's check of its status.
    if (exchange.code == CURLE_OK && !context.started) {
      Status begun = handler.start(exchange.status, context.content_range, -1);
      if (!begun) exchange.handler_failure = std::move(begun).failure();
    }
    // The exchange is returned even when its code is an error; the caller decides whether that is
    // fatal or worth a retry.
    return exchange;
  }
  // Reached when the ninth answer is still a redirect; url then holds the last target.
  return make_error("Too many redirects from " + url);
}

std::string http_failure(long status, const std::string& url) {
  return "The server answered HTTP " + std::to_string(status) + " for " + url;
}

struct ContentRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> total;  // "*" when the server does not say
};

// "bytes START-END/TOTAL" (TOTAL may be "*").
std::optional<ContentRange> parse_content_range(std::string_view text) {
  // Only the "bytes" unit is accepted, written exactly like this, with a single space after it.
  constexpr std::string_view kUnit = "bytes ";
  if (text.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  text.remove_prefix(kUnit.size());
  // Reads the leading decimal digits and consumes them. It takes at most 19 digits, so the value
  // cannot overflow uint64, because 10^19 − 1 is below 2^64. A 20th digit stays in text and then
  // fails the separator check.
  const auto number = [&text]() -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && digits < 19 &&
           std::isdigit(static_cast<unsigned char>(text[digits]))) {
      value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    return value;
  };
  ContentRange range;
  const auto start = number();
  if (!start || text.empty() || text.front() != '-') return std::nullopt;
  text.remove_prefix(1);
  if (!number() || text.empty() || text.front() != '/') return std::nullopt;
  text.remove_prefix(1);
  range.start = *start;
  if (text != "*") {
    range.total = number();
    // Any characters left after the total make the whole header invalid.
    if (!range.total || !text.empty()) return std::nullopt;
  }
  return range;
}

// The error carries kWrongSizeCode so the caller can tell that the part file is not worth
// resuming.
Error wrong_size(std::uint64_t announced, std::uint64_t expected) {
  return make_error("The server's file is " + std::to_string(announced) + " bytes, not the " +
                        std::to_string(expected) + " expected; it was not installed",
                    std::string(kWrongSizeCode));
}

// write may take fewer bytes than asked. The loop goes on from where it stopped, and retries after
// EINTR.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return make_error("Could not write the download: " + errno_text());
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

Result<UniqueFd> open_part(const std::filesystem::path& part) {
  // There is no O_TRUNC, so bytes from an earlier run stay and are resumed. O_NOFOLLOW refuses a
  // link in place of the part file, and 0600 applies only when the file is created.
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return make_error("Could not open " + part.string() + ": " + errno_text());
  struct stat st {};
  // fstat runs on the opened descriptor, so the checks apply to the very file that will be
  // written.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return make_error(part.string() + " is not a regular file of this user");
  return fd;
}

Result<std::uint64_t> size_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return make_error("Could not read the download's size: " + errno_text());
  return static_cast<std::uint64_t>(st.st_size);
}

Status truncate_to_zero(int fd) {
  // The position is reset as well, because writes go to the descriptor's current position.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    return make_error("Could not restart the download: " + errno_text());
  return {};
}

// Sleeps in 20 ms steps so a cancel is noticed within about that long. It returns false when
// cancelled, and true once the whole pause has passed.
bool wait_or_cancel(const TransferControl& control, std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    if (control.cancel != nullptr && control.cancel->load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return control.cancel == nullptr || !control.cancel->load();
}

}  // namespace

Result<std::string> fetch_text(const DownloadPolicy& policy, const std::string& url,
                               std::size_t max_bytes, const TransferControl& control) {
  std::string text;
  BodyHandler handler;
  // Only 200 is accepted. perform also calls start for a final answer without a body, so a 404
  // with no body is still an error.
  handler.start = [&](long status, const std::string&, std::int64_t) -> Status {
    if (status != 200) return make_error(http_failure(status, url));
    return {};
  };
  handler.data = [&](std::string_view bytes) -> Status {
    // The bound is checked before appending, so text never holds more than max_bytes. For example,
    // with a limit of 1000, 900 bytes held and 200 arriving, the piece is refused.
    if (text.size() + bytes.size() > max_bytes)
      return make_error(url + " sent more than " + std::to_string(max_bytes) + " bytes");
    text.append(bytes);
    return {};
  };
  TD_TRY_ASSIGN(Exchange exchange, perform(policy, url, 0, handler, control));
  // Cancellation and handler refusals are checked before the libcurl code, because both of them
  // also leave an error code and their reason is the more telling one.
  if (exchange.cancelled) return make_error("Cancelled");
  if (exchange.handler_failure) return *exchange.handler_failure;
  if (exchange.code != CURLE_OK)
    return make_error("Could not fetch " + url + ": " + exchange.curl_error);
  return text;
}

Result<DownloadEnd> download_to_part(const DownloadPolicy& policy, const std::string& url,
                                     const std::filesystem::path& part, std::uint64_t expected_size,
                                     const TransferControl& control) {
  TD_TRY_ASSIGN(UniqueFd fd, open_part(part));
  TD_TRY_ASSIGN(std::uint64_t have, size_of(fd.get()));
  // A part file longer than the expected size cannot be a prefix of the file, so it starts over
  // from zero.
  if (have > expected_size) {
    TD_TRY(truncate_to_zero(fd.get()));
    have = 0;
  }
  std::string last_failure;
  // std::max ensures at least one attempt, even when attempts is 0 or negative.
  for (int attempt = 0; attempt < std::max(control.attempts, 1); ++attempt) {
    // A part file that is already complete sends no request at all.
    if (have == expected_size) return DownloadEnd::Complete;
    if (attempt > 0 && !wait_or_cancel(control, control.retry_pause)) return DownloadEnd::Cancelled;
    // The position follows have, which a truncation in an earlier attempt may have lowered.
    if (::lseek(fd.get(), static_cast<off_t>(have), SEEK_SET) < 0)
      return make_error("Could not resume the download: " + errno_text());
    // The handlers count with offset. The 200 branch may reset it to 0 while have still holds the
    // start that was requested.
    std::uint64_t offset = have;
    BodyHandler handler;
    handler.start = [&](long status, const std::string& content_range,
                        std::int64_t length) -> Status {
      // Example: the part file holds 400 of 1000 bytes. "bytes 400-999/1000" passes, "bytes
      // 0-999/1000" is refused as the wrong place, and a total of 2000 gives wrong_size.
      if (status == 206) {
        const std::optional<ContentRange> range = parse_content_range(content_range);
        if (!range || range->start != offset)
          return make_error("The server resumed the download at the wrong place (" + content_range +
                            ")");
        if (range->total && *range->total != expected_size)
          return wrong_size(*range->total, expected_size);
        return {};
      }
      if (status == 200) {
        // A Content-Length, when the answer has one, must equal the whole expected size.
        if (length >= 0 && static_cast<std::uint64_t>(length) != expected_size)
          return wrong_size(static_cast<std::uint64_t>(length), expected_size);
        if (offset > 0) {  // the server ignores ranges: the whole file comes again
          TD_TRY(truncate_to_zero(fd.get()));
          offset = 0;
        }
        return {};
      }
      if (status == 416) return {};  // handled below, once the exchange is over
      return make_error(http_failure(status, url));
    };
    handler.data = [&](std::string_view bytes) -> Status {
      // Example: with 1000 bytes expected and offset 950, a 100-byte piece would reach 1050, so it
      // is refused before anything is written.
      if (offset + bytes.size() > expected_size)
        return make_error("The server sent more than the " + std::to_string(expected_size) +
                              " bytes the download should have; it was not installed",
                          std::string(kWrongSizeCode));
      TD_TRY(write_all(fd.get(), bytes));
      offset += bytes.size();
      if (control.progress) control.progress(offset, expected_size);
      return {};
    };
    TD_TRY_ASSIGN(Exchange exchange, perform(policy, url, have, handler, control));
    if (exchange.cancelled) return DownloadEnd::Cancelled;
    // A handler's refusal ends the download without further attempts. That covers a wrong size, a
    // wrong range, a bad status or a write error.
    if (exchange.handler_failure) return *exchange.handler_failure;
    // The part file's length, not offset, decides what the next attempt asks for, so bytes written
    // before a cut are kept.
    TD_TRY_ASSIGN(have, size_of(fd.get()));
    if (exchange.code == CURLE_OK && exchange.status == 416) {
      // The range lies past the file's end: what the part file holds is not the start of it.
      TD_TRY(truncate_to_zero(fd.get()));
      have = 0;
      last_failure = http_failure(416, url);
      continue;
    }
    // Connection failures, stalls included, are retried from the new length while attempts remain.
    if (exchange.code != CURLE_OK) {
      last_failure = "The connection to " + url + " failed: " + exchange.curl_error;
      continue;
    }
    // A clean end short of expected_size is retried as well.
    if (have == expected_size) return DownloadEnd::Complete;
    last_failure = "The server ended the download of " + url + " after " + std::to_string(have) +
                   " of " + std::to_string(expected_size) + " bytes";
  }
  // Only the reason from the last attempt is reported.
  return make_error(last_failure + ". Download again to resume.");
}

}  // namespace thumbdeck::speech_models
