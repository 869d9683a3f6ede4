#include "Source/Processors/bands_function_handler.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <muParser.h>

#include "Include/Utils/exception.h"

namespace kestrel::core::processor {
namespace {

double UnaryPlus(double v) { return v; }
double UnaryMinus(double v) { return -v; }
double Add(double a, double b) { return a + b; }
double Subtract(double a, double b) { return a - b; }
double Multiply(double a, double b) { return a * b; }
double Divide(double a, double b) { return a / b; }
double Exp(double v) { return std::exp(v); }
double Sqrt(double v) { return std::sqrt(v); }
double Exp2(double v) { return std::exp2(v); }
double Log(double v) { return std::log(v); }
double Log2(double v) { return std::log2(v); }
double Log10(double v) { return std::log10(v); }

// The evaluator also knows conditionals ("?:") and lists (","), which its
// operator switches do not remove; the language has no use for these
// characters, nor for any other outside names, numbers and the four operators.
bool OnlyLanguageCharacters(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || std::isspace(u) != 0 || c == '_' || c == '.' || c == '+' || c == '-' || c == '*' ||
           c == '/' || c == '(' || c == ')';
  });
}

// An unknown name: the evaluator stopped at a token that starts like a name.
bool IsUnknownName(const mu::Parser::exception_type& e) {
  const auto& token = e.GetToken();
  return e.GetCode() == mu::ecUNASSIGNABLE_TOKEN && !token.empty() &&
         (std::isalpha(static_cast<unsigned char>(token.front())) != 0 || token.front() == '_');
}

Exception ParseFailure(const std::string& expression) {
  return Exception(fmt::format("Failed to parse expression \"{}\".", expression));
}

}  // namespace

BandsFunctionHandler::BandsFunctionHandler(std::string expression)
    : expression_(std::move(expression)), parser_(std::make_unique<mu::Parser>()) {
  if (!OnlyLanguageCharacters(expression_)) {
    throw ParseFailure(expression_);
  }
  auto& p = *parser_;
  p.ClearFun();
  p.ClearConst();
  p.ClearPostfixOprt();
  p.ClearInfixOprt();
  p.ClearOprt();
  p.EnableBuiltInOprt(false);
  p.DefineInfixOprt("+", UnaryPlus);
  p.DefineInfixOprt("-", UnaryMinus);
  p.DefineOprt("+", Add, mu::prADD_SUB);
  p.DefineOprt("-", Subtract, mu::prADD_SUB);
  p.DefineOprt("*", Multiply, mu::prMUL_DIV);
  p.DefineOprt("/", Divide, mu::prMUL_DIV);
  p.DefineFun("exp", Exp);
  p.DefineFun("sqrt", Sqrt);
  p.DefineFun("exp2", Exp2);
  p.DefineFun("log", Log);
  p.DefineFun("log2", Log2);
  p.DefineFun("log10", Log10);
  p.DefineVar("alpha", &alpha);
  p.DefineVar("beta", &beta);
  p.DefineVar("delta", &delta);
  p.DefineVar("smr", &smr);
  p.DefineVar("theta", &theta);
  try {
    p.SetExpr(expression_);
    // The evaluator compiles on the first evaluation; one result is one expression.
    int results = 0;
    p.Eval(results);
    if (results != 1) {
      throw ParseFailure(expression_);
    }
  } catch (const mu::Parser::exception_type& e) {
    if (IsUnknownName(e)) {
      throw Exception(e.GetMsg());
    }
    throw ParseFailure(expression_);
  }
}

BandsFunctionHandler::~BandsFunctionHandler() = default;

double BandsFunctionHandler::operator()() const {
  try {
    return parser_->Eval();
  } catch (const mu::Parser::exception_type& e) {
    throw Exception(e.GetMsg());
  }
}

}  // namespace kestrel::core::processor
