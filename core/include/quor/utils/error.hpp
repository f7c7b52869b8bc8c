// Error values with a chain of context messages, and the Result type built on
// them.
//
// Core operations never throw for expected failures: they return
// `Result<T>`, whose error holds the messages outermost first ("Failed to read
// log file for 2025-03-04" over "Failed to read file: /x/logs/2025-03-04.toml"
// over the operating system's text). Each layer adds context with
// `with_context` without dropping the cause. An `Error` is a plain value and
// is safe to copy between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quor {

// Kept small: one value for each cause a caller handles differently.
enum class ErrorCode : uint8_t {
  unspecified,         // no caller tells it apart
  invalid_input,       // a value, date, name or file content that does not hold
  not_found,           // a named thing (a file, a timesheet, an identity) is absent
  changed_since_read,  // a file changed after it was read: read again and retry
  conflict,            // the ledger's state forbids it: an overlap, a session running or not
  io,                  // the operating system refused a read or write
  uninitialized,       // there is no ledger at the place named
  refused,             // a trust boundary said no: a path leading outside the ledger
};

// The code's name as written in the enum ("not_found"), as the binding shows it.
std::string_view error_code_name(ErrorCode code);

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }
  Error(ErrorCode code, std::string message) : code_(code) {
    chain_.push_back(std::move(message));
  }

  // Adds `outer` as the new outermost message.
  Error& context(std::string outer) & {
    chain_.insert(chain_.begin(), std::move(outer));
    return *this;
  }
  Error&& context(std::string outer) && {
    context(std::move(outer));
    return std::move(*this);
  }

  // The cause, as set where the failure happened.
  ErrorCode code() const { return code_; }
  // Names the cause where a layer knows it better than the one below (a
  // missing file that means a missing timesheet); the messages stay.
  Error& with_code(ErrorCode code) & {
    code_ = code;
    return *this;
  }
  Error&& with_code(ErrorCode code) && {
    code_ = code;
    return std::move(*this);
  }

  // An opaque mark that a front puts on an error wrapping a failure of its
  // own (an exception raised by Python code the core called), by which it
  // finds that failure again without reading the messages; 0 for none. Kept,
  // as the code is, through every added context.
  std::uint64_t foreign_cause() const { return foreign_cause_; }
  Error& with_foreign_cause(std::uint64_t mark) & {
    foreign_cause_ = mark;
    return *this;
  }
  Error&& with_foreign_cause(std::uint64_t mark) && {
    foreign_cause_ = mark;
    return std::move(*this);
  }

  // The message a caller shows: the most recently added context.
  const std::string& outermost() const { return chain_.front(); }
  // The innermost cause, e.g. the operating system's text.
  const std::string& root_cause() const { return chain_.back(); }
  // All messages, outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // "outer: inner: ..." for diagnostics.
  std::string full_text() const;

 private:
  std::vector<std::string> chain_;
  ErrorCode code_ = ErrorCode::unspecified;
  std::uint64_t foreign_cause_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// `return fail("...")` in a function returning any Result.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected<Error>(Error(code, std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

// Adds an outer message to the error of `result`, if any.
template <class T>
Result<T> with_context(Result<T> result, std::string outer) {
  if (!result) result.error().context(std::move(outer));
  return result;
}

// As above, the message made by `outer()` only on failure: for paths taken
// once per file of a long history, where formatting it every time shows.
template <class T, class Outer>
  requires std::is_invocable_r_v<std::string, Outer&>
Result<T> with_context(Result<T> result, Outer&& outer) {
  if (!result) result.error().context(outer());
  return result;
}

// A broken invariant inside the core. Thrown, not returned: it means a bug,
// and the Python boundary turns it into the internal-failure exception.
class InternalFailure : public std::exception {
 public:
  explicit InternalFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace quor

// Propagates the error of a Result expression, or yields its value.
// Usage: `auto text = QUOR_TRY(storage.read_string(path));`
#define QUOR_TRY(expr)                                              \
  ({                                                                \
    auto&& quor_try_result_ = (expr);                               \
    if (!quor_try_result_)                                          \
      return std::unexpected(std::move(quor_try_result_).error());  \
    std::move(quor_try_result_).value();                            \
  })

// As QUOR_TRY, for Status expressions.
#define QUOR_TRY_STATUS(expr)                                       \
  do {                                                              \
    auto&& quor_try_result_ = (expr);                               \
    if (!quor_try_result_)                                          \
      return std::unexpected(std::move(quor_try_result_).error());  \
  } while (0)
