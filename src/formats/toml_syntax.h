// Inside the TOML editor: the lossless syntax (lines, keys, values) and the table model built on
// it. Not for use outside src/formats.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "formats/utf8.h"

namespace thumbdeck::toml_detail {

struct Item;
struct Value;

// Owns every piece of text the syntax refers to (the source first, then the text of edits) and
// every line and value, so that a large document costs few allocations and pointers stay valid
// while lines are inserted and removed.
class Arena {
 public:
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }
  Item* new_item();
  Value* new_value();

 private:
  std::deque<std::string> texts_;
  std::pmr::monotonic_buffer_resource memory_;  // lines, values and their lists
  std::pmr::deque<Item> items_{&memory_};
  std::pmr::deque<Value> values_{&memory_};
};

// The decoded names of a dotted key; most keys have one to three, kept without allocating.
class KeyParts {
 public:
  void push_back(std::string_view part) {
    if (size_ < kInline) {
      inline_[size_] = part;
    } else {
      if (size_ == kInline) overflow_.assign(inline_.begin(), inline_.end());
      overflow_.push_back(part);
    }
    ++size_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string_view* begin() const {
    return size_ <= kInline ? inline_.data() : overflow_.data();
  }
  const std::string_view* end() const { return begin() + size_; }
  std::string_view operator[](std::size_t i) const { return begin()[i]; }
  std::string_view back() const { return begin()[size_ - 1]; }

 private:
  static constexpr std::size_t kInline = 3;
  std::array<std::string_view, kInline> inline_{};
  std::vector<std::string_view> overflow_;
  std::size_t size_ = 0;
};

struct Key {
  std::string_view raw;  // as written: parts, dots and the blanks between them
  KeyParts parts;        // decoded names
};

struct InlineEntry {
  std::string_view before;  // blanks after '{' or ','
  Key key;
  std::string_view equals;  // blanks, '=', blanks
  Value* value = nullptr;
  std::string_view after;  // blanks before ',' or '}'
  bool comma = false;
};

struct Value {
  explicit Value(std::pmr::memory_resource* memory) : elements(memory), entries(memory) {}

  enum class Kind { String, Integer, Float, Boolean, DateTime, Array, InlineTable };
  Kind kind = Kind::String;
  std::string_view raw;                   // the text, for every kind but inline tables
  std::string_view text;                  // strings: the decoded text
  std::pmr::vector<Value*> elements;      // arrays (rendered from `raw`)
  std::pmr::vector<InlineEntry> entries;  // inline tables
  std::string_view empty_inside;          // inline tables without entries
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
  Value* value = nullptr;
  std::string_view header;   // headers: from '[' to ']' inclusive
  std::string_view trail;    // blanks and comment after the statement; a blank line's comment
  std::string_view newline;  // "\n", "\r\n", or empty on a last line without one
};

struct ParsedText {
  std::string_view prefix;          // a byte order mark, when present
  std::vector<Item*> items;         // in document order; they live in the arena
  std::string_view newline = "\n";  // the first line break of the text, for new lines
};

inline Item* Arena::new_item() { return &items_.emplace_back(); }
inline Value* Arena::new_value() { return &values_.emplace_back(&memory_); }

// Parses TOML text into lines; semantic rules are checked by build_tables(). `over_limit`, when
// given, tells whether a failure was the nesting limit rather than the grammar.
Result<ParsedText> parse_syntax(std::string_view text, Arena& arena, bool* over_limit = nullptr);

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
  explicit Table(std::pmr::memory_resource* memory) : children(memory), index_(memory) {}

  enum class Origin { Root, Header, Implicit, Dotted, Inline, ArrayElement };
  Origin origin = Origin::Root;
  Table* parent = nullptr;  // nullptr for the root and for inline tables inside arrays
  std::string_view name;    // the name in its parent
  std::pmr::vector<std::pair<std::string_view, Node>> children;  // document order

  Item* header = nullptr;        // Header, ArrayElement: the header line of its section
  Item* first_header = nullptr;  // Implicit: the first header that needed it
  // Dotted tables and implicit tables extended by dotted keys: the section those keys stand in
  // (`section_set`, header line or nullptr for the root section) or the inline table holding
  // them, the path from that section's or inline table's table, and the last line using them.
  // The path is the first `relative_size` parts of the key that first went through the table,
  // kept as a reference so that a key of many parts costs memory in proportion to its length.
  bool section_set = false;
  Item* section = nullptr;
  Value* inline_container = nullptr;  // also an inline table's own value
  const KeyParts* relative_key = nullptr;
  std::size_t relative_size = 0;
  Item* last_item = nullptr;

  bool defined = false;     // defined by a header
  int dotted_section = -1;  // section whose dotted keys first went through it
  bool frozen = false;      // inline tables and all within them

  // The path from the section's or inline table's table down to this one.
  std::vector<std::string_view> relative() const {
    if (!relative_key) return {};
    return {relative_key->begin(), relative_key->begin() + relative_size};
  }

  // The names from the root down to this table.
  std::vector<std::string_view> path() const {
    std::vector<std::string_view> out;
    for (const Table* at = this; at && at->parent; at = at->parent) out.push_back(at->name);
    return {out.rbegin(), out.rend()};
  }

  Node* find(std::string_view wanted) {
    if (children.size() <= kLinearLimit) {
      for (auto& [name, node] : children) {
        if (name == wanted) return &node;
      }
      return nullptr;
    }
    const auto it = index_.find(wanted);
    return it == index_.end() ? nullptr : &children[it->second].second;
  }
  const Node* find(std::string_view wanted) const { return const_cast<Table*>(this)->find(wanted); }

  Node& add(std::string_view name) {
    children.emplace_back(name, Node{});
    if (children.size() > kLinearLimit) {
      if (index_.empty()) {
        for (std::size_t i = 0; i < children.size(); ++i) index_.emplace(children[i].first, i);
      } else {
        index_.emplace(name, children.size() - 1);
      }
    }
    return children.back().second;
  }

 private:
  // Small tables are searched in order; large ones get a hash index.
  static constexpr std::size_t kLinearLimit = 12;
  std::pmr::unordered_map<std::string_view, std::size_t> index_;
};

// Tables are many and small and all go together: they take memory from one buffer, declared
// first so that it outlives them. Moved by construction only (assignment would release the
// buffer before the tables using it).
struct TableModel {
  TableModel() = default;
  TableModel(TableModel&&) = default;
  TableModel& operator=(TableModel&&) = delete;

  std::unique_ptr<std::pmr::monotonic_buffer_resource> memory =
      std::make_unique<std::pmr::monotonic_buffer_resource>();
  std::pmr::deque<Table> tables{memory.get()};
  Table* root = nullptr;
};

// Builds the tables of a parsed text, checking that no key or table is defined twice and that no
// table is extended where TOML forbids it. `text` locates errors.
Result<TableModel> build_tables(const ParsedText& parsed, std::string_view text);

}  // namespace thumbdeck::toml_detail
