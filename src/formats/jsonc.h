// Lossless editing of JSON with comments (the dialect of Gemini CLI's key-binding file).
//
// Why this is written here: the file belongs to the user and to another program, so an edit may
// change only the bytes it must. That needs a concrete syntax tree that keeps every byte of the
// input (comments, whitespace, commas, quote style, number spelling). The JSON libraries packaged
// for Debian build plain values and drop comments and layout, and none offers such a tree for
// C++, so the parser, the tree and its few edits live in jsonc.cpp.
//
// Accepted beyond strict JSON: line and block comments, trailing commas, missing commas between
// elements or members, single-quoted strings, unquoted member names (identifiers), hexadecimal
// numbers and a leading plus sign. A UTF-8 byte order mark may open the text. Text with no value
// at all (only whitespace and comments) parses to a document without a root.
//
// Invariant: render(parse(x)) == x for every x that parses.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace thumbdeck {

enum class JsoncKind { Null, Boolean, Number, String, Array, Object };

// A node of the syntax tree; it lives as long as its document and is only reached through it.
struct JsoncNode;

JsoncKind jsonc_kind(const JsoncNode& node);
// Element count and elements of an array node.
std::size_t jsonc_array_size(const JsoncNode& array);
const JsoncNode& jsonc_array_element(const JsoncNode& array, std::size_t index);
// The node read as a plain value (hexadecimal numbers become integers, single-quoted strings
// ordinary strings, a repeated member name keeps its last value). Nothing when the node holds a
// value that has no plain form: a string with an unpaired surrogate escape, or a number too large
// for a double.
std::optional<nlohmann::json> jsonc_read(const JsoncNode& node);

// Whether jsonc_read() gives a value for the node, found without building the value.
bool jsonc_readable(const JsoncNode& node);
// The decoded string of member `name` of an object node (its last occurrence, as jsonc_read()
// keeps it); nothing when the node is not an object, has no such member, or its value is not a
// string.
std::optional<std::string> jsonc_member_string(const JsoncNode& object, std::string_view name);

class JsoncDocument {
 public:
  // Parses `text`; the error names what was expected and the line and column where it failed.
  static Result<JsoncDocument> parse(std::string_view text);
  // Runs the same parser over `text` without building a tree: the root's kind, nothing when the
  // text holds no value, or the error parse() would give.
  static Result<std::optional<JsoncKind>> check(std::string_view text);

  JsoncDocument(JsoncDocument&&) noexcept;
  JsoncDocument& operator=(JsoncDocument&&) noexcept;
  ~JsoncDocument();

  // The root value, or nullptr when the text holds none.
  const JsoncNode* root() const;

  // Appends an object with the given string members, in the given order, at the end of `array`
  // (a node of this document). The element is laid out after the pattern of its siblings: on its
  // own line at their indentation when they stand one per line, inline otherwise; the object's
  // inner layout follows the last object among them. A comma is added right after the previous
  // element when it has none; when the array ends with a trailing comma the new element gets one
  // too. Comments keep their place beside the elements they follow.
  void append_object(const JsoncNode& array,
                     const std::vector<std::pair<std::string, std::string>>& members);

  // Removes element `index` of `array` (a node of this document) with exactly one separating
  // comma: its own, or the previous element's when it is the last element and has none. A line
  // left empty by the removal goes with it; comments stay.
  void remove_element(const JsoncNode& array, std::size_t index);

  // The document's text.
  std::string render() const;

 private:
  struct Impl;
  explicit JsoncDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace thumbdeck
