// TOML 1.0 table rules: builds the tables a parsed document defines and refuses what TOML
// forbids. A table defined by a header cannot be defined again, nor extended by dotted keys from
// another section; a table made by dotted keys cannot get a header later, nor be extended from
// another section; inline tables and static arrays are complete where they stand; an array of
// tables is extended only by [[...]] headers, and [a.b] after [[a]] lands in its last element.
#include <fmt/format.h>

#include "formats/toml_syntax.h"

namespace thumbdeck::toml_detail {
namespace {

template <class Names>
std::string dotted(const Names& path, std::size_t count = std::string_view::npos) {
  std::string out;
  for (std::size_t i = 0; i < count && i < path.size(); ++i) {
    if (i > 0) out += '.';
    out += path[i];
  }
  return out;
}

class Builder {
 public:
  Builder(std::string_view text, TableModel& model) : text_(text), model_(model) {}

  // Items are handled in document order, and the first failing item ends the build with its
  // status. Blank lines are skipped. Key/value lines attach below the current section's table, and
  // each header replaces that table with the one it opens.
  Status build(const ParsedText& parsed) {
    model_.root = new_table(Table::Origin::Root, nullptr, {});
    Table* current = model_.root;
    Item* section = nullptr;
    // Section 0 is the root section before any header, and each header takes the next number.
    // Comparing dotted_section with this id tells whether two dotted keys stand in the same
    // section.
    int section_id = 0;
    for (Item* item : parsed.items) {
      Status status;
      switch (item->kind) {
        case Item::Kind::Blank:
          continue;
        case Item::Kind::KeyValue:
          status = key_value(*current, section, section_id, *item);
          break;
        case Item::Kind::Table:
        case Item::Kind::ArrayTable: {
          TD_TRY_ASSIGN(current, open_section(*item));
          section = item;
          ++section_id;
          break;
        }
      }
      if (!status.ok()) return status;
    }
    return {};
  }

 private:
  // The model's deque keeps element addresses stable while it grows at the end, so the returned
  // pointer stays valid as more tables are added.
  Table* new_table(Table::Origin origin, Table* parent, std::string_view name) {
    Table& table = model_.tables.emplace_back(model_.memory.get());
    table.origin = origin;
    table.parent = parent;
    table.name = name;
    return &table;
  }

  Error fail(const Item& item, std::string what) const {
    return make_error(fmt::format("{} at {}", what, locate(text_, item.offset)));
  }

  // [a.b.c] and [[a.b.c]]: walks to the parent of the last name, creating implicit tables.
  Result<Table*> header_parent(const Item& item) {
    const KeyParts& parts = item.key.parts;
    Table* table = model_.root;
    // The loop stops before the last name, so [a.b.c] visits only a and b. Missing names become
    // Implicit tables that remember this header. An array of tables leads into its last element,
    // which is how [a.b] after [[a]] lands there. Values and frozen inline tables are refused.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      Node* child = table->find(parts[i]);
      if (!child) {
        Table* created = new_table(Table::Origin::Implicit, table, parts[i]);
        created->first_header = const_cast<Item*>(&item);
        Node& node = table->add(parts[i]);
        node.kind = Node::Kind::Table;
        node.table = created;
        table = created;
        continue;
      }
      // With a = 1 earlier, [a.b] fails as "cannot define table 'a.b': 'a' is a value".
      if (child->kind == Node::Kind::Value) {
        return fail(item, fmt::format("cannot define table '{}': '{}' is a value",
                                      dotted(parts, parts.size()), dotted(parts, i + 1)));
      }
      if (child->kind == Node::Kind::ArrayOfTables) {
        table = child->elements.back();
        continue;
      }
      if (child->table->frozen) {
        return fail(item, fmt::format("cannot define table '{}' inside the inline table '{}'",
                                      dotted(parts, parts.size()), dotted(parts, i + 1)));
      }
      table = child->table;
    }
    return table;
  }

  Result<Table*> open_section(Item& item) {
    TD_TRY_ASSIGN(Table* const parent, header_parent(item));
    Table& table = *parent;
    const KeyParts& parts = item.key.parts;
    const std::string name = dotted(parts, parts.size());
    Node* child = table.find(parts.back());
    // Each [[x]] header makes a fresh element. It either starts a new array or is appended to the
    // existing one, and any other kind of node already named x is refused.
    if (item.kind == Item::Kind::ArrayTable) {
      Table* element = new_table(Table::Origin::ArrayElement, &table, parts.back());
      element->header = &item;
      element->defined = true;
      if (!child) {
        Node& node = table.add(parts.back());
        node.kind = Node::Kind::ArrayOfTables;
        node.elements.push_back(element);
        return element;
      }
      if (child->kind != Node::Kind::ArrayOfTables) {
        return fail(item, fmt::format("cannot define array of tables '{}': it is already a {}",
                                      name, child->kind == Node::Kind::Table ? "table" : "value"));
      }
      child->elements.push_back(element);
      return element;
    }
    if (!child) {
      Table* created = new_table(Table::Origin::Header, &table, parts.back());
      created->header = &item;
      created->defined = true;
      Node& node = table.add(parts.back());
      node.kind = Node::Kind::Table;
      node.table = created;
      return created;
    }
    if (child->kind != Node::Kind::Table) {
      return fail(item,
                  fmt::format("cannot define table '{}': it is already {}", name,
                              child->kind == Node::Kind::Value ? "a value" : "an array of tables"));
    }
    Table* existing = child->table;
    if (existing->frozen) {
      return fail(item, fmt::format("cannot define table '{}': it is an inline table", name));
    }
    // Only an implicit table untouched by dotted keys can take a header. [a.b] then [a] succeeds;
    // [a] twice fails; root a.b = 1 then [a] fails because a is Dotted.
    if (existing->defined || existing->origin == Table::Origin::Dotted ||
        existing->dotted_section >= 0) {
      return fail(item, fmt::format("table '{}' is defined more than once", name));
    }
    // The adopted table keeps its children and its place among its parent's children; only its
    // origin and header change.
    existing->origin = Table::Origin::Header;
    existing->header = &item;
    existing->defined = true;
    return existing;
  }

  // key = value in a section: dotted keys walk or create tables below the section's table.
  Status key_value(Table& section_table, Item* section, int section_id, Item& item) {
    const KeyParts& parts = item.key.parts;
    Table* table = &section_table;
    // Every name but the last walks or creates a table below the section's table. New tables
    // belong to this section, so later sections cannot extend them with dotted keys.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      Node* child = table->find(parts[i]);
      if (!child) {
        Table* created = new_table(Table::Origin::Dotted, table, parts[i]);
        created->dotted_section = section_id;
        note_dotted_use(*created, section, parts, i, item);
        Node& node = table->add(parts[i]);
        node.kind = Node::Kind::Table;
        node.table = created;
        table = created;
        continue;
      }
      // Named only in errors: building it for every step would cost time in proportion to the
      // square of the key's length.
      const auto prefix = [&parts, i] { return dotted(parts, i + 1); };
      if (child->kind != Node::Kind::Table) {
        return fail(
            item, fmt::format("cannot use '{}' as a table: it is already {}", prefix(),
                              child->kind == Node::Kind::Value ? "a value" : "an array of tables"));
      }
      Table* existing = child->table;
      if (existing->frozen) {
        return fail(item, fmt::format("cannot add keys to the inline table '{}'", prefix()));
      }
      // A header-defined table never takes dotted keys. For example, [a.b] then [a] with b.c = 1
      // fails at b. A dotted table used by one section is closed to every other section.
      if (existing->defined ||
          (existing->dotted_section >= 0 && existing->dotted_section != section_id)) {
        return fail(item, fmt::format("cannot add to table '{}' with dotted keys here: it is "
                                      "defined elsewhere",
                                      prefix()));
      }
      // The first dotted key through an implicit table claims it for this section.
      if (existing->dotted_section < 0) existing->dotted_section = section_id;
      note_dotted_use(*existing, section, parts, i, item);
      table = existing;
    }
    return add_value(*table, parts.back(), item.value, &item, nullptr, 0);
  }

  // Only the first key through a table sets its section and relative path. That path is a pointer
  // to that line's KeyParts plus a count, so the model points into the parsed items. Every use
  // moves last_item forward. For [s] with x.y.z = 1, x gets size 1 and y gets size 2.
  static void note_dotted_use(Table& table, Item* section, const KeyParts& parts, std::size_t i,
                              Item& item) {
    if (!table.section_set) {
      table.section_set = true;
      table.section = section;
      table.relative_key = &parts;
      table.relative_size = i + 1;
    }
    table.last_item = &item;
  }

  // Entries of inline tables pass a null item, and their errors then report current_item_, the
  // line set by fill_inline. A duplicate name is refused, naming its full path. An inline-table
  // value becomes a frozen Inline table filled from its entries. Any other value is scanned for
  // inline tables inside arrays.
  Status add_value(Table& table, std::string_view name, Value* value, Item* item,
                   Value* inline_owner, std::size_t inline_index) {
    const Item& where = *(item ? item : current_item_);
    if (table.find(name)) {
      // For table a.b and name c, the message names 'a.b.c'. For a scratch table from
      // check_nested, the path starts at the scratch table, since it has no parent.
      std::vector<std::string_view> path = table.path();
      path.push_back(name);
      return fail(where, fmt::format("key '{}' is defined more than once", dotted(path)));
    }
    Node& node = table.add(name);
    if (value->kind == Value::Kind::InlineTable) {
      node.kind = Node::Kind::Table;
      node.table = new_table(Table::Origin::Inline, &table, name);
      node.table->inline_container = value;
      node.table->frozen = true;
      node.item = item;
      node.inline_table = inline_owner;
      node.inline_index = inline_index;
      return fill_inline(*node.table, *value, where);
    }
    node.kind = Node::Kind::Value;
    node.value = value;
    node.item = item;
    node.inline_table = inline_owner;
    node.inline_index = inline_index;
    return check_nested(*value, where);
  }

  // The entries of an inline table; dotted keys make tables inside it.
  Status fill_inline(Table& table, Value& value, const Item& where) {
    const Item* saved = current_item_;
    current_item_ = &where;
    for (std::size_t e = 0; e < value.entries.size(); ++e) {
      InlineEntry& entry = value.entries[e];
      const KeyParts& parts = entry.key.parts;
      Table* target = &table;
      // Dotted keys here may only walk Dotted tables made by earlier entries of the same inline
      // table. {a.b = 1, a.c = 2} shares a, but {a = {}, a.b = 1} fails because a is Inline, not
      // Dotted.
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Node* child = target->find(parts[i]);
        if (!child) {
          Table* created = new_table(Table::Origin::Dotted, target, parts[i]);
          // Frozen, so no header or outer dotted key can extend it later. Its relative path is
          // measured from the inline table's own table.
          created->frozen = true;
          created->inline_container = &value;
          created->relative_key = &parts;
          created->relative_size = i + 1;
          Node& node = target->add(parts[i]);
          node.kind = Node::Kind::Table;
          node.table = created;
          target = created;
          continue;
        }
        if (child->kind != Node::Kind::Table || child->table->origin != Table::Origin::Dotted) {
          return fail(where, fmt::format("cannot add '{}' to the inline table: '{}' is already "
                                         "defined",
                                         dotted(parts, parts.size()), dotted(parts, i + 1)));
        }
        target = child->table;
      }
      // The entry index lets the node refer back to its entry within the inline value.
      TD_TRY(add_value(*target, parts.back(), entry.value, nullptr, &value, e));
    }
    current_item_ = saved;
    return {};
  }

  // Inline tables inside arrays follow the same rules, though no path reaches them.
  Status check_nested(Value& value, const Item& where) {
    if (value.kind != Value::Kind::Array) return {};
    for (Value* element : value.elements) {
      if (element->kind == Value::Kind::InlineTable) {
        Table* scratch = new_table(Table::Origin::Inline, nullptr, {});
        TD_TRY(fill_inline(*scratch, *element, where));
      } else {
        TD_TRY(check_nested(*element, where));
      }
    }
    return {};
  }

  // Used only to locate errors in messages.
  std::string_view text_;
  TableModel& model_;
  // The line to blame for inline entries, which have no Item of their own. It is null outside
  // fill_inline.
  const Item* current_item_ = nullptr;
};

}  // namespace

// The model is built in place and returned by move construction, the only way it can move. On
// failure, whatever was built is discarded.
Result<TableModel> build_tables(const ParsedText& parsed, std::string_view text) {
  TableModel model;
  Builder builder(text, model);
  TD_TRY(builder.build(parsed));
  return model;
}

}  // namespace thumbdeck::toml_detail
