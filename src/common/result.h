// Result<T>: a value or one user-facing error text. Failures travel as values through
// every layer up to the command boundary; nothing throws across it. A failure may carry a
// stable code (error_codes.h) beside its text, for callers that must tell failures apart.
//
// A step that can fail is passed up with TD_TRY (a Status) or TD_TRY_ASSIGN (a value), which
// return the failure, text and code, from the enclosing function unchanged:
//
//   TD_TRY_ASSIGN(auto store, open_settings(stores));
//   TD_TRY(store->save());
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace thumbdeck {

struct Error {
  std::string message;
  std::string code{};  // empty for failures nobody needs to tell apart
};

inline Error make_error(std::string message, std::string code = {}) {
  return Error{std::move(message), std::move(code)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(data_).message; }
  const std::string& error_code() const { return std::get<1>(data_).code; }
  // The failure as it is, to pass up: text and code.
  const Error& failure() const& { return std::get<1>(data_); }
  Error failure() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  const std::string& error_code() const { return error_.code; }
  const Error& failure() const& { return error_; }
  Error failure() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace thumbdeck

#define TD_RESULT_CONCAT_INNER(a, b) a##b
#define TD_RESULT_CONCAT(a, b) TD_RESULT_CONCAT_INNER(a, b)

// Evaluates `expr` (a Status or Result); on failure returns it from the enclosing function.
#define TD_TRY(expr)                                                  \
  do {                                                                \
    if (auto td_try_result_ = (expr); !td_try_result_) {              \
      return ::thumbdeck::Error(std::move(td_try_result_).failure()); \
    }                                                                 \
  } while (false)

// Evaluates `expr` (a Result<T>); on failure returns it from the enclosing function, else
// declares or assigns `lhs` from its value: TD_TRY_ASSIGN(auto home, home_directory(env));
#define TD_TRY_ASSIGN(lhs, expr) \
  TD_TRY_ASSIGN_IMPL(TD_RESULT_CONCAT(td_try_value_, __LINE__), lhs, expr)
#define TD_TRY_ASSIGN_IMPL(tmp, lhs, expr)                       \
  auto tmp = (expr);                                             \
  if (!tmp) return ::thumbdeck::Error(std::move(tmp).failure()); \
  lhs = std::move(tmp).value()
