// sway's IPC payloads, from arbitrary bytes: GET_TREE's answer and the window and workspace
// events. No crash, sanitizer report or run-away time however the tree nests; a focused window
// found has a name or a process, and a process id that can be one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "platform/linux/sway_ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace thumbdeck;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto window = sway_focused_window_in(input)) {
    fuzz::require(window->name || window->pid, "a window with neither name nor process");
    if (window->pid) fuzz::require(*window->pid > 0, "a process id that is no process");
  }
  (void)sway_event_is_notice(kSwayWindowEvent, input);
  (void)sway_event_is_notice(kSwayWorkspaceEvent, input);
  return 0;
}
