/*
 * Checks BandsFunctionHandler, which takes a formula at construction and computes it from its five
 * public band fields on each call. The tests fix operator precedence, grouping and the functions
 * on offer, then the moment at which the fields are read, and last the formulas whose construction
 * throws. A malformed formula is quoted whole in the error, while an unknown name need only appear
 * in it.
 */
#include "Source/Processors/bands_function_handler.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Include/Utils/exception.h"

namespace kestrel::core::processor {
namespace {

struct FiveBands {
  double delta, theta, alpha, smr, beta;
};

// The bands are set after construction and before the call, because f() reads them when it runs. A
// refused formula throws from the constructor.
double Evaluate(const std::string& formula, const FiveBands& b) {
  BandsFunctionHandler f(formula);
  f.delta = b.delta;
  f.theta = b.theta;
  f.alpha = b.alpha;
  f.smr = b.smr;
  f.beta = b.beta;
  return f();
}

TEST(BandsFunctionHandler, EvaluatesTheLanguageOnTheFiveBands) {
  const FiveBands b{0.5, 1.0, 3.0, 0.25, 2.0};
  // The values make a wrong grouping visible: alpha - theta - beta is (3 - 1) - 2 = 0 but would be
  // 4 from the right, and beta / smr / beta is (2 / 0.25) / 2 = 4 but would be 16.
  struct Case {
    const char* formula;
    double expected;
  } cases[] = {
      {"alpha / (alpha + theta)", 0.75},
      {"alpha - beta", 1.0},
      {"delta + theta + alpha + smr + beta", 6.75},
      {"-alpha + +theta", -2.0},
      {"2 * -alpha", -6.0},
      {"alpha - theta - beta", 0.0},  // left to right
      {"theta + alpha * beta", 7.0},  // * before +
      {"(theta + alpha) * beta", 8.0},
      {"beta / smr / beta", 4.0},  // left to right
      {"1.5e1 * smr", 3.75},
      {"exp(theta)", std::exp(1.0)},
      {"sqrt(smr)", 0.5},
      {"exp2(alpha)", 8.0},
      {"log(exp(beta))", 2.0},  // natural logarithm
      {"log2(beta * 4)", 3.0},
      {"log10(alpha * 1000 / 3)", 3.0},
  };
  for (const auto& c : cases) {
    // The tolerance absorbs rounding in the exponentials and logarithms.
    EXPECT_NEAR(Evaluate(c.formula, b), c.expected, 1e-12) << c.formula;
  }
}

TEST(BandsFunctionHandler, ReadsTheBandsAtEachEvaluationAndStartsAtZero) {
  BandsFunctionHandler f("alpha - beta");
  EXPECT_EQ(f.Expression(), "alpha - beta");
  EXPECT_EQ(f(), 0.0);
  f.alpha = 4.0;
  f.beta = 1.5;
  EXPECT_EQ(f(), 2.5);
  // The empty braces zero all five bands, so this is 0 / 0. NaN is unequal even to itself, hence
  // isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(Evaluate("theta / theta", {})));  // real arithmetic, no exception
}

TEST(BandsFunctionHandler, RefusesEverythingOutsideTheLanguage) {
  struct Case {
    const char* formula;
    const char* message;  // contained in the error text
  } cases[] = {
      // Not well formed: the fixed text with the formula.
      {"alpha^2", "Failed to parse expression \"alpha^2\"."},
      {"alpha > 1", "Failed to parse expression \"alpha > 1\"."},
      {"alpha == theta", "Failed to parse expression \"alpha == theta\"."},
      {"alpha && theta", "Failed to parse expression \"alpha && theta\"."},
      {"alpha = 2", "Failed to parse expression \"alpha = 2\"."},
      {"alpha ? 1 : 0", "Failed to parse expression \"alpha ? 1 : 0\"."},
      {"alpha, theta", "Failed to parse expression \"alpha, theta\"."},
      {"min(alpha, theta)", "Failed to parse expression \"min(alpha, theta)\"."},
      {"(alpha + theta", "Failed to parse expression \"(alpha + theta\"."},
      {"alpha +", "Failed to parse expression \"alpha +\"."},
      {"alpha theta", "Failed to parse expression \"alpha theta\"."},
      {"exp()", "Failed to parse expression \"exp()\"."},
      {"\"alpha\"", "Failed to parse expression \"\"alpha\"\"."},
      {"", "Failed to parse expression \"\"."},
      // Names the language does not have: the evaluator's text naming them.
      {"sin(alpha)", "sin"},
      {"_pi", "_pi"},
      {"_e * alpha", "_e"},
      {"gamma + alpha", "gamma"},
      {"sum(alpha)", "sum"},
  };
  for (const auto& c : cases) {
    try {
      BandsFunctionHandler f(c.formula);
      // Reached only if the constructor accepted the formula; the failure is recorded and the loop
      // goes on to the next case.
      ADD_FAILURE() << c.formula << " compiled";
    } catch (const Exception& e) {
      // A substring search, so the evaluator's wording around a name may change. An exception of
      // an unrelated type is not caught here and ends the test with the remaining cases unchecked.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.formula << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace kestrel::core::processor
