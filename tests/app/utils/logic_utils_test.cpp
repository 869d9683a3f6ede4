/*
 * Checks the small helpers for lists, averages, medians, percentages, number texts, keys and form
 * fields, mostly by tables of inputs and expected results. The rows lean towards the edges: empty
 * lists, zero divisors, halves, NaN and text outside ASCII. Validation messages depend on the
 * current language, so those tests set one first.
 */
#include "app/utils/logic_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/support/scoped_language.h"
#include "app/utils/limited_list.h"
#include "app/utils/number_text.h"

namespace app {
namespace {

TEST(LimitedList, DropsTheOldestValueWhenFull) {
  LimitedList<double> list(4);
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) {
    list.add(v);
  }
  // The fifth value pushes out 1.0, and the average covers what is left: (2 + 3 + 4 + 5) / 4 =
  // 3.5.
  EXPECT_EQ(list.items(), (std::deque<double>{2, 3, 4, 5}));
  EXPECT_DOUBLE_EQ(list.average(), 3.5);
  EXPECT_EQ(list.toString(), "[2.0, 3.0, 4.0, 5.0]");

  list.fill();
  EXPECT_EQ(list.items(), (std::deque<double>{0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(list.average(), 0.0);

  list.clear();
  EXPECT_EQ(list.length(), 0u);
  // An empty list averages to zero; there is no division by its length.
  EXPECT_DOUBLE_EQ(list.average(), 0.0);
  EXPECT_EQ(list.toString(), "[]");
}

TEST(LimitedList, IntegerListAveragesAsARealNumber) {
  LimitedList<int> list(7);
  list.add(1);
  list.add(2);
  EXPECT_DOUBLE_EQ(list.average(), 1.5);
  EXPECT_EQ(list.toString(), "[1, 2]");
  // Filling brings the list up to its capacity of 7, though it held only two values.
  list.fill();
  EXPECT_EQ(list.length(), 7u);
}

TEST(NumberText, WritesRealsWithAFractionAndExponentsAtTheEnds) {
  // Whole reals keep a ".0" so that they read as reals. Plain digits are used from 0.000001 up to
  // just below 1e21, and the exponent form begins beyond these ends.
  const std::vector<std::pair<double, const char*>> cases{
      {1.0, "1.0"},
      {3.5, "3.5"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {100.0, "100.0"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(numberText(value), text);
  }
}

TEST(Averages, OfIntegersDropTheFractionAndOfRealsKeepIt) {
  EXPECT_EQ(IntListAverage::calculateAverage({1, 2}), 1);
  // The quotient is cut towards zero: -3 / 2 gives -1, where rounding down would give -2.
  EXPECT_EQ(IntListAverage::calculateAverage({-1, -2}), -1);
  EXPECT_EQ(IntListAverage::calculateAverage({}), 0);
  EXPECT_DOUBLE_EQ(DoubleListAverage::calculateAverage({1.0, 2.0}), 1.5);
  EXPECT_DOUBLE_EQ(DoubleListAverage::calculateAverage({}), 0.0);
}

TEST(Medians, SortInPlaceAndTakeTheMiddle) {
  std::vector<double> odd{3, 1, 2};
  EXPECT_DOUBLE_EQ(calculateMedian(odd), 2.0);
  // The caller's own list is left sorted, so a caller that needs the old order must pass a copy.
  EXPECT_EQ(odd, (std::vector<double>{1, 2, 3}));
  std::vector<double> even{4, 1, 3, 2};
  EXPECT_DOUBLE_EQ(calculateMedian(even), 2.5);
  std::vector<double> empty;
  EXPECT_THROW(calculateMedian(empty), std::invalid_argument);
}

TEST(Medians, OffsetMedianTable) {
  struct Case {
    std::vector<double> values;
    double offset;
    double expected;
  };
  // With n sorted values, r is (n - 1) * offset, rounded. An odd count takes item r, counted from
  // zero; an even count takes the mean of items r - 1 and r. For four values and 0.5, r =
  // round(1.5) = 2, so the result is (2 + 3) / 2 = 2.5.
  const std::vector<Case> cases{
      {{4, 1, 3, 2}, 0.0, 1.0},  // even: max(r - 1, 0) keeps the smallest
      {{1, 2, 3, 4}, 1.0, 3.5},  // even: r = 3
      {{1, 2, 3, 4}, 0.5, 2.5},  // the ordinary median
      {{5, 1, 3}, 0.5, 3.0},     // odd
      {{5, 1, 3}, 0.25, 3.0},    // odd: r = round((3 - 1) * 0.25) = 1, halves away from zero
  };
  // Each case is copied, so the table stays as written whatever the call does to its list.
  for (Case c : cases) {
    EXPECT_DOUBLE_EQ(ListOffsetMedian::calculateOffsetMedian(c.values, c.offset), c.expected);
  }
  // t = 0.75 over 2000 values: the mean of the 1499th and 1500th smallest.
  std::vector<double> many(2000);
  for (int i = 0; i < 2000; ++i) {
    many[static_cast<std::size_t>(i)] = 2000 - i;  // 2000 .. 1, unsorted
  }
  // Here r = round(1999 * 0.75) = round(1499.25) = 1499, and the sorted items 1498 and 1499 hold
  // the values 1499 and 1500.
  EXPECT_DOUBLE_EQ(ListOffsetMedian::calculateOffsetMedian(many, 0.75), 1499.5);
}

TEST(Medians, OffsetOutsideZeroToOneFails) {
  // NaN is in the list because every ordered comparison with it is false: a test for "below 0 or
  // above 1" alone would let it through.
  for (double offset : {1.5, -0.1, std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<double> values{1, 2};
    try {
      ListOffsetMedian::calculateOffsetMedian(values, offset);
      ADD_FAILURE() << offset;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Offset must be between 0 and 1");
    }
  }
}

TEST(Percentages, Table) {
  EXPECT_EQ(calculatePercentage(1, 3), 33);
  EXPECT_EQ(calculatePercentage(2, 3), 67);
  // 12.5 rounds to 13 and -12.5 to -13, so halves go away from zero. A total of zero gives 0 and
  // does not fail.
  EXPECT_EQ(calculatePercentage(1, 8), 13);
  EXPECT_EQ(calculatePercentage(-1, 8), -13);
  EXPECT_EQ(calculatePercentage(5, 0), 0);

  // The size of the change is divided by the first value with its sign: |50 - 60| / 50 is 20 %,
  // while 10 / -50 gives -20 %. A first value of zero therefore has no answer and throws.
  EXPECT_DOUBLE_EQ(calculatePercentageDifference(50, 40), 20.0);
  EXPECT_DOUBLE_EQ(calculatePercentageDifference(50, 60), 20.0);
  EXPECT_DOUBLE_EQ(calculatePercentageDifference(-50, -40), -20.0);
  try {
    calculatePercentageDifference(0, 1);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The first value cannot be zero for percentage calculation.");
  }

  // The share is held between 0 and 1, and a total of zero gives 0.
  EXPECT_DOUBLE_EQ(normalizePercentage(5, 4), 1.0);
  EXPECT_DOUBLE_EQ(normalizePercentage(-1, 4), 0.0);
  EXPECT_DOUBLE_EQ(normalizePercentage(1, 0), 0.0);
  EXPECT_DOUBLE_EQ(normalizePercentage(1, 4), 0.25);
}

TEST(Numbers, IsIntAndSign) {
  EXPECT_TRUE(NumExtensions::isInt(3));
  EXPECT_TRUE(NumExtensions::isInt(3.0));
  // Negative zero counts as whole, while NaN and infinity do not.
  EXPECT_TRUE(NumExtensions::isInt(-0.0));
  EXPECT_FALSE(NumExtensions::isInt(3.5));
  EXPECT_FALSE(NumExtensions::isInt(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(NumExtensions::isInt(std::numeric_limits<double>::infinity()));

  EXPECT_EQ(StringWithSign::stringWithSign(0), QLatin1String("+0"));
  EXPECT_EQ(StringWithSign::stringWithSign(7), QLatin1String("+7"));
  EXPECT_EQ(StringWithSign::stringWithSign(-3), QLatin1String("-3"));
}

TEST(Texts, KeyFromEmailAndUnderscoreKeys) {
  EXPECT_EQ(StringEmailEx::keyFromEmail(QStringLiteral("ann.lee@example.org")), QLatin1String("ann.lee"));
  // The key ends at the first at sign; a text without one is its own key.
  EXPECT_EQ(StringEmailEx::keyFromEmail(QStringLiteral("a@b@c")), QLatin1String("a"));
  EXPECT_EQ(StringEmailEx::keyFromEmail(QStringLiteral("no-at-sign")), QLatin1String("no-at-sign"));

  // The text is put in lower case and a run of blanks becomes one underscore. A run of other
  // foreign characters also becomes one, but separately: in "a !b" the blank and the mark each
  // leave their own, giving "a__b".
  const std::vector<std::pair<QString, QString>> cases{
      {QStringLiteral("Deep Focus!"), QStringLiteral("deep_focus_")},
      {QString::fromUtf8("Фокус"), QStringLiteral("_")},
      {QStringLiteral("Rain \t  Sounds 2"), QStringLiteral("rain_sounds_2")},
      {QStringLiteral("a !b"), QStringLiteral("a__b")},
      {QStringLiteral("snake_case"), QStringLiteral("snake_case")},
  };
  for (const auto& [text, key] : cases) {
    EXPECT_EQ(StringToUnderscore::toUnderscore(text), key) << text.toStdString();
  }
}

TEST(Validation, Password) {
  const lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  const QString noSpaces = QStringLiteral("Spaces are not allowed in password");
  const QString minCharacters = QStringLiteral("Enter minimum 6 characters");
  EXPECT_EQ(validatePassword(QStringLiteral("abcdef")), std::nullopt);
  EXPECT_EQ(validatePassword(QStringLiteral("abc def")), noSpaces);
  // This text is both too short and has a space; the space is reported first.
  EXPECT_EQ(validatePassword(QStringLiteral("ab d")), noSpaces);
  EXPECT_EQ(validatePassword(QStringLiteral("abcde")), minCharacters);
  // Only the blank is refused, and the length counts UTF-16 code units.
  EXPECT_EQ(validatePassword(QStringLiteral("abc\tdef")), std::nullopt);
  // Each of the three characters takes two code units, which makes the required 6.
  EXPECT_EQ(validatePassword(QString::fromUtf8("\U0001F600\U0001F600\U0001F600")), std::nullopt);
}

TEST(Validation, PasswordErrorsInTheCurrentLanguage) {
  const lumaro::test::ScopedLanguage spanish(QStringLiteral("es"));
  EXPECT_EQ(validatePassword(QStringLiteral("a b")), S::current().registration_validation_password_no_spaces());
  EXPECT_EQ(validatePassword(QStringLiteral("a")), QStringLiteral("Introduce al menos 6 caracteres"));
}

TEST(Validation, Email) {
  for (const char* good : {"ann@example.org", "a.b-c_d@mail.example.co", "x@y.io"}) {
    EXPECT_TRUE(validateEmail(QString::fromLatin1(good))) << good;
  }
  // An underscore is allowed before the at sign but not in the domain, and the last part of the
  // domain needs at least two letters. The row with a line break matters because in many regular
  // expressions "$" also matches before a final line break.
  for (const char* bad : {"", "ann", "ann@", "ann@example", "ann@example.c", "ann@ex_ample.org", "a b@c.org",
                          "ann@example.org\n", " ann@example.org"}) {
    EXPECT_FALSE(validateEmail(QString::fromLatin1(bad))) << bad;
  }
}

TEST(Validation, Name) {
  // Ё and ё lie outside the unbroken Unicode range from А to я, so a pattern has to name them
  // separately.
  for (const char* good : {"José García", "Иван", "Ёлка Ёжик", "Ann"}) {
    EXPECT_TRUE(validateName(QString::fromUtf8(good))) << good;
  }
  // Words are parted by exactly one space, with none at the ends. Accented letters are accepted
  // only in part: "José" passes and "Zoë" does not.
  for (const char* bad : {"Ann  Lee", "Ann-Marie", "O'Neil", "", " Ann", "Ann ", "Ann2", "Zoë"}) {
    EXPECT_FALSE(validateName(QString::fromUtf8(bad))) << bad;
  }
  EXPECT_FALSE(validateName(std::nullopt));
}

}  // namespace
}  // namespace app
