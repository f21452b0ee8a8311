/*
 * Turns the text of /proc files into plain values and names the program a process runs, touching
 * no files. The parsers give nothing, or an empty result, for text they do not accept.
 * classify_process gathers a process's names through names_of and tries, in order, a tool by name,
 * by package path and by script, then tmux, then a shell. A tool therefore wins over anything else
 * the process also looks like.
 */
#include "focus/proc_parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

namespace thumbdeck {
namespace {

// Pseudo-terminal slaves: majors 136 to 143 (UNIX98_PTY_SLAVE_MAJOR and the seven after it).
constexpr int kPtyFirstMajor = 136;
constexpr int kPtyLastMajor = 143;

// package is matched as a substring anywhere in a path, so any install root before node_modules is
// accepted.
struct ToolName {
  std::string_view name;
  // Where npm installs the tool's package; its script lies below.
  std::string_view package;
  Profile profile;
};

constexpr std::array<ToolName, 3> kTools = {{
    {"claude", "/node_modules/@anthropic-ai/claude-code/", Profile::Claude},
    {"codex", "/node_modules/@openai/codex/", Profile::Codex},
    {"gemini", "/node_modules/@google/gemini-cli/", Profile::Gemini},
}};

struct ShellName {
  std::string_view name;
  TerminalVariant variant;
};

constexpr std::array<ShellName, 3> kShells = {{
    {"bash", TerminalVariant::Bash},
    {"zsh", TerminalVariant::Zsh},
    {"pwsh", TerminalVariant::Powershell},
}};

// Node's options that take their value as the next argument.
constexpr std::array<std::string_view, 8> kOptionsWithValue = {
    "-r", "--require",    "--import", "--loader", "--experimental-loader",
    "-C", "--conditions", "--title"};
// Node's options after which no script file runs.
constexpr std::array<std::string_view, 6> kNoScriptOptions = {"-e",      "--eval", "-p",
                                                              "--print", "-i",     "--interactive"};

// Only a whole decimal field is accepted: '12x', '+12', ' 12' and an empty field give nothing.
std::optional<long long> number(std::string_view field) {
  long long value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// A field the kernel writes as an int; nothing for anything wider, which would wrap into
// another process's id.
std::optional<int> int_field(std::string_view field) {
  const auto value = number(field);
  // A negative value passes here; parse_stat's tpgid of -1 depends on it.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  for (const std::string_view word : words) {
    if (text == word) return true;
  }
  return false;
}

// A login shell's argv[0] starts with a dash ("-zsh").
std::string_view without_login_dash(std::string_view name) {
  return name.starts_with('-') ? name.substr(1) : name;
}

// The names a process goes by: its executable's, its argv[0]'s, its kernel name.
std::vector<std::string_view> names_of(const ProcessView& process) {
  std::vector<std::string_view> names;
  // The executable's base name keeps any leading dash; only argv[0] and comm lose one.
  if (!process.exe.empty()) names.push_back(base_name(process.exe));
  if (!process.argv.empty() && !process.argv.front().empty()) {
    // A process title such as "tmux: client" or "claude" may be written over argv[0] whole.
    std::string_view first = process.argv.front();
    if (const std::size_t blank = first.find(' '); blank != std::string_view::npos) {
      // 'tmux: client' is cut to 'tmux:', which is_tmux accepts.
      first = first.substr(0, blank);
    }
    names.push_back(without_login_dash(base_name(first)));
  }
  // comm comes last, so names.back() is the kernel name whenever one is known.
  if (!process.comm.empty()) names.push_back(without_login_dash(process.comm));
  return names;
}

std::optional<Program> tool_named(std::string_view name) {
  for (const ToolName& tool : kTools) {
    if (name == tool.name) return Program{Program::Kind::Tool, tool.profile, {}, std::string(name)};
  }
  return std::nullopt;
}

std::optional<Program> tool_in_package(std::string_view path) {
  for (const ToolName& tool : kTools) {
    if (path.find(tool.package) != std::string_view::npos) {
      return Program{Program::Kind::Tool, tool.profile, {}, std::string(tool.name)};
    }
  }
  return std::nullopt;
}

std::optional<Program> tool_of_script(std::string_view script) {
  // The package path is tried before the file name.
  if (auto tool = tool_in_package(script)) return tool;
  return tool_named(base_name(script));
}

// Matches a process title such as 'tmux: client' as well as the plain name.
bool is_tmux(std::string_view name) { return name == "tmux" || name.starts_with("tmux:"); }

}  // namespace

// Example: '42 (a) b) S 1 42 42 34816 42 ...' gives pid 42, comm 'a) b', state 'S', ppid 1, pgrp
// and session 42, tty_nr 34816 and tpgid 42; only these six fields after the name are read.
std::optional<ProcStat> parse_stat(std::string_view text) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  // "<pid> (<name>) ": the name's parenthesis follows the pid and one blank.
  if (open == std::string_view::npos || open == 0 || text[open - 1] != ' ' ||
      close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcStat stat;
  // The pid is the text before ' (', so a leading blank, or a zero or negative pid, rejects the
  // line.
  const auto pid = int_field(text.substr(0, open - 1));
  if (!pid || *pid <= 0) return std::nullopt;
  stat.pid = *pid;
  stat.comm = std::string(text.substr(open + 1, close - open - 1));
  // After ") ": state ppid pgrp session tty_nr tpgid ...
  std::array<int, 5> fields{};
  std::string_view rest = text.substr(close + 1);
  std::size_t index = 0;
  bool state_seen = false;
  while (index < fields.size()) {
    const std::size_t start = rest.find_first_not_of(' ');
    // Fewer than six fields after the name make the line invalid.
    if (start == std::string_view::npos) return std::nullopt;
    rest = rest.substr(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view field = rest.substr(0, end);
    rest = rest.substr(end);
    if (!state_seen) {
      // One letter: R, S, D, Z, T, I...
      const char state = field.front();
      if (field.size() != 1 ||
          !((state >= 'A' && state <= 'Z') || (state >= 'a' && state <= 'z'))) {
        return std::nullopt;
      }
      stat.state = state;
      state_seen = true;
      continue;
    }
    const auto value = int_field(field);
    if (!value) return std::nullopt;
    fields[index++] = *value;
  }
  stat.ppid = fields[0];
  stat.pgrp = fields[1];
  stat.session = fields[2];
  stat.tty_nr = fields[3];
  stat.tpgid = fields[4];
  return stat;
}

// Example: 'a\0\0b\0' gives 'a', '' and 'b'. The final NUL adds no empty argument because the loop
// ends when no bytes remain, and an unterminated last argument is kept as is.
std::vector<std::string> parse_cmdline(std::string_view bytes, std::size_t max_args) {
  std::vector<std::string> args;
  while (!bytes.empty() && args.size() < max_args) {
    const std::size_t end = std::min(bytes.find('\0'), bytes.size());
    args.emplace_back(bytes.substr(0, end));
    bytes = end < bytes.size() ? bytes.substr(end + 1) : std::string_view{};
  }
  return args;
}

std::optional<std::string> environment_value(std::string_view environ, std::string_view name) {
  while (!environ.empty()) {
    const std::size_t end = std::min(environ.find('\0'), environ.size());
    const std::string_view entry = environ.substr(0, end);
    // The '=' must follow the name directly, so 'PATH' does not match 'PATHX=...'; the first
    // matching entry wins, and 'NAME=' gives an empty value.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    environ = end < environ.size() ? environ.substr(end + 1) : std::string_view{};
  }
  return std::nullopt;
}

std::optional<std::string> written_bytes(std::string_view io) {
  constexpr std::string_view kKey = "wchar: ";
  while (!io.empty()) {
    const std::size_t end = std::min(io.find('\n'), io.size());
    const std::string_view line = io.substr(0, end);
    // The value is returned as text, unparsed.
    if (line.starts_with(kKey)) return std::string(line.substr(kKey.size()));
    io = end < io.size() ? io.substr(end + 1) : std::string_view{};
  }
  return std::nullopt;
}

std::vector<int> parse_children(std::string_view text) {
  std::vector<int> children;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    text = text.substr(start);
    const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
    // Tokens that are not whole positive numbers within int range are skipped rather than failing
    // the list.
    if (const auto pid = number(text.substr(0, end)); pid && *pid > 0 && *pid <= INT32_MAX) {
      children.push_back(static_cast<int>(*pid));
    }
    text = text.substr(end);
  }
  return children;
}

std::optional<std::string> pty_name(int tty_nr) {
  // Decodes the kernel's device number: the major sits in bits 8 to 19 and the minor in bits 0 to
  // 7 and 20 to 31. Example: 34816 (0x8800) is major 136, minor 0, giving 'pts/0'. Major 137,
  // minor 5 gives 'pts/261', since each major past 136 adds 256.
  const unsigned value = static_cast<unsigned>(tty_nr);
  const unsigned major = (value >> 8) & 0xfffu;
  const unsigned minor = (value & 0xffu) | ((value >> 12) & 0xfff00u);
  if (value == 0 || major < kPtyFirstMajor || major > kPtyLastMajor) return std::nullopt;
  return "pts/" + std::to_string((major - kPtyFirstMajor) * 256u + minor);
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // A path ending in '/' gives an empty name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Example: node --require x.js /opt/lib/cli.js gives '/opt/lib/cli.js', skipping x.js as
// --require's value; '--' returns the argument after it, or nothing.
std::optional<std::string> script_argument(const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string_view arg = argv[i];
    if (one_of(arg, kNoScriptOptions)) return std::nullopt;
    if (arg == "--") return i + 1 < argv.size() ? std::optional(argv[i + 1]) : std::nullopt;
    if (one_of(arg, kOptionsWithValue)) {
      ++i;
      continue;
    }
    // Other options, including '--opt=value' forms, are skipped as single arguments.
    if (arg.starts_with('-')) continue;
    return argv[i];
  }
  return std::nullopt;
}

bool is_interpreter(std::string_view exe_or_name) {
  const std::string_view name = base_name(exe_or_name);
  return name == "node" || name == "nodejs" || name.starts_with("node-") || name == "bun";
}

Program classify_process(const ProcessView& process) {
  const std::vector<std::string_view> names = names_of(process);
  for (const std::string_view name : names) {
    // A tool name anywhere among the names wins before any package or script check.
    if (auto tool = tool_named(name)) return *tool;
  }
  // A native binary that npm put in the tool's package under another name ("claude.exe").
  if (auto tool = tool_in_package(process.exe)) return *tool;
  if (!process.script.empty()) {
    if (auto tool = tool_of_script(process.script)) return *tool;
  }
  // The script as written (the npm bin link's own name) when its real path was not readable.
  if (is_interpreter(process.exe.empty() ? process.comm : process.exe)) {
    if (const auto script = script_argument(process.argv)) {
      if (auto tool = tool_of_script(*script)) return *tool;
    }
  }
  // Multiplexer comes before shell, so a process carrying both names counts as tmux.
  for (const std::string_view name : names) {
    if (is_tmux(name)) return {Program::Kind::Multiplexer, Profile::Terminal, {}, "tmux"};
  }
  for (const std::string_view name : names) {
    for (const ShellName& shell : kShells) {
      if (name == shell.name) {
        return {Program::Kind::Shell, Profile::Terminal, shell.variant, std::string(shell.name)};
      }
    }
  }
  Program other;
  // Anything else is Other and takes its last name, comm when known; a process with no names gets
  // an empty name.
  other.name = names.empty() ? std::string() : std::string(names.back());
  return other;
}

}  // namespace thumbdeck
