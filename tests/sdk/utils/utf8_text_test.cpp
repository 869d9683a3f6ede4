/*
 * Runs ToValidUtf8 over a table of valid and malformed texts and compares whole results, so the
 * number of replacement characters counts as well as the text kept.
 */
#include "Source/Utils/utf8_text.h"

#include <gtest/gtest.h>

namespace kestrel::utils {
namespace {

TEST(ToValidUtf8, KeepsValidTextAndReplacesEachMalformedByte) {
  // U+FFFD in UTF-8. One stands for each bad byte, not for each broken sequence: E2 82 before "A"
  // gives two, and the "A" stays.
  const std::string r = "\xEF\xBF\xBD";
  // Some literals are split because a hex escape takes in every hex digit after it: \x82A would be
  // read as one escape.
  struct Case {
    std::string in;
    std::string out;
    const char* what;
  } cases[] = {
      {"", "", "empty"},
      {"tester 3.1", "tester 3.1", "ASCII"},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "two, three, four bytes"},
      {"Caf\xE9", "Caf" + r, "Latin-1"},
      {"\xC3", r, "cut short at the end"},
      {"\xE2\x82"
       "A",
       r + r + "A", "cut short before ASCII"},
      {"\xC0\xAF", r + r, "overlong slash"},
      {"\xE0\x80\xAF", r + r + r, "overlong three bytes"},
      {"\xED\xA0\x80", r + r + r, "surrogate"},
      {"\xF4\x90\x80\x80", r + r + r + r, "beyond U+10FFFF"},
      {"\x80"
       "a\xFF",
       r + "a" + r, "stray continuation and 0xFF"},
      {std::string("a\0b", 3), std::string("a\0b", 3), "NUL kept"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.in), c.out) << c.what;
  }
}

}  // namespace
}  // namespace kestrel::utils
