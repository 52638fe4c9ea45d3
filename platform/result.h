#pragma once
// The outcome of a fallible call: a value, or the error code that says why there is none. Error
// codes compare equal to the portable conditions of std::errc (no_such_file_or_directory,
// permission_denied, no_space_on_device, ...) on every system. Every Result is true on success,
// so `if (!Call(..))` always reads "when the call failed".

#include <optional>
#include <system_error>
#include <utility>

namespace platform {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}     // NOLINT: a value is a success
  Result(std::error_code error) : error_(error) {}  // NOLINT: an error is a failure

  explicit operator bool() const { return value_.has_value(); }
  // The value; only after a success.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Why there is no value; empty after a success.
  std::error_code Error() const { return error_; }

 private:
  std::optional<T> value_;
  std::error_code error_;
};

// The outcome of a call that has no value to give: done, or the error code that says why not.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;                               // done
  Result(std::error_code error) : error_(error) {}  // NOLINT: an error is a failure

  explicit operator bool() const { return !error_; }
  // Why the call failed; empty after a success.
  std::error_code Error() const { return error_; }

 private:
  std::error_code error_;
};

// The error of the last failed POSIX call, as a portable condition.
inline std::error_code ErrnoError(int code) {
  return std::error_code(code, std::generic_category());
}

}  // namespace platform
