// Writes compact JSON text straight into a string, for records serialised so often that
// building a JSON tree first costs more than the record itself: the controller record is
// rebuilt up to 125 times a second and read by the page 60 times a second, and through a
// tree it took about 100 µs a time. The text is what nlohmann's compact dump gives for the
// same values (invalid UTF-8 replaced by U+FFFD), so readers see no difference.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace thumbdeck {

// JSON text made before it was asked for, shared with its maker rather than copied.
using JsonText = std::shared_ptr<const std::string>;

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The next member's name; its value is the next value written.
  JsonWriter& key(std::string_view name);

  JsonWriter& null();
  JsonWriter& boolean(bool value);
  JsonWriter& number(std::uint64_t value);
  JsonWriter& number(int value);
  // Non-finite numbers have no JSON form and are written as null.
  JsonWriter& number(double value);
  JsonWriter& string(std::string_view value);

  template <class T>
  JsonWriter& optional(const std::optional<T>& value) {
    if (!value) return null();
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return string(*value);
    } else {
      return number(*value);
    }
  }

 private:
  template <class Integer>
  JsonWriter& integer(Integer value);
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  std::vector<bool> first_in_container_;
  bool after_key_ = false;
};

}  // namespace thumbdeck
