// What the focus walk reads from /proc, from arbitrary bytes: a process's stat line, its command
// line, its environment, its children list and its io counters, and the recognition of the
// program from them. No crash or sanitizer report; every answer is made of the input's own
// bytes and within its limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "focus/proc_parse.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace thumbdeck;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto stat = parse_stat(input)) {
    fuzz::require(stat->pid > 0, "a stat line with a pid that is no process");
    fuzz::require(stat->comm.size() + 2 <= input.size(), "a name longer than the line");
    fuzz::require(stat->state != 0, "a stat line without a state");
    if (const auto pty = pty_name(stat->tty_nr)) {
      fuzz::require(pty->starts_with("pts/"), "a terminal name outside /dev/pts");
    }
  }

  const auto argv = parse_cmdline(input, 8);
  fuzz::require(argv.size() <= 8, "more arguments than asked for");
  std::size_t total = 0;
  for (const std::string& arg : argv) {
    fuzz::require(arg.find('\0') == std::string::npos, "an argument holding a NUL");
    total += arg.size() + 1;
  }
  fuzz::require(total <= input.size() + 1, "arguments longer than the command line");

  if (const auto value = environment_value(input, "TMUX_TMPDIR")) {
    fuzz::require(input.find("TMUX_TMPDIR=" + *value) != std::string_view::npos,
                  "a value that is not in the environment");
    fuzz::require(value->find('\0') == std::string::npos, "a value holding a NUL");
  }

  for (const int child : parse_children(input)) {
    fuzz::require(child > 0, "a child that is no process");
  }

  if (const auto written = written_bytes(input)) {
    fuzz::require(written->find('\n') == std::string::npos, "a counter spanning lines");
  }

  // The program, as the walk recognises it from a process's name, executable and arguments.
  ProcessView view;
  view.argv = argv;
  view.comm = std::string(input.substr(0, 15));
  view.exe = argv.empty() ? std::string() : argv.front();
  view.script = argv.size() > 1 ? argv[1] : std::string();
  const Program program = classify_process(view);
  if (program.kind == Program::Kind::Tool) {
    fuzz::require(program.profile != Profile::Terminal, "a tool without its profile");
  }
  if (program.kind == Program::Kind::Shell) {
    fuzz::require(program.variant != TerminalVariant::Unknown, "a shell without its variant");
  }
  if (const auto script = script_argument(argv)) {
    bool among = false;
    for (const std::string& arg : argv) among = among || arg == *script;
    fuzz::require(among, "a script that is none of the arguments");
  }
  return 0;
}
