/*
 * Builds the frontmost-window record from what the window system and the focus report say. The
 * application name is lower-cased and matched against substring markers to get a short app id.
 * That id decides whether the title is parsed for an edited file. A terminal detection is attached
 * only when it concerns the same window. get_window_context gathers both inputs, either of which
 * may be absent, and serializes the record.
 */
#include "commands/window_context.h"

#include <vector>

#include "common/unicode_text.h"
#include "common/utf8.h"
#include "focus/focus_report.h"
#include "platform/platform.h"

namespace thumbdeck {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, const std::vector<std::string_view>& parts) {
  for (const std::string_view part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}

struct Family {
  std::vector<std::string_view> markers;
  std::string_view id;
};

// Tried in order after the code-editor rule; the first family whose marker occurs wins.
const std::vector<Family> kFamilies = {
    {{"terminal", "iterm", "warp", "alacritty", "kitty", "hyper"}, "terminal"},
    {{"chrome"}, "chrome"},
    {{"firefox"}, "firefox"},
    {{"safari"}, "safari"},
    {{"slack"}, "slack"},
    {{"discord"}, "discord"},
    {{"notion"}, "notion"},
    {{"figma"}, "figma"},
    {{"xcode"}, "xcode"},
    {{"intellij", "webstorm", "pycharm"}, "jetbrains"},
    {{"cursor"}, "cursor"},
};

}  // namespace

Json to_json(const WindowContext& context) {
  Json out = Json::object();
  out["app_name"] = context.app_name;
  out["window_title"] = context.window_title;
  out["file_name"] = context.file_name ? Json(*context.file_name) : Json(nullptr);
  out["file_extension"] = context.file_extension ? Json(*context.file_extension) : Json(nullptr);
  out["app_id"] = context.app_id;
  if (context.detected) out["detected"] = *context.detected;
  return out;
}

std::string classify_app(std::string_view app_name) {
  const std::string name = to_lower(app_name);
  // Any name containing "code" counts as the editor unless it is Xcode, whose lower-cased name
  // "xcode" also contains "code" and so goes on to the "xcode" family.
  if (contains(name, "visual studio code") ||
      (contains(name, "code") && !contains(name, "xcode"))) {
    return "vscode";
  }
  for (const Family& family : kFamilies) {
    if (contains_any(name, family.markers)) return std::string(family.id);
  }
  // The fallback: "LibreOffice Writer" lower-cases to "libreoffice writer" and gives
  // "libreoffice"; a name with no letters or digits gives "unknown".
  std::string word = first_word(keep_alphanumeric_and_white_space(name));
  return word.empty() ? "unknown" : word;
}

FileInfo extract_file_info(std::string_view app_id, std::string_view window_title) {
  if (app_id != "vscode" && app_id != "cursor") return {};
  // The title is matched as written, with its case, unlike the application name.
  if (!contains_any(window_title, {"Visual Studio Code", "VSCode", "Code - OSS"})) return {};
  // The file is the title up to the first " - ", or the whole title when there is none: "main.rs -
  // project - Visual Studio Code" gives "main.rs".
  const std::string piece = trim_white_space(window_title.substr(0, window_title.find(" - ")));
  if (const std::size_t dot = piece.rfind('.'); dot != std::string::npos) {
    // The extension is the text after the last dot, lower-cased, while the name keeps its case:
    // "Archive.TAR.GZ" gives "gz".
    return {piece, to_lower(std::string_view(piece).substr(dot + 1))};
  }
  // An unsaved buffer gets a name but no extension; any other dotless piece, such as "Makefile",
  // gives both fields null.
  if (piece.starts_with("Untitled")) return {piece, std::nullopt};
  return {};
}

WindowContext window_context_from(const std::optional<FrontmostApp>& app,
                                  const FocusFinding& finding) {
  WindowContext context;
  if (!app) return context;
  // Without a name the record keeps "Unknown", which classify_app turns into the id "unknown".
  if (app->name) context.app_name = replace_invalid_utf8(*app->name);
  context.window_title = replace_invalid_utf8(app->window_title);
  context.app_id = classify_app(context.app_name);
  FileInfo file = extract_file_info(context.app_id, context.window_title);
  context.file_name = std::move(file.file_name);
  context.file_extension = std::move(file.file_extension);
  // A finding about another window, for example one made before focus moved, is left out.
  if (finding.detection && finding.window_id == app->window_id) {
    context.detected = replace_invalid_utf8(describe(*finding.detection));
  }
  return context;
}

Result<Json> get_window_context(const FrontmostAppQuery& frontmost_app, const FocusReport* focus,
                                const std::optional<std::string>& unavailable) {
  std::optional<FrontmostApp> app;
  if (frontmost_app) app = frontmost_app();
  const FocusFinding finding = focus != nullptr ? focus->get() : FocusFinding{};
  Json out = to_json(window_context_from(app, finding));
  // The unknown record says why when the desktop never tells (GNOME, KDE on Wayland).
  if (!app && unavailable) out["reason"] = *unavailable;
  return out;
}

}  // namespace thumbdeck
