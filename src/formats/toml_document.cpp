// The editable TOML document: lookups through the table model, the two edits, rendering. New
// text is produced by writing it out and parsing it with the same parser, so new lines and
// entries have the same shape as parsed ones. After every edit the table model is rebuilt from
// the lines, which also checks that the edit kept the document's table rules.
#include "formats/toml_document.h"

#include <fmt/format.h>

#include "formats/toml_syntax.h"

namespace thumbdeck {

using toml_detail::Arena;
using toml_detail::InlineEntry;
using toml_detail::Item;
using toml_detail::Node;
using toml_detail::ParsedText;
using toml_detail::Table;
using toml_detail::TableModel;
using toml_detail::Value;

// ---- entries ----

TomlEntryKind TomlEntry::kind() const {
  // Maps the node kind one to one; the Value case breaks out of the switch so the single return
  // after it also covers any value outside the enumerators.
  switch (node_->kind) {
    case Node::Kind::Table:
      return TomlEntryKind::Table;
    case Node::Kind::ArrayOfTables:
      return TomlEntryKind::ArrayOfTables;
    case Node::Kind::Value:
      break;
  }
  return TomlEntryKind::Value;
}

std::optional<std::string_view> TomlEntry::string_value() const {
  // The node kind is tested first, so the value pointer is only read on value nodes.
  if (node_->kind != Node::Kind::Value || node_->value->kind != Value::Kind::String) {
    return std::nullopt;
  }
  return node_->value->text;
}

std::optional<std::vector<std::string_view>> TomlEntry::array_strings() const {
  if (node_->kind != Node::Kind::Value || node_->value->kind != Value::Kind::Array) {
    return std::nullopt;
  }
  std::vector<std::string_view> out;
  // Elements that are not strings are skipped rather than failing, so ["a", 1, "b"] gives {"a",
  // "b"}; an empty array gives an empty vector, not nothing.
  for (const Value* element : node_->value->elements) {
    if (element->kind == Value::Kind::String) out.push_back(element->text);
  }
  return out;
}

std::vector<std::pair<std::string_view, TomlEntry>> TomlEntry::entries() const {
  std::vector<std::pair<std::string_view, TomlEntry>> out;
  if (node_->kind != Node::Kind::Table) return out;
  out.reserve(node_->table->children.size());
  // Each view points at a node held by the table model, which the rebuild after the next edit
  // replaces.
  for (const auto& [name, node] : node_->table->children) out.emplace_back(name, TomlEntry(&node));
  return out;
}

// ---- document ----

namespace {

// An empty name is refused, so it gets quoted. Any character outside a-z, A-Z, 0-9, '_' and '-'
// also forces quoting: "a.b" is not bare, since the '.' would split it.
bool is_bare_key(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool bare = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!bare) return false;
  }
  return true;
}

std::string basic_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string key_text(std::string_view name) {
  // Bare names are written as they stand and all others are quoted: the name model stays bare,
  // while my key becomes "my key".
  return is_bare_key(name) ? std::string(name) : basic_string(name);
}

template <class Names>
std::string dotted_key_text(const Names& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += '.';
    out += key_text(name);
  }
  return out;
}

bool is_header(const Item& item) {
  return item.kind == Item::Kind::Table || item.kind == Item::Kind::ArrayTable;
}

bool is_comment_line(const Item& item) {
  // A blank item whose trail holds a '#' is a comment-only line; a blank item without one is an
  // empty line.
  return item.kind == Item::Kind::Blank && item.trail.find('#') != std::string_view::npos;
}

bool is_empty_line(const Item& item) {
  return item.kind == Item::Kind::Blank && item.trail.find('#') == std::string_view::npos;
}

}  // namespace

// Owns the arena that backs every string_view and item, the parsed lines that render() writes out,
// and the table model built from them. The model is derived from the lines and may lag behind them
// while stale is set.
struct TomlDocument::Impl {
  Arena arena;
  std::string_view source;
  ParsedText parsed;
  std::optional<TableModel> model;

  bool stale = false;  // lines were edited since the tables were built
  // The result of the last rebuild. find and both edits read it through fresh() and give up when
  // it failed.
  Status model_status;

  Status rebuild() {
    // build_tables both checks the table rules and builds the model. An edit that breaks a rule
    // therefore surfaces here, as the status of the next fresh().
    TD_TRY_ASSIGN(TableModel built, toml_detail::build_tables(parsed, source));
    model.emplace(std::move(built));
    return {};
  }

  // The tables are rebuilt from the lines when first needed after an edit, so that a run of
  // edits followed by rendering builds them once less.
  const Status& fresh() {
    if (stale) {
      stale = false;
      // The status is stored, so a failed rebuild keeps failing every later call, without
      // rebuilding again, until the next edit sets stale.
      model_status = rebuild();
    }
    return model_status;
  }

  std::vector<Item*>& items() { return parsed.items; }

  // Linear search by pointer; returns size() when the item is not among the lines.
  std::size_t index_of(const Item* item) {
    for (std::size_t i = 0; i < items().size(); ++i) {
      if (items()[i] == item) return i;
    }
    return items().size();
  }

  // A statement written out and parsed back; the text must hold exactly one line.
  Result<Item*> make_line(std::string text) {
    // The text is moved into the arena first, because the parsed item's views point into it and
    // must outlive this call.
    const std::string_view kept = arena.keep(std::move(text));
    TD_TRY_ASSIGN(const toml_detail::ParsedText parsed_line,
                  toml_detail::parse_syntax(kept, arena));
    // Zero items (an empty text) or more than one line is refused instead of being inserted.
    if (parsed_line.items.size() != 1) return make_error("a new line did not parse as one line");
    return parsed_line.items.front();
  }

  void insert(std::size_t index, Item* item) {
    // The new line takes the document's line break, which is "\r\n" when the source's first break
    // was one.
    item->newline = parsed.newline;
    // When appending after a last line that has no break, that line takes the break and the new
    // line ends the text without one. A file without a final newline keeps that shape: "a = 1"
    // plus b gives "a = 1\nb = ...".
    if (index == items().size() && index > 0 && items()[index - 1]->newline.empty()) {
      items()[index - 1]->newline = parsed.newline;  // the old last line gains a break
      item->newline = {};
    }
    items().insert(items().begin() + static_cast<std::ptrdiff_t>(index), item);
  }

  // Where a new root-level line goes: after the last root key, else before the first header and
  // the comment lines directly above it (they introduce that header), else at the end.
  std::size_t root_insertion_index() {
    // The scan stops at the first header, so only root-level keys can become last_key.
    std::size_t first_header = items().size();
    std::optional<std::size_t> last_key;
    for (std::size_t i = 0; i < items().size(); ++i) {
      if (is_header(*items()[i])) {
        first_header = i;
        break;
      }
      if (items()[i]->kind == Item::Kind::KeyValue) last_key = i;
    }
    // For the lines "x = 1", "", "# about t", "[t]" the index is 1, right after x.
    if (last_key) return *last_key + 1;
    if (first_header == items().size()) return items().size();
    // With no root keys, step back over the comment lines directly above the first header, then
    // over the empty lines above those. For "", "# c", "[t]" the index goes 2, then 1, then 0.
    std::size_t at = first_header;
    while (at > 0 && is_comment_line(*items()[at - 1])) --at;
    while (at > 0 && is_empty_line(*items()[at - 1])) --at;
    return at;
  }

  // The last key line of the section opened by header `header` (nullptr: the root section).
  std::optional<std::size_t> last_key_of_section(const Item* header) {
    std::size_t at = header ? index_of(header) + 1 : 0;
    std::optional<std::size_t> last_key;
    for (; at < items().size() && !is_header(*items()[at]); ++at) {
      if (items()[at]->kind == Item::Kind::KeyValue) last_key = at;
    }
    return last_key;
  }

  Status add_line(std::size_t index, std::string_view indent, std::string_view equals,
                  const std::string& key, const std::string& value) {
    // Indent, key, equals text and value are joined into one line and parsed, so the inserted item
    // has the same fields as a parsed line.
    TD_TRY_ASSIGN(Item* const line, make_line(fmt::format("{}{}{}{}", indent, key, equals, value)));
    insert(index, line);
    return {};
  }

  // A key line in a section, after its last key line (or right after its header).
  Status add_to_section(const Item* header, const std::string& key, const std::string& value) {
    const auto last_key = last_key_of_section(header);
    // A root section with no keys yet goes through root_insertion_index, which keeps the new key
    // above the comments that introduce the first header.
    if (!header && !last_key) {
      return add_line(root_insertion_index(), "", " = ", key, value);
    }
    // The last key line lends its indentation and its spelling of the equals sign. With no key
    // yet, the header's indentation and a plain " = " are used.
    const Item& pattern = last_key ? *items()[*last_key] : *header;
    const std::size_t index = last_key ? *last_key + 1 : index_of(header) + 1;
    return add_line(index, pattern.indent, last_key ? pattern.equals : " = ", key, value);
  }

  // A dotted-key line beside the last line that uses the same dotted-key table.
  Status add_dotted_line(const Table& table, const std::string& key, const std::string& value) {
    // last_item is the last line using this dotted-key table. The new line copies its indentation
    // and equals spelling and goes right after it.
    const Item& pattern = *table.last_item;
    return add_line(index_of(&pattern) + 1, pattern.indent, pattern.equals, key, value);
  }

  Status add_inline_entry(Value& inline_table, const std::string& key, const std::string& value) {
    std::pmr::vector<InlineEntry>& entries = inline_table.entries;
    // The new entry copies the equals spelling of the last entry, or uses " = " when the table is
    // empty.
    const std::string_view equals = entries.empty() ? " = " : entries.back().equals;
    TD_TRY_ASSIGN(Item* const line, make_line(fmt::format("{}{}{}", key, equals, value)));
    Item& parsed_line = *line;
    InlineEntry entry;
    entry.key = std::move(parsed_line.key);
    entry.equals = parsed_line.equals;
    entry.value = parsed_line.value;
    // An empty table gets a space on each side: {} becomes { k = "v" }. Otherwise the old last
    // entry gains a comma and hands its trailing space to the new entry, so { a = 1 } becomes { a
    // = 1, k = "v" }. The new entry copies the last entry's leading space only when there are two
    // or more entries, because the first entry's leading space follows the '{'.
    if (entries.empty()) {
      entry.before = " ";
      entry.after = " ";
    } else {
      InlineEntry& last = entries.back();
      entry.before = entries.size() > 1 ? last.before : std::string_view(" ");
      entry.after = last.after;
      last.after = {};
      last.comma = true;
    }
    entries.push_back(std::move(entry));
    return {};
  }

  // A header for a super-table that exists only through its sub-tables, placed above the first
  // of them (and above the comment lines that introduce it), with the new key under it.
  Status add_header_for(const Table& table, const std::string& key, const std::string& value) {
    // first_header is the first sub-table header that made this table exist. The new header goes
    // above it and above the comment lines directly over it, but not above empty lines, unlike
    // root insertion.
    const Item& first = *table.first_header;
    std::size_t at = index_of(&first);
    while (at > 0 && is_comment_line(*items()[at - 1])) --at;
    TD_TRY_ASSIGN(Item* const header,
                  make_line(fmt::format("{}[{}]", first.indent, dotted_key_text(table.path()))));
    insert(at, header);
    return add_line(at + 1, first.indent, " = ", key, value);
  }

  // Chooses where the key goes from how the table came to exist. name is quoted once here; Dotted
  // and Implicit tables spell it as a dotted path instead.
  Status add_entry(Table& table, std::string_view name, const std::string& value) {
    const std::string key = key_text(name);
    switch (table.origin) {
      case Table::Origin::Root:
        return add_to_section(nullptr, key, value);
      case Table::Origin::Header:
      case Table::Origin::ArrayElement:
        return add_to_section(table.header, key, value);
      case Table::Origin::Inline:
        return add_inline_entry(*table.inline_container, key, value);
      case Table::Origin::Dotted:
      case Table::Origin::Implicit: {
        // The key is spelled as table.relative() followed by name. That dotted text is then
        // written inside the inline container, or beside the dotted-key lines that made the table.
        std::vector<std::string_view> names = table.relative();
        names.push_back(name);
        if (table.inline_container) {
          return add_inline_entry(*table.inline_container, dotted_key_text(names), value);
        }
        if (table.section_set) return add_dotted_line(table, dotted_key_text(names), value);
        // With neither an inline container nor a set of section lines, the table gets a header of
        // its own, and the plain key goes under it.
        return add_header_for(table, key, value);
      }
    }
    return make_error("unknown table kind");
  }

  void erase_inline_entry(Value& inline_table, std::size_t index) {
    std::pmr::vector<InlineEntry>& entries = inline_table.entries;
    // Removing an entry that has a following one: the next entry takes the removed one's leading
    // space. Removing the last of several: the previous entry loses its comma and takes the
    // trailing space, so { a = 1, b = 2 } becomes { a = 1 }. Removing the only entry clears
    // empty_inside, giving {}.
    if (index + 1 < entries.size()) {
      entries[index + 1].before = entries[index].before;
    } else if (index > 0) {
      entries[index - 1].comma = false;
      entries[index - 1].after = entries[index].after;
    } else {
      inline_table.empty_inside = {};
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  }

  void erase_line(Item& item) {
    // A trailing comment keeps the line. The item turns into a blank line whose trail starts at
    // '#', with indent and newline kept, so "  k = 1 # note" renders as "  # note".
    const std::size_t comment = item.trail.find('#');
    if (comment != std::string_view::npos) {
      // The comment stays, on a line of its own at the same indentation.
      item.kind = Item::Kind::Blank;
      item.key = {};
      item.equals = {};
      item.value = nullptr;
      item.trail = item.trail.substr(comment);
      return;
    }
    // Without a comment the whole item goes, its line break included.
    items().erase(items().begin() + static_cast<std::ptrdiff_t>(index_of(&item)));
  }
};

TomlDocument::TomlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;
TomlDocument& TomlDocument::operator=(TomlDocument&&) noexcept = default;
TomlDocument::~TomlDocument() = default;

Result<TomlDocument> TomlDocument::parse(std::string_view text) {
  auto impl = std::make_unique<Impl>();
  // The source is copied into the arena so that every view the parser makes lives as long as the
  // document.
  impl->source = impl->arena.keep(std::string(text));
  TD_TRY_ASSIGN(impl->parsed, toml_detail::parse_syntax(impl->source, impl->arena));
  // Building the table model here makes parse fail on table-rule violations as well as on grammar
  // errors.
  TD_TRY(impl->rebuild());
  return TomlDocument(std::move(impl));
}

TomlDocument TomlDocument::empty() {
  auto impl = std::make_unique<Impl>();
  impl->source = impl->arena.keep(std::string());
  (void)impl->rebuild();
  return TomlDocument(std::move(impl));
}

TomlLookup TomlDocument::find(const TomlPath& path) const {
  TomlLookup lookup;
  // A model that failed to rebuild after an edit makes every lookup report Missing.
  if (!impl_->fresh().ok()) return lookup;
  const Table* table = impl_->model->root;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Takes one step per path part. The loop returns on the last part, so it only falls through
    // for an empty path, which yields Missing.
    const Node* node = table->find(path[i]);
    if (!node) return lookup;
    if (i + 1 == path.size()) {
      lookup.outcome = TomlLookup::Outcome::Found;
      lookup.entry = TomlEntry(node);
      return lookup;
    }
    // With a = 1, the path a.b stops here with blocked_at 0, since a is a value. An array of
    // tables also blocks, because its kind is not Table.
    if (node->kind != Node::Kind::Table) {
      lookup.outcome = TomlLookup::Outcome::Blocked;
      lookup.blocked_at = i;
      return lookup;
    }
    table = node->table;
  }
  return lookup;
}

Status TomlDocument::set_string(const TomlPath& path, std::string_view value) {
  if (path.empty()) return make_error("an empty path names no entry");
  if (!impl_->fresh().ok()) return impl_->model_status;
  Table* table = impl_->model->root;
  std::size_t missing = 0;
  // On exit, missing is the index of the first path part that was not found, and every part before
  // it was checked to be a table.
  for (; missing < path.size(); ++missing) {
    Node* node = table->find(path[missing]);
    if (!node) break;
    const std::string so_far =
        dotted_key_text(std::vector<std::string_view>(path.begin(), path.begin() + missing + 1));
    // Reaching the last part means the whole path already exists, which set_string refuses.
    if (missing + 1 == path.size()) return make_error(fmt::format("'{}' already exists", so_far));
    if (node->kind != Node::Kind::Table) {
      return make_error(fmt::format("'{}' is not a table", so_far));
    }
    table = node->table;
  }
  std::string text = basic_string(value);
  // Parts after the first missing one are wrapped from the inside out as inline tables. For path
  // a.b.c, with a missing and value v, the text becomes { c = "v" }, then { b = { c = "v" } },
  // which is added under key a.
  for (std::size_t k = path.size() - 1; k > missing; --k) {
    text = fmt::format("{{ {} = {} }}", key_text(path[k]), text);
  }
  Status added = impl_->add_entry(*table, path[missing], text);
  // The model is marked stale whatever add_entry returned, so the next fresh() rebuilds from the
  // lines and checks them against the table rules.
  impl_->stale = true;
  return added;
}

Result<bool> TomlDocument::erase(const TomlPath& path) {
  if (path.empty()) return false;
  TD_TRY(impl_->fresh());
  const Table* parent = impl_->model->root;
  if (path.size() > 1) {
    // The parent is looked up through find, so a parent that is missing, blocked or an array of
    // tables makes erase return false instead of an error.
    const TomlLookup lookup = find(TomlPath(path.begin(), path.end() - 1));
    if (lookup.outcome != TomlLookup::Outcome::Found || !lookup.entry->is_table()) return false;
    parent = lookup.entry->node_->table;
  }
  const Node* node = parent->find(path.back());
  // Only value entries are removed; a table or an array of tables gives false.
  if (!node || node->kind != Node::Kind::Value) return false;
  // A value either has its own line (item) or a place in an inline table; a value with neither
  // gives false.
  if (node->item) {
    impl_->erase_line(*node->item);
  } else if (node->inline_table) {
    impl_->erase_inline_entry(*node->inline_table, node->inline_index);
  } else {
    return false;
  }
  impl_->stale = true;
  return true;
}

std::string TomlDocument::render() const {
  std::string out;
  // The extra room leaves space for added text. The prefix (a byte order mark, if any) is written
  // first, then each item's indent, body, trail and line break in order, so unedited lines come
  // back byte for byte.
  out.reserve(impl_->source.size() + 256);
  out += impl_->parsed.prefix;
  for (const Item* item : impl_->parsed.items) {
    out += item->indent;
    switch (item->kind) {
      case Item::Kind::KeyValue:
        out += item->key.raw;
        out += item->equals;
        toml_detail::render_value(*item->value, out);
        break;
      case Item::Kind::Table:
      case Item::Kind::ArrayTable:
        out += item->header;
        break;
      case Item::Kind::Blank:
        break;
    }
    out += item->trail;
    out += item->newline;
  }
  return out;
}

}  // namespace thumbdeck
