#pragma once
// Expected failures travel as values: a Result holds either the value or the
// bare error text that the caller (and in the end the page) receives, with a
// kind for the callers that react to some failures differently. Callers
// branch on the kind, never on the text: the text is the user's to read.
#include <string>
#include <utility>
#include <variant>

namespace vantly {

enum class ErrorKind {
  // Anything a caller only passes on.
  failed,
  // The user declined (a save panel dismissed): nothing to report.
  cancelled,
  // An HTTP request got no answer: the connection failed or was lost.
  request_failed,
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::failed;
};

inline Error fail(std::string message, ErrorKind kind = ErrorKind::failed) { return Error{std::move(message), kind}; }

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  ErrorKind error_kind() const { return std::get<1>(state_).kind; }
  // The failure whole, to pass on with its kind.
  const Error& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;
inline Status ok() { return Done{}; }

}  // namespace vantly
