// Generated configuration files in many layout styles, and the checks that a planned text kept
// the original: shared by the format and adapter tests and by the benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace thumbdeck::sample {

// A deterministic source of choices (std::mt19937's output is the same everywhere; the standard
// distributions are not, so they are not used).
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return n == 0 ? 0 : engine_() % n; }
  bool chance(std::size_t percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& options) {
    return options[below(options.size())];
  }

 private:
  std::mt19937 engine_;
};

struct GeneratedFile {
  std::string text;
  bool plain_json = false;  // Gemini: strict JSON (no comments, no trailing commas, no BOM)
};

// ---- Gemini CLI key-binding files ----

struct GeminiStyle {
  std::string nl = "\n";
  std::string unit = "  ";
  bool one_per_line = true;
  bool hugging = false;  // [{ ... }, { ... }]
  bool multiline_objects = false;
  bool trailing_commas = false;
  bool comments = false;
  bool bom = false;
  bool final_newline = true;
};

inline GeminiStyle random_gemini_style(Dice& dice) {
  GeminiStyle style;
  style.nl = dice.chance(20) ? "\r\n" : "\n";
  style.unit = dice.pick(std::vector<std::string>{"  ", "    ", "\t"});
  const std::size_t layout = dice.below(4);
  style.one_per_line = layout != 1;
  style.hugging = layout == 3;
  style.multiline_objects = layout == 2 || layout == 3;
  style.trailing_commas = dice.chance(30);
  style.comments = dice.chance(50);
  style.bom = dice.chance(5);
  style.final_newline = dice.chance(80);
  return style;
}

inline std::string gemini_object(const GeminiStyle& style, const std::string& key,
                                 const std::string& command, const std::string& indent) {
  const std::string tc = style.trailing_commas ? "," : "";
  if (style.multiline_objects) {
    const std::string inner = style.hugging ? style.unit : indent + style.unit;
    const std::string close = style.hugging ? "" : indent;
    return "{" + style.nl + inner + "\"key\": \"" + key + "\"," + style.nl + inner +
           "\"command\": \"" + command + "\"" + tc + style.nl + close + "}";
  }
  return "{ \"key\": \"" + key + "\", \"command\": \"" + command + "\"" + tc + " }";
}

// A Gemini file with `count` elements; some keys are from the optimized table, with the same or
// another command, so that plans meet both present bindings and conflicts.
inline GeneratedFile generate_gemini(Dice& dice, std::size_t count, const GeminiStyle& style,
                                     bool use_table_keys = true) {
  static const std::vector<std::string> table_keys = {"f13", "f14", "f15", "f16", "f17", "f18"};
  static const std::vector<std::string> table_commands = {
      "input.newline",         "app.showFullTodos",    "app.showMoreLines",
      "background.toggleList", "app.showErrorDetails", "app.cycleApprovalMode"};
  GeneratedFile file;
  file.plain_json = !style.comments && !style.trailing_commas && !style.bom;
  std::string& out = file.text;
  if (style.bom) out += "\xEF\xBB\xBF";
  if (style.comments) out += "// Gemini CLI key bindings" + style.nl;
  out += "[";
  const std::string indent = style.unit;
  for (std::size_t i = 0; i < count; ++i) {
    std::string key = "ctrl+" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i);
    std::string command = "app.command" + std::to_string(i);
    if (use_table_keys && dice.chance(8)) {
      const std::size_t row = dice.below(table_keys.size());
      key = table_keys[row];
      command = dice.chance(70) ? table_commands[row] : "custom.other";
    }
    const bool last = i + 1 == count;
    if (style.one_per_line && !style.hugging) {
      out += style.nl;
      if (style.comments && dice.chance(25))
        out += indent + "// binding " + std::to_string(i) + style.nl;
      out += indent;
    } else if (i > 0) {
      out += " ";
    }
    if (style.comments && dice.chance(10)) out += "/* b" + std::to_string(i) + " */ ";
    out += gemini_object(style, key, command, indent);
    if (!last || style.trailing_commas) out += ",";
    if (style.comments && style.one_per_line && !style.hugging && dice.chance(20)) {
      out += " // note " + std::to_string(i);
    }
  }
  if (style.one_per_line && !style.hugging) {
    if (style.comments && dice.chance(30)) out += style.nl + indent + "// end of the list";
    out += style.nl;
  }
  out += "]";
  if (style.final_newline) out += style.nl;
  return file;
}

// ---- Codex CLI configuration files ----

struct CodexStyle {
  std::string nl = "\n";
  std::string indent;
  bool bom = false;
  bool comments = true;
  bool final_newline = true;
  // How the tui tables are written.
  enum class Tui {
    Absent,
    Section,
    KeymapHeaders,
    DottedRoot,
    DottedInSection,
    Inline,
    OutOfOrder,
    QuotedKeys
  };
  Tui tui = Tui::Section;
};

inline CodexStyle random_codex_style(Dice& dice) {
  CodexStyle style;
  style.nl = dice.chance(20) ? "\r\n" : "\n";
  style.indent = dice.chance(20) ? dice.pick(std::vector<std::string>{"  ", "\t"}) : "";
  style.bom = dice.chance(5);
  style.comments = dice.chance(70);
  style.final_newline = dice.chance(85);
  style.tui = static_cast<CodexStyle::Tui>(dice.below(8));
  return style;
}

// A Codex file with `tables` filler tables around the tui tables. The key map may hold the
// optimized keys (same or other action) so that plans meet present bindings and conflicts.
inline std::string generate_codex(Dice& dice, std::size_t tables, const CodexStyle& style,
                                  bool use_table_keys = true) {
  const std::string& nl = style.nl;
  const std::string& in = style.indent;
  std::string out;
  if (style.bom) out += "\xEF\xBB\xBF";
  if (style.comments) out += "# Codex configuration" + nl + nl;
  const auto editor_key = [&](bool first) -> std::string {
    if (use_table_keys && dice.chance(10))
      return dice.chance(50) ? "insert_newline = \"f13\"" : "insert_newline = \"ctrl-j\"";
    if (use_table_keys && dice.chance(5)) return "other_action = [\"f15\", \"ctrl-o\"]";
    return first ? "move_left = \"ctrl-b\"" : "move_right = [\"ctrl-f\", \"right\"]";
  };
  out += "model = \"gpt-5\"" + std::string(style.comments ? "  # the default model" : "") + nl;
  out += "approval_policy = \"on-request\"" + nl;
  using Tui = CodexStyle::Tui;
  if (style.tui == Tui::DottedRoot) {
    out += "tui.keymap.editor." + editor_key(true) + nl;
    out += "tui.notifications = true" + nl;
  } else if (style.tui == Tui::Inline) {
    out += "tui = { keymap = { editor = { " + editor_key(true) + " } } }" + nl;
  }
  const auto filler = [&](std::size_t i) {
    out += nl;
    if (style.comments) out += "# profile " + std::to_string(i) + nl;
    out += "[profiles.p" + std::to_string(i) + "]" + nl;
    out += in + "model = \"model-" + std::to_string(i) + "\"" + nl;
    out += in + "list = [1, 2, \"x\"]  " + std::string(style.comments ? "# comment" : "") + nl;
    out += in + "inline = { a = 1, b = \"two\" }" + nl;
  };
  const std::size_t before = tables / 2;
  for (std::size_t i = 0; i < before; ++i) filler(i);
  switch (style.tui) {
    case Tui::Section:
      out += nl + (style.comments ? "# terminal interface" + nl : "") + "[tui]" + nl;
      if (style.comments) out += in + "# under the header" + nl;
      out += in + "notifications = true" + nl;
      break;
    case Tui::KeymapHeaders:
      out += nl + "[tui.keymap.editor]" + nl + in + editor_key(true) + nl + in + editor_key(false) +
             nl;
      if (dice.chance(50)) {
        out += nl + "[tui.keymap.global]" + nl + in + "quit = \"ctrl-q\"" + nl;
        if (use_table_keys && dice.chance(15)) out += in + "transcript = \"f15\"" + nl;
      }
      break;
    case Tui::DottedInSection:
      out += nl + "[tui]" + nl + in + "keymap.editor." + editor_key(true) + nl + in +
             "notifications = true" + nl;
      break;
    case Tui::OutOfOrder:
      out += nl + "[tui.keymap.editor]" + nl + in + editor_key(true) + nl + nl + "[tui]" + nl + in +
             "notifications = true" + nl;
      break;
    case Tui::QuotedKeys:
      out += nl + "[\"tui\".'keymap']" + nl + in + "\"editor\"." + editor_key(true) + nl;
      break;
    default:
      break;
  }
  for (std::size_t i = before; i < tables; ++i) filler(i);
  if (style.comments && dice.chance(50)) out += nl + "# end" + nl;
  if (!style.final_newline) {
    while (out.size() >= nl.size() && out.compare(out.size() - nl.size(), nl.size(), nl) == 0) {
      out.resize(out.size() - nl.size());
    }
  }
  return out;
}

// ---- checks on a planned text ----

// The lines of `text` without their line breaks ("\n" or "\r\n").
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// `planned` equals `original` with one ',' inserted.
inline bool gained_one_comma(std::string_view original, std::string_view planned) {
  if (planned.size() != original.size() + 1) return false;
  std::size_t i = 0;
  while (i < original.size() && original[i] == planned[i]) ++i;
  return planned[i] == ',' && original.substr(i) == planned.substr(i + 1);
}

inline bool is_comment_line(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\xEF\xBB\xBF");
  if (first == std::string_view::npos) return false;
  return line[first] == '#' || line.substr(first, 2) == "//";
}

// A line that only closes an array or object introduces nothing.
inline bool is_closing_line(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && (line[first] == ']' || line[first] == '}');
}

inline bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Every line of `original` appears in `planned`, unchanged and in order (with `allow_comma`, a
// line may have gained one separating comma), and every comment block that directly introduces
// a line is still directly followed by that line. Meant for edits that add whole lines: an
// element appended to an array written on one line, or an entry added to an inline table, edits
// a line by nature. Returns what is wrong, or nothing.
inline std::optional<std::string> check_kept(std::string_view original, std::string_view planned,
                                             bool allow_comma) {
  const std::vector<std::string_view> before = split_lines(original);
  const std::vector<std::string_view> after = split_lines(planned);
  std::vector<std::size_t> position(before.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    while (at < after.size() && after[at] != before[i] &&
           !(allow_comma && gained_one_comma(before[i], after[at]))) {
      ++at;
    }
    if (at == after.size())
      return "line " + std::to_string(i + 1) + " lost or moved: " + std::string(before[i]);
    position[i] = at++;
  }
  for (std::size_t i = 0; i + 1 < before.size(); ++i) {
    if (!is_comment_line(before[i]) || is_comment_line(before[i + 1]) ||
        is_blank_line(before[i + 1]) || is_closing_line(before[i + 1])) {
      continue;
    }
    if (position[i + 1] != position[i] + 1) {
      return "something landed between the comment on line " + std::to_string(i + 1) +
             " and the line it introduces";
    }
  }
  return std::nullopt;
}

}  // namespace thumbdeck::sample
