/*
 * Runs the host's command-line helpers on literal argument lists and compares what they return,
 * with no window or process involved. Conversion from native text comes first, then the functions
 * that search a list for options. The search tables share one rule: a bare "--" ends the options,
 * so what follows belongs to the application. Each table row stands alone, so rows can be added or
 * moved freely.
 */
#include "host/arguments.h"

#include <gtest/gtest.h>

namespace lumaro::test {
namespace {

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct Utf8Case {
  const char* name;
  const char* native;
  const char* expected;
};

class ToUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(ToUtf8Test, KeepsWellFormedTextAndEmptiesTheRest) {
  EXPECT_EQ(host::ToUtf8(GetParam().native), GetParam().expected);
}

// One malformed sequence empties the whole result, not just the bad bytes: "a\xED\xA0\x80z"
// encodes the surrogate U+D800 and gives "", without keeping the a or z. The largest accepted
// value is U+10FFFF, and F4 90 80 80 is one above it. The Latin-1 literal is split before its "e"
// because a hex escape would otherwise take that letter as another digit.
INSTANTIATE_TEST_SUITE_P(Cases, ToUtf8Test,
                         testing::Values(Utf8Case{"Null", nullptr, ""}, Utf8Case{"Empty", "", ""},
                                         Utf8Case{"Ascii", "--lang=en", "--lang=en"},
                                         Utf8Case{"TwoByte", "Grüße", "Grüße"},
                                         Utf8Case{"ThreeByte", "日本語", "日本語"},
                                         Utf8Case{"FourByte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                                         Utf8Case{"LargestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                                         Utf8Case{"Surrogate", "a\xED\xA0\x80z", ""},
                                         Utf8Case{"Latin1",
                                                  "Gr\xFC\xDF"
                                                  "e",
                                                  ""},
                                         Utf8Case{"StrayContinuation", "\x80", ""},
                                         Utf8Case{"Truncated", "ab\xE6\x97", ""}, Utf8Case{"Overlong", "\xC0\xAF", ""},
                                         Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", ""},
                                         Utf8Case{"AboveMaximum", "\xF4\x90\x80\x80", ""},
                                         Utf8Case{"InvalidLead", "\xF8\x88\x80\x80\x80", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetArgumentsUtf8, SkipsTheProgramNameAndKeepsPositions) {
  // The count of 4 leaves out the closing null. The invalid "\xFF" becomes an empty entry instead
  // of vanishing, so "drei" stays at index 2.
  const char* argv[] = {"lumaro_bci", "one", "\xFF", "drei", nullptr};
  EXPECT_EQ(host::GetArgumentsUtf8(4, argv), (std::vector<std::string>{"one", "", "drei"}));
}

TEST(GetArgumentsUtf8, NoArgumentsGiveAnEmptyList) {
  const char* argv[] = {"lumaro_bci", nullptr};
  EXPECT_TRUE(host::GetArgumentsUtf8(1, argv).empty());
  // With a count of zero the array may be null, so it must not be read.
  EXPECT_TRUE(host::GetArgumentsUtf8(0, nullptr).empty());
}

TEST(RequestOf, AnswersHelpAndVersionBeforeTheEndOfOptionsAndRunsOtherwise) {
  using host::HostRequest;
  // The first match decides, so "--version" before "--help" gives version. Only whole words match:
  // "--helpful" runs the program.
  const std::vector<std::pair<std::vector<std::string>, HostRequest>> cases = {
      {{}, HostRequest::run},
      {{"--lang=en"}, HostRequest::run},
      {{"--help"}, HostRequest::help},
      {{"-h"}, HostRequest::help},
      {{"--version"}, HostRequest::version},
      {{"x", "-v"}, HostRequest::version},
      {{"--version", "--help"}, HostRequest::version},
      {{"--", "--help"}, HostRequest::run},
      {{"--helpful"}, HostRequest::run},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(host::RequestOf(arguments), expected) << testing::PrintToString(arguments);
  }
}

TEST(UnknownOption, NamesTheFirstOptionNeitherTheHostNorQtTookBeforeTheEndOfOptions) {
  // Plain words and a lone "-" are passed over without ending the search, and a known option does
  // not cover longer ones that share its beginning, as "--verbosity" shows.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"word", "Grüße"}, ""},
      {{"--verbose"}, ""},
      {{"-"}, ""},
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"word", "--lang=en", "-y"}, "--lang=en"},
      {{"--verbose", "--verbosity"}, "--verbosity"},
      {{"--", "--bogus"}, ""},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(host::UnknownOption(arguments), expected) << testing::PrintToString(arguments);
  }
}

TEST(VerboseConsole, IsAskedByTheOptionBeforeTheEndOfOptions) {
  EXPECT_TRUE(host::VerboseConsole({"x", "--verbose"}));
  EXPECT_FALSE(host::VerboseConsole({}));
  EXPECT_FALSE(host::VerboseConsole({"--", "--verbose"}));
}

TEST(UsageText, NamesTheVerboseSwitch) {
  EXPECT_NE(host::UsageText("lumaro_bci").find("--verbose"), std::string::npos);
}

}  // namespace
}  // namespace lumaro::test
