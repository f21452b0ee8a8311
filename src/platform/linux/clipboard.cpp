// The desktop's clipboard through Debian's command-line tools, run as child processes.
// Implements: reading the clipboard's content in one type (text as UTF-8 when the owner offers
// text, else the first MIME type it offers), making given content the clipboard's, emptying it.
// On Wayland through wl-clipboard (wl-copy, wl-paste): it uses the data-control protocol where
// the compositor offers it (wlroots compositors, KDE Plasma) and otherwise a short-lived client
// of the compositor's own clipboard (GNOME), which are the two ways Wayland allows; writing a
// Wayland client for each here would duplicate what the packaged tool already does right. On
// X11 through xclip, whose background process is the selection owner until another client
// takes the selection.
// Lacks: keeping every type the earlier owner offered (one is kept, so a rich-text copy comes
// back as plain text); the primary selection.
#include "platform/linux/clipboard.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;

constexpr auto kToolTimeLimit = 5s;
// How long a write is given to become what a paste receives: wl-copy and xclip hand the
// selection to a background process after they exit.
constexpr auto kWriteSettleLimit = 2s;
constexpr auto kWriteSettleStep = 10ms;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The one type kept from what the owner offers: text as UTF-8 when there is text, else the
// first MIME type (an image, a file list).
std::optional<std::string> type_to_keep(const std::vector<std::string>& offered) {
  for (const char* text : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING"}) {
    for (const std::string& type : offered) {
      if (type == text) return type;
    }
  }
  for (const std::string& type : offered) {
    if (type.find('/') != std::string::npos) return type;
  }
  return std::nullopt;
}

class CommandLineClipboard final : public Clipboard {
 public:
  CommandLineClipboard(ClipboardSession session, std::shared_ptr<ProcessLauncher> processes)
      : session_(session), processes_(std::move(processes)) {}

  Result<std::optional<ClipboardContent>> read() override {
    TD_TRY_ASSIGN(const std::optional<std::string> types,
                  run(session_ == ClipboardSession::Wayland
                          ? std::vector<std::string>{"wl-paste", "--list-types"}
                          : std::vector<std::string>{"xclip", "-selection", "clipboard", "-o", "-t",
                                                     "TARGETS"}));
    // Both tools fail when nothing is copied.
    if (!types.has_value()) return std::optional<ClipboardContent>();
    const auto type = type_to_keep(lines_of(*types));
    if (!type) return std::optional<ClipboardContent>();
    TD_TRY_ASSIGN(std::optional<std::string> bytes, read_type(*type));
    if (!bytes.has_value()) return std::optional<ClipboardContent>();
    return std::optional<ClipboardContent>(ClipboardContent{*type, std::move(*bytes)});
  }

  Status write(const ClipboardContent& content) override {
    const std::string type = tool_type(content.type);
    auto child = processes_->spawn(
        {session_ == ClipboardSession::Wayland
             ? std::vector<std::string>{"wl-copy", "--type", type}
             : std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", type, "-i"},
         std::nullopt, false});
    if (!child) return make_error(not_started(child.error()));
    if (Status written = (*child)->write_input(content.bytes); !written) {
      return make_error("the clipboard could not be written: " + written.error());
    }
    (*child)->close_input();
    child->reset();  // waits for the tool, which leaves a background process holding the content
    const auto deadline = std::chrono::steady_clock::now() + kWriteSettleLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto now = read_type(type);
      if (now && now->has_value() && **now == content.bytes) return {};
      std::this_thread::sleep_for(kWriteSettleStep);
    }
    return make_error("the clipboard did not take the text");
  }

  Status clear() override {
    if (session_ == ClipboardSession::Wayland) {
      TD_TRY(run({"wl-copy", "--clear"}));
      return {};
    }
    // xclip cannot give the selection up; an empty text is the nearest to nothing.
    return write({"UTF8_STRING", ""});
  }

 private:
  // The tool's name for `type`: X11 calls UTF-8 text UTF8_STRING.
  std::string tool_type(const std::string& type) const {
    if (session_ == ClipboardSession::X11 && type == kClipboardTextType) return "UTF8_STRING";
    return type;
  }

  Result<std::optional<std::string>> read_type(const std::string& type) {
    return run(
        session_ == ClipboardSession::Wayland
            ? std::vector<std::string>{"wl-paste", "--no-newline", "--type", type}
            : std::vector<std::string>{"xclip", "-selection", "clipboard", "-o", "-t", type});
  }

  // The tool's standard output; nothing when it exits unsuccessfully (an empty clipboard).
  // Error: the tool cannot be started or does not finish.
  Result<std::optional<std::string>> run(std::vector<std::string> argv) {
    ProcessRequest request;
    request.argv = std::move(argv);
    request.time_limit = kToolTimeLimit;
    request.output_limit = 64 << 20;
    auto outcome = processes_->run(request);
    if (!outcome) return make_error(not_started(outcome.error()));
    if (outcome->ending == ProcessOutcome::Ending::TimedOut) {
      return make_error(request.argv.front() + " did not answer");
    }
    if (outcome->ending != ProcessOutcome::Ending::Exited || outcome->exit_code != 0) {
      return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(outcome->standard_output));
  }

  std::string not_started(const std::string& error) const {
    return error + " (install the " +
           (session_ == ClipboardSession::Wayland ? "wl-clipboard" : "xclip") + " package)";
  }

  ClipboardSession session_;
  std::shared_ptr<ProcessLauncher> processes_;
};

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::unique_ptr<Clipboard> command_line_clipboard(ClipboardSession session,
                                                  std::shared_ptr<ProcessLauncher> processes) {
  return std::make_unique<CommandLineClipboard>(session, std::move(processes));
}

std::unique_ptr<Clipboard> session_clipboard(std::shared_ptr<ProcessLauncher> processes) {
  if (is_set("WAYLAND_DISPLAY")) {
    return command_line_clipboard(ClipboardSession::Wayland, std::move(processes));
  }
  if (is_set("DISPLAY")) return command_line_clipboard(ClipboardSession::X11, std::move(processes));
  return nullptr;
}

}  // namespace thumbdeck
