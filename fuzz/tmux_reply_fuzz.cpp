// tmux as the focus walk meets it, from arbitrary bytes: the answer to '#{pane_pid}', and the
// socket named by a client's command line and TMUX_TMPDIR (both the client's, so anyone's). No
// crash or sanitizer report; a pane is a positive number written as the answer says, and the
// socket is the client's -S path or a name under its directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "focus/proc_parse.h"
#include "focus/tmux_query.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace thumbdeck;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto pane = parse_pane_pid(input)) {
    fuzz::require(*pane > 0, "a pane that is no process");
    std::string_view digits = input;
    if (digits.ends_with('\n')) digits.remove_suffix(1);
    while (digits.starts_with('0')) digits.remove_prefix(1);  // "042" says 42
    fuzz::require(digits == std::to_string(*pane), "a pane the answer does not say");
  }

  // The input as the client's command line, its last argument also as TMUX_TMPDIR.
  TmuxClient client;
  client.pid = 1;
  client.tty = "/dev/pts/1";
  client.argv = parse_cmdline(input);
  if (!client.argv.empty()) client.tmux_tmpdir = client.argv.back();
  client.uid = 1000;
  const std::string socket = tmux_socket_of(client);
  bool named = socket.find("/tmux-1000/") != std::string::npos;
  for (const std::string& arg : client.argv) {
    named = named || socket == arg || (arg.starts_with("-S") && socket == arg.substr(2));
  }
  fuzz::require(named, "a socket the client did not name");
  return 0;
}
