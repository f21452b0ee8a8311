// The desktop's clipboard, for input paths that paste what the keyboard layout cannot type
// (see the .cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/process.h"

namespace thumbdeck {

// One representation of what the clipboard holds.
struct ClipboardContent {
  std::string type;   // a MIME type ("text/plain;charset=utf-8", "image/png")
  std::string bytes;  // the content, as the owner gave it
  bool operator==(const ClipboardContent&) const = default;
};

inline constexpr const char* kClipboardTextType = "text/plain;charset=utf-8";

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // What the clipboard holds now; nothing when it is empty.
  virtual Result<std::optional<ClipboardContent>> read() = 0;
  // Makes `content` the clipboard's content; returns once a paste would receive it.
  virtual Status write(const ClipboardContent& content) = 0;
  // Empties the clipboard.
  virtual Status clear() = 0;
};

// Which session's clipboard the command-line tools talk to.
enum class ClipboardSession { Wayland, X11 };

// The clipboard through Debian's command-line tools: wl-clipboard on Wayland, xclip on X11.
std::unique_ptr<Clipboard> command_line_clipboard(ClipboardSession session,
                                                  std::shared_ptr<ProcessLauncher> processes);

// The clipboard of the session the environment names (WAYLAND_DISPLAY first, then DISPLAY);
// null on the console, where there is none.
std::unique_ptr<Clipboard> session_clipboard(std::shared_ptr<ProcessLauncher> processes);

}  // namespace thumbdeck
