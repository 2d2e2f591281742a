/*
 * Each error is one immutable record behind a shared pointer, so copying an Error copies a pointer
 * and a null pointer means no error. A wrapped error keeps its cause as a further record, and the
 * chain helpers walk from the outer error through each cause until the link is null.
 */
#include "error.h"

namespace vantrel {

Error Error::msg(std::string text) {
  return Error(std::make_shared<const Rep>(Rep{Kind::kMessage, 0, std::move(text), nullptr}));
}

Error Error::wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  // The cause's text is copied in now, so wrapping end of input with context "read" gives "read:
  // EOF" and message() never has to walk the chain.
  text += ": ";
  text += cause.message();
  return Error(std::make_shared<const Rep>(
      Rep{Kind::kMessage, 0, std::move(text), std::make_shared<const Error>(cause)}));
}

Error Error::system(int code, std::string text) {
  return Error(std::make_shared<const Rep>(Rep{Kind::kSystem, code, std::move(text), nullptr}));
}

// The sentinels are built once and shared, so copies stay cheap; a caller
// tells them apart by their kind.
Error Error::endOfInput() {
  static const Error e(std::make_shared<const Rep>(Rep{Kind::kEndOfInput, 0, "EOF", nullptr}));
  return e;
}

Error Error::deadline() {
  static const Error e(std::make_shared<const Rep>(Rep{Kind::kDeadline, 0, "i/o timeout", nullptr}));
  return e;
}

const std::string& Error::message() const {
  static const std::string empty;
  return rep_ ? rep_->message : empty;
}

bool isDeadline(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->kind() == Error::Kind::kDeadline) return true;
  }
  return false;
}

bool wrapsEndOfInput(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (e->isEndOfInput()) return true;
  }
  return false;
}

}  // namespace vantrel
