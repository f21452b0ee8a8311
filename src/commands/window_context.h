// The frontmost-window context the page shows and hands to the text rewriting: application
// name, window title, a short application id and, for code editors, the edited file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "focus/detection.h"
#include "platform/window_query.h"

namespace thumbdeck {

class FocusReport;

struct WindowContext {
  std::string app_name = "Unknown";
  std::string window_title;
  std::optional<std::string> file_name;
  std::optional<std::string> file_extension;
  std::string app_id = "unknown";
  // What runs in the window when it is a terminal ("claude in xterm").
  std::optional<std::string> detected;

  bool operator==(const WindowContext&) const = default;
};

struct FileInfo {
  std::optional<std::string> file_name;
  std::optional<std::string> file_extension;

  bool operator==(const FileInfo&) const = default;
};

// Keys in this order: app_name, window_title, file_name, file_extension, app_id; then
// "detected" only for a window where something was detected, so other records keep their text.
Json to_json(const WindowContext& context);

// A short id for an application name: a fixed family ("vscode", "terminal", "chrome", ...) or
// the first word of the name's letters and digits, or "unknown".
std::string classify_app(std::string_view app_name);

// The file in a code editor's title ("main.rs - project - Visual Studio Code"); both fields
// null for other applications and titles.
FileInfo extract_file_info(std::string_view app_id, std::string_view window_title);

// The record for what the window system answered; the fixed "Unknown" record for nothing.
// `finding` names what runs in the window when it is about this same window.
WindowContext window_context_from(const std::optional<FrontmostApp>& app,
                                  const FocusFinding& finding = {});

// The command body: never fails. An empty query answers the fixed "Unknown" record; without a
// focus report nothing is detected. `unavailable`, the desktop's reason for never telling
// which window is focused, goes into the unknown record as "reason".
Result<Json> get_window_context(const FrontmostAppQuery& frontmost_app,
                                const FocusReport* focus = nullptr,
                                const std::optional<std::string>& unavailable = std::nullopt);

}  // namespace thumbdeck
