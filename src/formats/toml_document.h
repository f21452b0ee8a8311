// Lossless editing of TOML 1.0 documents (Codex CLI's configuration file).
//
// Why this is written here: the file belongs to the user and to another program, so an edit may
// change only the bytes it must: comments, blank lines, key quoting, number and string spelling
// and table layout all stay. toml++ (packaged for Debian, used here as the independent validator)
// parses into a value tree that drops comments and layout; no packaged C++ library edits TOML in
// place. The document model here keeps every byte of the input as lines, keys and values, and
// understands the TOML constructs a path can run through: standard tables, implicit super-tables,
// dotted keys, inline tables, arrays of tables and quoted keys.
//
// The parser checks the grammar and the table rules of TOML 1.0 (no key or table defined twice,
// no extension of inline tables or of tables made by dotted keys elsewhere). Nesting is limited to
// 256 levels, where every array, inline table and part of a dotted key or header counts one
// (Codex CLI's own reader stops at 80). Numbers of any length are read, as Codex CLI reads them;
// toml++ refuses some beyond 126 or 128 characters. It is an editor's
// parser; callers that need the verdict of an independent reader use validate_toml().
//
// Invariant: render(parse(x)) == x for every x that parses.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace thumbdeck {

namespace toml_detail {
struct Node;
}

// What an entry of a table is. Tables are the table-like entries: standard tables, implicit
// super-tables, tables made by dotted keys and inline tables.
enum class TomlEntryKind { Table, ArrayOfTables, Value };

// A read-only view of one entry; valid until the next edit of its document.
class TomlEntry {
 public:
  TomlEntryKind kind() const;
  bool is_table() const { return kind() == TomlEntryKind::Table; }
  // The text of a string value; nothing for any other entry.
  std::optional<std::string_view> string_value() const;
  // The string elements of an array value, in order (other elements are left out); nothing when
  // the entry is not an array value.
  std::optional<std::vector<std::string_view>> array_strings() const;
  // The entries of a table in document order; empty for anything else.
  std::vector<std::pair<std::string_view, TomlEntry>> entries() const;

 private:
  friend class TomlDocument;
  explicit TomlEntry(const toml_detail::Node* node) : node_(node) {}
  const toml_detail::Node* node_;
};

struct TomlLookup {
  enum class Outcome {
    Found,    // `entry` is what the path names
    Missing,  // every step before the first missing one is a table
    Blocked,  // step `blocked_at` exists but is not a table, so the path cannot go through it
  };
  Outcome outcome = Outcome::Missing;
  std::optional<TomlEntry> entry;
  std::size_t blocked_at = 0;
};

using TomlPath = std::vector<std::string>;

class TomlDocument {
 public:
  // Parses `text`; the error names the problem and the line and column where it was found.
  static Result<TomlDocument> parse(std::string_view text);
  // A document with no content.
  static TomlDocument empty();

  TomlDocument(TomlDocument&&) noexcept;
  TomlDocument& operator=(TomlDocument&&) noexcept;
  ~TomlDocument();

  TomlLookup find(const TomlPath& path) const;

  // Sets `path`, which must hold nothing yet, to the string `value`. Missing steps are created as
  // inline tables from the first missing step on. The new key goes into the existing table that
  // holds it, in that table's own style: a line in a standard table's section (after its last
  // key), an entry of an inline table, a dotted-key line beside the lines that made a dotted-key
  // table. A new root-level line goes after the existing root-level keys and before the first
  // table header. A super-table that exists only because of sub-table headers gains its own
  // header, placed before the first of those. Fails when a step is not a table.
  Status set_string(const TomlPath& path, std::string_view value);

  // Removes the value entry at `path` from the table that holds it: its line, or its entry in an
  // inline table with one separating comma. A comment on the removed line stays on a line of its
  // own. Tables left empty stay. Returns false when `path` names no value entry.
  Result<bool> erase(const TomlPath& path);

  std::string render() const;

 private:
  struct Impl;
  explicit TomlDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Parses `text` with toml++, an independent TOML 1.0 reader; the error is its description of the
// first problem with its line and column. Text nested deeper than TomlDocument::parse allows
// (256 levels, each array, inline table and key part counting one) is refused with that reader's
// error before toml++ sees it, since toml++ recurses once per level.
Status validate_toml(std::string_view text);

}  // namespace thumbdeck
