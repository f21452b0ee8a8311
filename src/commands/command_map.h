// The command table as the page and the documentation see it: the page's typed command map
// (ui/src/bridge/commands.generated.ts) and the command list of docs/BRIDGE.md, both written
// from the same rows the dispatcher runs. thumbdeck-command-map writes them and checks that the
// committed copies are current.
#pragma once

#include <string>

#include "commands/command_table.h"

namespace thumbdeck {

// An argument's type as the page's TypeScript writes it.
std::string typescript_type(ArgType type);

// The whole generated TypeScript module: the Args and Result maps, one entry per command.
std::string command_map_typescript(const CommandTable& table);

// The Markdown table of every command: name, lane, arguments, result.
std::string command_list_markdown(const CommandTable& table);

// `document` with the text between the command list's markers replaced by `list`; an error when
// the markers are missing.
Result<std::string> with_command_list(const std::string& document, const std::string& list);

inline constexpr const char* kCommandListBegin = "<!-- command list: generated, do not edit -->";
inline constexpr const char* kCommandListEnd = "<!-- end of command list -->";

}  // namespace thumbdeck
