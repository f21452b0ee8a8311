/*
 * Finds each profile's tool by running candidate executables with --version and reading a semantic
 * version from what they print. detection_candidates orders the places to try, and detect_cli
 * probes them in turn, through the cache when the setup has one, keeping the first that exits with
 * status zero. detect_all runs the three tool profiles concurrently. Output is clipped at a
 * character start, reduced to its first non-blank line, searched by find_version and checked
 * against the catalogue minimum; the terminal is not probed and reads SHELL instead.
 */
#include "adapters/cli_detection.h"

#include <future>
#include <system_error>

#include "adapters/detection_cache.h"
#include "formats/utf8.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kVersionTextScalars = 120;
// What a probe keeps of each output stream.
constexpr std::size_t kProbeOutputCap = 64 * 1024;

// Decodes one UTF-8 scalar at `i` of valid text; returns its length in bytes.
std::size_t scalar_at(std::string_view text, std::size_t i, char32_t& cp) {
  // The length comes from the lead byte alone and the continuation bytes are trusted, so the text
  // must already be valid UTF-8. The mask 0x7F >> length keeps the lead's payload bits: for "é"
  // (C3 A9), length 2 keeps 0x03, and (0x03 << 6) | 0x29 gives 0xE9.
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  cp = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return length;
}

// Unicode's White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Strips white space by scalar, not by byte. The backward pass steps over continuation bytes to
// reach the start of the last scalar before decoding it, so a trailing no-break space (C2 A0) is
// removed whole.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    char32_t cp = 0;
    const std::size_t n = scalar_at(text, begin, cp);
    if (!is_white_space(cp)) break;
    begin += n;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    scalar_at(text, start, cp);
    if (!is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    char32_t cp = 0;
    i += scalar_at(text, i, cp);
  }
  return text.substr(0, i);
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> numeric(std::string_view s) {
  // Refuses a leading zero such as "07". The test value > (MAX - digit) / 10 is value * 10 + digit
  // > MAX rearranged so it cannot overflow, so 18446744073709551616 gives nothing.
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers; numeric pre-release identifiers have no leading zeros.
bool valid_identifiers(std::string_view s, bool numeric_without_zeros) {
  // Every dot-separated part must be non-empty and made only of ASCII letters, digits and '-', so
  // "beta..1" and "rc." fail. With numeric_without_zeros set, an all-digit part such as "01" fails
  // too, while "0" passes.
  if (s.empty()) return false;
  std::size_t begin = 0;
  while (begin <= s.size()) {
    const std::size_t end = std::min(s.find('.', begin), s.size());
    const std::string_view part = s.substr(begin, end - begin);
    if (part.empty()) return false;
    for (const char c : part)
      if (!is_identifier_char(c)) return false;
    if (numeric_without_zeros && is_digits(part) && part.size() > 1 && part.front() == '0')
      return false;
    begin = end + 1;
  }
  return true;
}

bool is_kept_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '+';
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  std::size_t start = 0;
  bool in_piece = false;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t n = scalar_at(text, i, cp);
    if (is_white_space(cp)) {
      if (in_piece) pieces.push_back(text.substr(start, i - start));
      in_piece = false;
    } else if (!in_piece) {
      start = i;
      in_piece = true;
    }
    i += n;
  }
  if (in_piece) pieces.push_back(text.substr(start));
  return pieces;
}

std::string join(const fs::path& directory, std::string_view name) {
  return (directory / name).string();
}

// A stream that reached the cap may end inside a character, which would make the whole output
// fail the UTF-8 check: the cut moves back to the start of that character.
void cut_at_character_start(std::string& stream) {
  // Only a stream filled to the cap can have been cut mid-character. Up to three continuation
  // bytes are walked back to their lead byte, and if the lead announces more bytes than follow,
  // the partial character is dropped. Example: a stream ending E2 82 loses both bytes (3 > 1 + 1),
  // while one ending E2 82 AC is kept.
  if (stream.size() < kProbeOutputCap) return;
  std::size_t i = stream.size();
  std::size_t continuation = 0;
  while (continuation < 3 && i > 0 && (static_cast<unsigned char>(stream[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++continuation;
  }
  if (i == 0) return;
  const auto lead = static_cast<unsigned char>(stream[i - 1]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (lead >= 0xC0 && length > continuation + 1) stream.resize(i - 1);
}

CliDetection probe(Profile profile, const std::string& candidate, const DetectionSetup& setup,
                   bool& exited, bool& timed_out) {
  ProcessRequest request;
  request.argv = {candidate, "--version"};
  request.time_limit = setup.time_limit;
  request.output_limit = kProbeOutputCap;
  Result<ProcessOutcome> outcome = setup.launcher->run(request);
  exited = outcome && outcome->ending == ProcessOutcome::Ending::Exited;
  timed_out = outcome && outcome->ending == ProcessOutcome::Ending::TimedOut;
  // A launch failure, a timeout, any other ending or a non-zero exit gives an empty detection. The
  // two flags still tell the caller whether the process exited or ran out of time.
  if (!outcome || outcome->ending != ProcessOutcome::Ending::Exited || outcome->exit_code != 0)
    return {};
  cut_at_character_start(outcome->standard_output);
  cut_at_character_start(outcome->standard_error);
  const std::string name(profile_id(profile));
  CliDetection detection;
  // Standard output and standard error are joined in that order, so a version printed only on the
  // error stream is still read.
  detection.version_text =
      version_text_from_output(name, outcome->standard_output + outcome->standard_error);
  detection.executable_path = candidate;
  detection.parsed_version = find_version(*detection.version_text);
  detection.detected = true;
  // Text with no parsable version still counts as detected but not supported.
  detection.supported =
      detection.parsed_version && meets_minimum(profile, *detection.parsed_version);
  return detection;
}

}  // namespace

ProbeAnswer probe_candidate(Profile profile, const std::string& candidate,
                            const DetectionSetup& setup) {
  ProbeAnswer answer;
  answer.detection = probe(profile, candidate, setup, answer.exited, answer.timed_out);
  return answer;
}

// Used for a candidate that timed out: it counts as found, but with no parsed version, so
// supported stays false.
CliDetection version_unknown(Profile profile, const std::string& candidate) {
  CliDetection detection;
  detection.version_text = std::string(profile_id(profile)) + " version unavailable";
  detection.executable_path = candidate;
  detection.detected = true;
  return detection;
}

std::optional<ToolVersion> parse_semver(std::string_view text) {
  ToolVersion version;
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  std::size_t begin = 0;
  for (int k = 0; k < 3; ++k) {
    const std::size_t end = k < 2 ? text.find('.', begin) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint64_t> value = numeric(text.substr(begin, end - begin));
    if (!value) return std::nullopt;
    *fields[k] = *value;
    begin = end + 1;
  }
  return version;
}

std::string version_text_from_output(std::string_view name, std::string_view output) {
  const std::string unavailable = std::string(name) + " version unavailable";
  // Invalid UTF-8 anywhere discards the whole output, which also keeps the scalar decoding below
  // on valid text.
  if (find_utf8_error(output)) return unavailable;
  std::size_t begin = 0;
  while (begin < output.size()) {
    std::size_t end = output.find('\n', begin);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty()) return std::string(first_scalars(trimmed, kVersionTextScalars));
    begin = end + 1;
  }
  return unavailable;
}

std::optional<ToolVersion> find_version(std::string_view text) {
  // Each piece loses leading and trailing characters other than letters, digits, '.', '-' and '+',
  // and the first piece that parses wins. Example: "tool version (2.1.18)," yields 2.1.18 from its
  // third piece, but "v2.1.18" fails because 'v' is a kept character.
  for (std::string_view piece : split_white_space(text)) {
    while (!piece.empty() && !is_kept_char(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && !is_kept_char(piece.back())) piece.remove_suffix(1);
    if (std::optional<ToolVersion> version = parse_semver(piece)) return version;
  }
  return std::nullopt;
}

bool meets_minimum(Profile profile, const ToolVersion& version) {
  const std::optional<ToolVersion>& minimum = catalogue_entry(profile).minimum;
  return minimum && version.at_least(minimum->major, minimum->minor, minimum->patch);
}

std::vector<std::string> detection_candidates(Profile profile, const fs::path& home,
                                              const DetectionSetup& setup) {
  const std::string name(profile_id(profile));
  std::vector<std::string> candidates;
  // Candidates keep the order in which they are first seen, and repeats are dropped. The order is:
  // bare name, each PATH entry, the four home subdirectories, the setup's system directories, then
  // one fixed path for Codex.
  const auto add = [&](std::string candidate) {
    for (const std::string& existing : candidates)
      if (existing == candidate) return;
    candidates.push_back(std::move(candidate));
  };
  add(name);
  if (const std::optional<std::string> path = setup.environment("PATH")) {
    std::size_t begin = 0;
    while (begin <= path->size()) {
      // An empty PATH entry, as in "/usr/bin::/bin", joins to the bare name, and add drops it as a
      // repeat.
      const std::size_t end = std::min(path->find(':', begin), path->size());
      add(join(path->substr(begin, end - begin), name));
      begin = end + 1;
    }
  }
  for (const char* relative : {".local/bin", "bin", ".npm-global/bin", ".bun/bin"})
    add(join(home / relative, name));
  for (const fs::path& directory : setup.system_directories) add(join(directory, name));
  if (profile == Profile::Codex) add("/Applications/ChatGPT.app/Contents/Resources/codex");
  return candidates;
}

CliDetection detect_cli(Profile profile, const fs::path& home, const DetectionSetup& setup) {
  if (profile == Profile::Terminal) {
    CliDetection terminal;
    terminal.detected = true;
    if (const std::optional<std::string> shell = setup.environment("SHELL")) {
      terminal.executable_path = *shell;
      std::string_view text = *shell;
      while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
      // Trailing slashes are removed first. With no '/' left, rfind gives npos, and npos + 1 wraps
      // to 0, so the whole text becomes the name; "/usr/bin/zsh/" gives "zsh". A value that is not
      // valid UTF-8 keeps its path but gets no version text.
      const std::string_view file = text.substr(text.rfind('/') + 1);
      if (!file.empty() && file != "/" && !find_utf8_error(*shell))
        terminal.version_text = std::string(file);
    }
    return terminal;
  }
  // A candidate that ran out of time is reported only when no later one answers.
  std::optional<CliDetection> slow;
  // The first detected candidate returns at once, and only the first timed-out one is remembered.
  // With neither, the result is a default detection with detected false.
  for (const std::string& candidate : detection_candidates(profile, home, setup)) {
    ProbeAnswer answer = setup.cache != nullptr ? setup.cache->probe(profile, candidate, setup)
                                                : probe_candidate(profile, candidate, setup);
    if (answer.detection.detected) return std::move(answer.detection);
    if (answer.timed_out && !slow) slow = version_unknown(profile, candidate);
  }
  return slow.value_or(CliDetection{});
}

std::array<CliDetection, 4> detect_all(const fs::path& home, const DetectionSetup& setup) {
  // The first three entries of kAllProfiles each run on their own thread, while the terminal
  // (all[3]) is handled on this one. The lambda captures home and setup by reference; every future
  // is read with get before returning, so those references outlive the threads.
  std::array<std::future<CliDetection>, 3> tools;
  std::array<CliDetection, 4> all;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const auto probe_tool = [&, i] { return detect_cli(kAllProfiles[i], home, setup); };
    try {
      tools[i] = std::async(std::launch::async, probe_tool);
    } catch (const std::system_error&) {
      all[i] = probe_tool();  // no thread to spare: probe this one here
    }
  }
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // A slot whose launch threw has no future and was filled synchronously above, so valid() skips
    // it.
    if (tools[i].valid()) all[i] = tools[i].get();
  }
  all[3] = detect_cli(Profile::Terminal, home, setup);
  return all;
}

}  // namespace thumbdeck
