#include "settings/autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/safe_file.h"

namespace thumbdeck {
namespace {

constexpr const char* kEntryName = "dev.thumbdeck.Thumbdeck.desktop";
constexpr const char* kWindowProgram = "thumbdeck";

// A value of the Exec key: the path as one quoted argument (the characters special inside the
// quotes backslash-escaped, '%' doubled against field codes), then every backslash escaped once
// more, as every string value of a desktop entry is.
std::string quoted_exec(const std::string& path) {
  std::string argument = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
    argument += c;
    if (c == '%') argument += '%';
  }
  argument += '"';
  std::string value;
  for (const char c : argument) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

bool has_control_character(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

Result<std::filesystem::path> autostart_entry_path() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return make_error("Could not locate the user home directory");
  }
  return base / "autostart" / kEntryName;
}

std::string autostart_entry_text(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Thumbdeck\n"
         "Comment=Drive AI coding tools and terminals from a game controller\n"
         "Exec=" +
         quoted_exec(program.string()) +
         "\n"
         "Icon=dev.thumbdeck.Thumbdeck\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path autostart_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = self.parent_path() / kWindowProgram;
    // A line break in the path could not be written into one Exec line.
    if (::access(beside.c_str(), X_OK) == 0 && !has_control_character(beside.string())) {
      return beside;
    }
  }
  return kWindowProgram;
}

bool autostart_entry_present(const std::filesystem::path& entry) {
  std::error_code error;
  return std::filesystem::is_regular_file(entry, error);
}

Status set_autostart_entry(const std::filesystem::path& entry, bool present,
                           const std::filesystem::path& program) {
  if (present) return replace_file(entry, autostart_entry_text(program));
  if (!autostart_entry_present(entry)) return {};
  return remove_file(entry);
}

}  // namespace thumbdeck
