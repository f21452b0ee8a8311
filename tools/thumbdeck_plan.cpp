// thumbdeck-plan: runs the binding planner or the binding removal on files, for scripts.
//
//   thumbdeck-plan plan PROFILE < CURRENT
//       {"content": TEXT, "preview": [...], "conflicts": [...]}, exit 0; {"error": TEXT}, exit 1
//   thumbdeck-plan remove PROFILE [PREINSTALL_FILE] < CURRENT
//       {"content": TEXT}, exit 0; {"error": TEXT}, exit 1
//   thumbdeck-plan read PROFILE < FILE      (claude and gemini)
//       {"value": VALUE}: the file as this program's reader sees it, for comparisons with other
//       readers; {"error": TEXT}, exit 1
//
// PROFILE is a profile id ("claude", "gemini", "codex", "terminal"). The current file is read
// from standard input as bytes. An empty or missing PREINSTALL_FILE means there was no file
// before installation. Wrong usage prints a line on standard error and exits 2.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "adapters/binding_plan.h"
#include "adapters/binding_removal.h"
#include "domain/profile_ids.h"
#include "formats/json_text.h"
#include "formats/jsonc.h"

namespace {

using nlohmann::json;

std::string read_stdin() {
  std::string bytes;
  char buffer[65536];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, count);
  return bytes;
}

// The file's bytes; nothing when the name is empty or the file cannot be opened.
std::optional<std::string> read_file(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int print(const json& object, int status) {
  std::cout << object.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  return status;
}

// The whole file as a plain value: strict JSON for Claude Code, the JSONC reader for Gemini CLI.
int read_value(thumbdeck::Profile profile, const std::string& text) {
  if (profile == thumbdeck::Profile::Claude) {
    auto value = thumbdeck::parse_strict_json(text);
    if (!value.ok()) return print({{"error", value.error()}}, 1);
    return print({{"value", *value}}, 0);
  }
  auto document = thumbdeck::JsoncDocument::parse(text);
  if (!document.ok()) return print({{"error", document.error()}}, 1);
  const thumbdeck::JsoncNode* root = document->root();
  const auto value = root ? thumbdeck::jsonc_read(*root) : std::optional<json>(json());
  if (!value) return print({{"error", "the value has no plain form"}}, 1);
  return print({{"value", *value}}, 0);
}

int usage() {
  std::cerr << "usage: thumbdeck-plan plan PROFILE < CURRENT\n"
               "       thumbdeck-plan remove PROFILE [PREINSTALL_FILE] < CURRENT\n"
               "       thumbdeck-plan read claude|gemini < FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const std::string profile_text = argv[2];
  const bool plan_usage = command == "plan" && argc == 3;
  const bool remove_usage = command == "remove" && argc <= 4;
  const bool read_usage =
      command == "read" && argc == 3 && (profile_text == "claude" || profile_text == "gemini");
  if (!plan_usage && !remove_usage && !read_usage) return usage();

  const std::optional<thumbdeck::Profile> profile = thumbdeck::parse_profile(profile_text);
  if (!profile) return print({{"error", "Unknown profile id: " + profile_text}}, 1);
  const std::string current = read_stdin();
  if (command == "read") return read_value(*profile, current);

  if (command == "plan") {
    auto plan = thumbdeck::plan_bindings(*profile, current);
    if (!plan.ok()) return print({{"error", plan.error()}}, 1);
    return print(
        {{"content", plan->content}, {"preview", plan->preview}, {"conflicts", plan->conflicts}},
        0);
  }
  const std::optional<std::string> preinstall = read_file(argc == 4 ? argv[3] : "");
  auto removed = thumbdeck::remove_bindings(
      *profile, current, preinstall ? std::optional<std::string_view>(*preinstall) : std::nullopt);
  if (!removed.ok()) return print({{"error", removed.error()}}, 1);
  return print({{"content", *removed}}, 0);
}
