// The records commands return, described field by field: each field's wire key, its JSON type
// (nullable, optional, a nested record, an array, a map or a fixed set of strings) and the
// note the page's TypeScript carries. The page's record interfaces are written from these
// descriptions (ui/src/bridge/commands.generated.ts), and the serializers' output is checked
// against them, so the two languages cannot drift apart unnoticed.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace thumbdeck::wire {

struct RecordSpec;

// A union of string literals the page relies on ("native" | "optimized").
struct LiteralSet {
  std::string name;  // the TypeScript alias; empty to write the union inline
  std::vector<std::string> members;
  std::string note;
};

// One JSON value's type.
struct Shape {
  enum class Kind { Boolean, Number, Text, Unknown, Literals, Array, Map, Record };

  Kind kind = Kind::Unknown;
  bool nullable = false;
  const LiteralSet* literals = nullptr;  // Literals
  const RecordSpec* record = nullptr;    // Record
  std::vector<Shape> element;            // Array items, Map values: one shape

  static Shape boolean() { return kind_of(Kind::Boolean); }
  static Shape number() { return kind_of(Kind::Number); }
  static Shape text() { return kind_of(Kind::Text); }
  static Shape unknown() { return kind_of(Kind::Unknown); }
  static Shape one_of(const LiteralSet& set) {
    Shape shape = kind_of(Kind::Literals);
    shape.literals = &set;
    return shape;
  }
  static Shape of(const RecordSpec& spec) {
    Shape shape = kind_of(Kind::Record);
    shape.record = &spec;
    return shape;
  }
  static Shape array(const Shape& item) {
    Shape shape = kind_of(Kind::Array);
    shape.element.push_back(item);
    return shape;
  }
  // An object with any keys, each value of the same shape.
  static Shape map(const Shape& value) {
    Shape shape = kind_of(Kind::Map);
    shape.element.push_back(value);
    return shape;
  }
  static Shape kind_of(Kind kind) {
    Shape shape;
    shape.kind = kind;
    return shape;
  }
  Shape or_null() const {
    Shape copy = *this;
    copy.nullable = true;
    return copy;
  }
};

struct FieldSpec {
  std::string key;
  Shape shape;
  bool optional = false;  // the key may be absent
  std::string note;       // the TypeScript doc comment; empty for none
};

struct RecordSpec {
  std::string name;  // the TypeScript interface
  std::string note;
  std::vector<FieldSpec> fields;
};

// A field the record always has, and one it may leave out.
FieldSpec field(std::string key, Shape shape, std::string note = {});
FieldSpec optional_field(std::string key, Shape shape, std::string note = {});

// The records, each described once.
const RecordSpec& action_event_record();
const RecordSpec& controller_state_record();
const RecordSpec& engine_state_record();
const RecordSpec& system_settings_record();
const RecordSpec& window_context_record();
const RecordSpec& input_path_record();
const RecordSpec& adapter_status_record();
const RecordSpec& speech_model_record();

// Every record, nested ones before those that hold them: the order the page's map writes them.
std::vector<const RecordSpec*> all_records();

// Every named literal set the records use, in first-use order.
std::vector<const LiteralSet*> all_literal_sets();

// The shape as the page's TypeScript writes it; a named literal set by its name.
std::string typescript_of(const Shape& shape);
// The literal set's members as a TypeScript union: "native" | "optimized".
std::string typescript_union(const LiteralSet& set);

// What is wrong with `value` as a `spec` record, one line each (a JSON path and the fault):
// missing required keys, keys the description lacks, values of the wrong type, strings outside
// their literal set. Empty when it matches.
std::vector<std::string> record_problems(const RecordSpec& spec, const Json& value);

}  // namespace thumbdeck::wire
