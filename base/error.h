// The one error value of the door: free when there is no error, a message
// with an optional kept cause otherwise. Two sentinels matter to callers:
// end of input (the caller is gone) and the deadline ("i/o timeout").
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

class Error {
 public:
  enum class Kind { kNone, kMessage, kSystem, kEndOfInput, kDeadline };

  // No error.
  Error() = default;

  // A plain failure with its text.
  static Error msg(std::string text);
  // "context: <cause's text>", keeping the cause attached (the %w of a
  // message format).
  static Error wrap(std::string_view context, const Error& cause);
  // An operating-system failure: its code and the system's own text for it.
  static Error system(int code, std::string text);
  // The caller is gone: recv returned 0, a close frame, Ctrl-Z, a lost line.
  static Error endOfInput();
  // A read or write passed its deadline; its text is "i/o timeout".
  static Error deadline();

  bool ok() const { return rep_ == nullptr; }
  Kind kind() const { return rep_ ? rep_->kind : Kind::kNone; }
  // The text shown to people; empty when ok().
  const std::string& message() const;
  // The wrapped cause, or nullptr.
  const Error* cause() const { return rep_ ? rep_->cause.get() : nullptr; }
  // The system error code of a kSystem error, else 0.
  int code() const { return rep_ ? rep_->code : 0; }

  // True only for the end-of-input value itself, not for an error wrapping it.
  bool isEndOfInput() const { return kind() == Kind::kEndOfInput; }
  // True when this error reports itself as a time-out.
  bool timeout() const { return kind() == Kind::kDeadline; }

 private:
  struct Rep {
    Kind kind;
    int code;
    std::string message;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

// True when err is the deadline error or wraps it somewhere in its chain.
bool isDeadline(const Error& err);
// True when err is end of input or wraps it somewhere in its chain.
bool wrapsEndOfInput(const Error& err);

// A result together with an error; value is meaningful only when err.ok().
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
};

}  // namespace vantrel
