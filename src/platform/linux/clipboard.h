// The desktop's clipboard, for input paths that paste what the keyboard layout cannot type
// (see the .cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"

namespace thumbdeck {

// One type of what the clipboard holds.
struct ClipboardRepresentation {
  std::string type;   // a MIME type ("text/plain;charset=utf-8", "image/png") or an X11 target
  std::string bytes;  // the content, as the owner gave it
  bool operator==(const ClipboardRepresentation&) const = default;
};

// Everything the clipboard holds: each type its owner offers, in the owner's order. No
// representations: nothing is copied.
struct ClipboardContent {
  std::vector<ClipboardRepresentation> representations;

  bool empty() const { return representations.empty(); }
  // The bytes offered as `type`, or null.
  const std::string* find(std::string_view type) const;
  // The same types with the same bytes, in any order.
  bool same_as(const ClipboardContent& other) const;
  bool operator==(const ClipboardContent&) const = default;
};

inline constexpr const char* kClipboardTextType = "text/plain;charset=utf-8";
// The type clipboard managers (Klipper, and those that follow it) look for to keep a copy out
// of their history: its content "secret" marks a password or other private text.
inline constexpr const char* kPasswordManagerHintType = "x-kde-passwordManagerHint";

// `utf8` as the types terminals and toolkits ask for (UTF-8 text on Wayland and X11), with the
// password manager hint, so that a clipboard manager does not record typed text.
ClipboardContent secret_text(std::string_view utf8);

// Whether `content` carries the password manager hint: it must never come back without it.
bool is_secret(const ClipboardContent& content);

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // What the clipboard holds now, every type of it. Error: it cannot be read, or it holds more
  // than write() can offer again (too many types, too many bytes, types this clipboard cannot
  // offer together), so that a caller leaves it alone rather than lose part of it.
  virtual Result<ClipboardContent> read() = 0;
  // Makes `content` the clipboard's content, all of its types at once; returns once a paste
  // would receive it. An empty content empties the clipboard.
  virtual Status write(const ClipboardContent& content) = 0;
  // Whether the clipboard still holds what the last write() put there (`written`), and not a
  // copy made since by anyone else, even of the same text.
  virtual Result<bool> holds(const ClipboardContent& written) = 0;
};

// Which session's clipboard to talk to.
enum class ClipboardSession { Wayland, X11 };

// The session's clipboard: read through Debian's command-line tools (wl-paste, xclip), written
// by a selection owner in this process (Xlib on X11; the data-control protocol on Wayland
// where the compositor offers it, else wl-copy, which offers one type of text).
std::unique_ptr<Clipboard> desktop_clipboard(ClipboardSession session,
                                             std::shared_ptr<ProcessLauncher> processes);

// The clipboard of the session the environment names (WAYLAND_DISPLAY first, then DISPLAY);
// null on the console, where there is none.
std::unique_ptr<Clipboard> session_clipboard(std::shared_ptr<ProcessLauncher> processes);

}  // namespace thumbdeck
