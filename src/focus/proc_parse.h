// The pure half of reading /proc: parsing a process's stat line and command line, decoding its
// controlling terminal, and recognising the program a process runs (a coding tool, a shell,
// tmux, anything else). No file is touched here, so every rule is testable on plain text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/profile_ids.h"

namespace thumbdeck {

// The fields of /proc/<pid>/stat the walk uses.
struct ProcStat {
  int pid = 0;
  std::string comm;  // at most 15 bytes, as the kernel keeps it
  int ppid = 0;
  int pgrp = 0;
  int session = 0;
  int tty_nr = 0;  // 0: no controlling terminal
  int tpgid = -1;  // the foreground process group of that terminal; -1: none
  char state = 0;  // 'R', 'S', 'Z' (a zombie: exited, not yet reaped) ...

  bool operator==(const ProcStat&) const = default;
};

// Nothing for text that is not a stat line. The name sits in parentheses and may itself hold
// blanks and parentheses, so the fields after it are found from the last ')'.
std::optional<ProcStat> parse_stat(std::string_view text);

// The arguments of /proc/<pid>/cmdline (NUL-separated, the last one NUL-terminated or cut
// short); at most `max_args` arguments are kept.
std::vector<std::string> parse_cmdline(std::string_view bytes, std::size_t max_args = 64);

// The child process ids listed in /proc/<pid>/task/<tid>/children.
std::vector<int> parse_children(std::string_view text);

// The value of `name` in /proc/<pid>/environ (NUL-separated "NAME=value" entries); nothing
// when it is not there.
std::optional<std::string> environment_value(std::string_view environ, std::string_view name);

// The bytes a process has written ("wchar" in /proc/<pid>/io); nothing without that line.
std::optional<std::string> written_bytes(std::string_view io);

// The device name under /dev of a controlling terminal number ("pts/3"), for pseudo-terminals
// only; nothing otherwise.
std::optional<std::string> pty_name(int tty_nr);

// The last path component ("/usr/bin/zsh" -> "zsh"; "-bash" stays "-bash").
std::string_view base_name(std::string_view path);

// For an interpreter's argument list (node's), the script it runs: the first argument after
// argv[0] that is not an option, skipping the values of options that take one. Nothing when
// the interpreter runs no file (-e, -p, a REPL).
std::optional<std::string> script_argument(const std::vector<std::string>& argv);

// What a process runs, from what /proc tells about it.
struct ProcessView {
  std::string comm;
  std::string exe;  // real path of /proc/<pid>/exe; empty when unreadable
  std::vector<std::string> argv;
  // For an interpreter, the real path of its script argument; empty otherwise or unknown.
  std::string script;
};

struct Program {
  enum class Kind { Tool, Shell, Multiplexer, Other };
  Kind kind = Kind::Other;
  Profile profile = Profile::Terminal;                 // for a tool
  TerminalVariant variant = TerminalVariant::Unknown;  // for a shell
  std::string name;                                    // "claude", "zsh", "tmux", "vim"

  bool operator==(const Program&) const = default;
};

// Whether the executable is a JavaScript runtime whose script decides what runs.
bool is_interpreter(std::string_view exe_or_name);

// Recognises claude, codex and gemini by name (a native binary, the link npm puts in its bin
// folder, a process title) or by the package their script lives in; bash, zsh and pwsh; tmux.
Program classify_process(const ProcessView& process);

}  // namespace thumbdeck
