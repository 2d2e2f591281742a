/*
 * Checks Error: a default value is ok with no text or cause, and wrap joins its context to the
 * cause's text with ": " while keeping the cause. End of input and deadline are known by how they
 * were made, never by their text.
 */
#include "error.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Error, NoErrorIsOkAndEmpty) {
  Error e;
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.message(), "");
  EXPECT_EQ(e.cause(), nullptr);
}

TEST(Error, WrapKeepsTheCauseAndJoinsTheTexts) {
  Error cause = Error::system(2, "no such file or directory");
  Error e = Error::wrap("open csv", cause);
  EXPECT_EQ(e.message(), "open csv: no such file or directory");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->code(), 2);
}

TEST(Error, EndOfInputIsKnownByIdentityNotByWrapping) {
  Error eof = Error::endOfInput();
  EXPECT_TRUE(eof.isEndOfInput());
  Error wrapped = Error::wrap("read", eof);
  EXPECT_FALSE(wrapped.isEndOfInput());
  EXPECT_TRUE(wrapsEndOfInput(wrapped));
  EXPECT_FALSE(Error::msg("EOF").isEndOfInput());
}

TEST(Error, DeadlineIsFoundThroughTheChain) {
  Error d = Error::deadline();
  EXPECT_EQ(d.message(), "i/o timeout");
  EXPECT_TRUE(d.timeout());
  EXPECT_TRUE(isDeadline(Error::wrap("a", Error::wrap("b", d))));
  // timeout() looks at this value alone, so a single wrap hides it; isDeadline walks the whole
  // chain of causes.
  EXPECT_FALSE(Error::wrap("a", d).timeout());
  EXPECT_FALSE(isDeadline(Error::msg("i/o timeout")));
}

}  // namespace
}  // namespace vantrel
