#pragma once

#include <memory>
#include <string>

namespace mu {
class Parser;
}

namespace kestrel::core::processor {

// One feedback formula over the five EEG band values of a channel.
//
// The formula language is deliberately small: the variables delta, theta,
// alpha, smr and beta, decimal numbers, unary + and -, binary + - * /,
// parentheses, and the one-argument functions exp, sqrt, exp2, log (natural),
// log2 and log10. Nothing else compiles (no other functions, no constants, no
// comparisons, powers, assignments, conditionals or lists).
//
// The compiled formula reads the five fields of this object, so it is neither
// copied nor moved (it is kept by pointer). Not thread-safe.
class BandsFunctionHandler {
 public:
  // Compiles the formula. A formula that is not well formed throws
  // kestrel::Exception "Failed to parse expression \"{formula}\"."; a name that
  // is not a variable or function of the language throws kestrel::Exception
  // with the evaluator's own text, which names the token.
  explicit BandsFunctionHandler(std::string expression);
  ~BandsFunctionHandler();
  BandsFunctionHandler(const BandsFunctionHandler&) = delete;
  BandsFunctionHandler& operator=(const BandsFunctionHandler&) = delete;

  // Evaluates the formula on the current band values (real arithmetic: a
  // division by zero gives an infinity or NaN, no exception).
  double operator()() const;

  const std::string& Expression() const { return expression_; }

  double delta = 0.0;
  double theta = 0.0;
  double alpha = 0.0;
  double smr = 0.0;
  double beta = 0.0;

 private:
  std::string expression_;
  std::unique_ptr<mu::Parser> parser_;
};

}  // namespace kestrel::core::processor
