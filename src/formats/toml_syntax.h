// Inside the TOML editor: the lossless syntax (lines, keys, values) and the table model built on
// it. Not for use outside src/formats.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace thumbdeck::toml_detail {

// Owns every piece of text the syntax refers to: the source first, then the text of edits.
class Arena {
 public:
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::deque<std::string> texts_;
};

struct Key {
  std::string_view raw;                 // as written: parts, dots and the blanks between them
  std::vector<std::string_view> parts;  // decoded names
};

struct Value;

struct InlineEntry {
  std::string_view before;  // blanks after '{' or ','
  Key key;
  std::string_view equals;  // blanks, '=', blanks
  std::unique_ptr<Value> value;
  std::string_view after;  // blanks before ',' or '}'
  bool comma = false;
};

struct Value {
  enum class Kind { String, Integer, Float, Boolean, DateTime, Array, InlineTable };
  Kind kind = Kind::String;
  std::string_view raw;                          // the text, for every kind but inline tables
  std::string_view text;                         // strings: the decoded text
  std::vector<std::unique_ptr<Value>> elements;  // arrays (rendered from `raw`)
  std::vector<InlineEntry> entries;              // inline tables
  std::string_view empty_inside;                 // inline tables without entries
};

// One statement line of the document: a blank or comment line, a key/value pair (whose value may
// run over several lines) or a table header.
struct Item {
  enum class Kind { Blank, KeyValue, Table, ArrayTable };
  Kind kind = Kind::Blank;
  std::size_t offset = 0;   // where the item starts in the source (parse errors only)
  std::string_view indent;  // leading blanks
  Key key;                  // key/value: the key; headers: the table name
  std::string_view equals;  // key/value
  std::unique_ptr<Value> value;
  std::string_view header;   // headers: from '[' to ']' inclusive
  std::string_view trail;    // blanks and comment after the statement; a blank line's comment
  std::string_view newline;  // "\n", "\r\n", or empty on a last line without one
};

struct ParsedText {
  std::string_view prefix;  // a byte order mark, when present
  std::vector<std::unique_ptr<Item>> items;
  std::string_view newline = "\n";  // the first line break of the text, for new lines
};

// Parses TOML text into lines; semantic rules are checked by build_tables().
Result<ParsedText> parse_syntax(std::string_view text, Arena& arena);

std::string render_value(const Value& value);
void render_value(const Value& value, std::string& out);

// ---- the table model ----

struct Table;

struct Node {
  enum class Kind { Table, ArrayOfTables, Value };
  Kind kind = Kind::Value;
  Table* table = nullptr;         // Table
  std::vector<Table*> elements;   // ArrayOfTables
  const Value* value = nullptr;   // Value
  Item* item = nullptr;           // Value: the key/value line that defines it, if any
  Value* inline_table = nullptr;  // Value: the inline table whose entry defines it, if any
  std::size_t inline_index = 0;
};

struct Table {
  enum class Origin { Root, Header, Implicit, Dotted, Inline, ArrayElement };
  Origin origin = Origin::Root;
  std::vector<std::string_view> path;                       // absolute
  std::vector<std::pair<std::string_view, Node>> children;  // document order
  std::unordered_map<std::string_view, std::size_t> index;

  Item* header = nullptr;        // Header, ArrayElement: the header line of its section
  Item* first_header = nullptr;  // Implicit: the first header that needed it
  // Dotted tables and implicit tables extended by dotted keys: the section those keys stand in
  // (`section_set`, header line or nullptr for the root section) or the inline table holding
  // them, the path from that section's or inline table's table, and the last line using them.
  bool section_set = false;
  Item* section = nullptr;
  Table* section_table = nullptr;
  Value* inline_container = nullptr;  // also an inline table's own value
  std::vector<std::string_view> relative;
  Item* last_item = nullptr;

  bool defined = false;     // defined by a header
  int dotted_section = -1;  // section whose dotted keys first went through it
  bool frozen = false;      // inline tables and all within them

  Node* find(std::string_view name) {
    const auto it = index.find(name);
    return it == index.end() ? nullptr : &children[it->second].second;
  }
  const Node* find(std::string_view name) const {
    const auto it = index.find(name);
    return it == index.end() ? nullptr : &children[it->second].second;
  }
  Node& add(std::string_view name) {
    index.emplace(name, children.size());
    return children.emplace_back(name, Node{}).second;
  }
};

struct TableModel {
  std::deque<Table> tables;
  Table* root = nullptr;
};

// Builds the tables of a parsed text, checking that no key or table is defined twice and that no
// table is extended where TOML forbids it. `text` locates errors.
Result<TableModel> build_tables(const ParsedText& parsed, std::string_view text);

// "line L, column C" of a source offset.
std::string locate(std::string_view text, std::size_t offset);

}  // namespace thumbdeck::toml_detail
