// What runs in the focused window, as the focus watcher found it, and how it applies to the
// engine's settings. Pure: no files, no threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/profile_ids.h"

namespace thumbdeck {

struct EngineSettings;

// A terminal's foreground program, classified.
struct Detection {
  // The tool's profile, or the terminal profile for a shell or any other program.
  Profile profile = Profile::Terminal;
  // The shell when one is in the foreground; unknown for anything else.
  TerminalVariant variant = TerminalVariant::Unknown;
  // What was recognised: "claude", "codex", "gemini", "bash", "zsh", or the program's own name.
  std::string program;
  // The terminal's process name ("xterm", "foot").
  std::string terminal;

  bool operator==(const Detection&) const = default;
};

// "claude in xterm"; the program alone when the terminal has no name.
std::string describe(const Detection& detection);

// Puts a detection in effect while the profile is automatic: the profile, and the detected
// shell as the terminal variant (the user's saved variant for a tool). Returns whether the
// settings changed; a pinned profile is left alone.
bool apply_detection(EngineSettings& settings, const Detection& detection);

// The last thing the watcher found, for the page and for switching Automatic back on.
struct FocusFinding {
  // The focused window the finding is about (0: none).
  std::uint64_t window_id = 0;
  // What runs in it; nothing for a window that is not a terminal.
  std::optional<Detection> detection;
  // The last detection made in any terminal, kept across non-terminal windows.
  std::optional<Detection> last_terminal;

  bool operator==(const FocusFinding&) const = default;
};

}  // namespace thumbdeck
