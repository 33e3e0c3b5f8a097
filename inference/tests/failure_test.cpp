#include "inference/src/failure.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support/cpu/repeated_text.hpp"

namespace zanbrel::inference {
namespace {

using test::repeated;

// What an error shows of a server's answer: a short text as it is, an empty one by its status, a
// long one cut with its rest counted, and nothing that breaks a line, drives a terminal or is not
// UTF-8.
TEST(AnswerFailureTest, TheServersTextIsShownShortAndInert) {
  const std::string thousand(1000, 'a');
  const struct {
    const char* name;
    long status;
    std::string body;
    std::string shown;
  } cases[] = {
      {"plain", 500, "model exploded", "model exploded"},
      {"empty 408", 408, "", "status 408 with an empty answer"},
      {"exactly the limit", 429, thousand, thousand},
      {"one more", 429, thousand + "b", thousand + "... (1 more character cut)"},
      {"10 MiB", 429, std::string(10 << 20, 'x'),
       std::string(1000, 'x') + "... (10484760 more characters cut)"},
      {"lines and escapes", 500, "line 1\r\nline 2\t\x1b[2J\x1b]0;title\x07\x7f",
       "line 1\\r\\nline 2\\t\\u{1b}[2J\\u{1b}]0;title\\u{7}\\u{7f}"},
      {"C1 control", 500,
       "a\xc2\x9b"
       "31mb",
       "a\\u{9b}31mb"},
      {"other characters kept", 400, "caf\xc3\xa9 \xe2\x9c\x93 C:\\path",
       "caf\xc3\xa9 \xe2\x9c\x93 C:\\path"},
      // The cut counts characters, so a character of several bytes is never split.
      {"cut between characters", 500, std::string(999, 'a') + "\xc3\xa9\xc3\xa9",
       std::string(999, 'a') + "\xc3\xa9... (1 more character cut)"},
      // Bytes a strict UTF-8 decoder refuses are escaped one by one, as Python would show them:
      // a Latin-1 byte, a stray continuation, a sequence cut short, an overlong slash, a
      // surrogate and a value past U+10FFFF.
      {"not UTF-8", 429, "model busy \xff try later", "model busy \\xff try later"},
      {"every kind of invalid sequence", 500,
       "\x80|\xc3|\xe2\x9c|\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xf0\x9f\x98\x80",
       "\\x80|\\xc3|\\xe2\\x9c|\\xc0\\xaf|\\xed\\xa0\\x80|\\xf4\\x90\\x80\\x80|\xf0\x9f\x98\x80"},
      // The cut counts what is shown, so escapes fill it sooner and are never split; the figure
      // after it counts the characters of the answer left out.
      {"10 MiB of ESC", 500, std::string(10 << 20, '\x1b'),
       repeated("\\u{1b}", 166) + "... (10485594 more characters cut)"},
      {"an escape that would cross the limit", 500, std::string(998, 'a') + "\n\n",
       std::string(998, 'a') + "\\n... (1 more character cut)"},
      {"invalid bytes past the limit", 500, std::string(1000, 'a') + "\xff\xfe",
       std::string(1000, 'a') + "... (2 more characters cut)"},
      {"a short answer made long by escapes", 500, std::string(200, '\x7f'),
       repeated("\\u{7f}", 166) + "... (34 more characters cut)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer_text_shown(c.status, c.body), c.shown);
  }
}

// The words before the text stay, and the status still decides the kind.
TEST(AnswerFailureTest, KeepsTheWordsBeforeTheTextAndTheKindOfTheStatus) {
  const struct {
    long status;
    const char* kind;
  } cases[] = {{400, "UserInputError"},
               {404, "UserInputError"},
               {408, "RemoteExecutionFailure"},
               {429, "RemoteExecutionFailure"},
               {500, "RemoteExecutionFailure"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const Error error = answer_failure(c.status, "SAM3 image server error: ", "no\nway").error();
    EXPECT_STREQ(error.name(), c.kind);
    EXPECT_EQ(failure_text(error), "SAM3 image server error: no\\nway");
  }
  EXPECT_EQ(failure_text(answer_failure(408, "Background removal server error: ", "").error()),
            "Background removal server error: status 408 with an empty answer");
}

}  // namespace
}  // namespace zanbrel::inference
