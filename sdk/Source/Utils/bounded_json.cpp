/*
 * Reads the text twice. DepthCheck first follows the parser's events with just a counter, and only
 * a text that passes is parsed again into a document. The size is compared before either pass, so
 * an oversized text is never scanned.
 */
#include "Source/Utils/bounded_json.h"

#include <fmt/format.h>

namespace kestrel::utils {
namespace {

using Json = nlohmann::json;

// Walks the events of a parse without building anything and stops at the first
// container that would exceed the depth limit.
class DepthCheck final : public nlohmann::json_sax<Json> {
 public:
  explicit DepthCheck(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return Enter(); }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_array() override { return Leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // A stop caused by Enter does not come through here, so parseError_ stays empty for a text
    // that is too deep.
    parseError_ = e.what();
    return false;
  }

  bool TooDeep() const { return tooDeep_; }
  const std::string& ParseError() const { return parseError_; }

 private:
  bool Enter() {
    // With maxDepth 2, [[1]] reaches depth 2 and passes. The third bracket of [[[ makes it 3, and
    // returning false ends the parse there.
    if (++depth_ > maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }
  bool Leave() {
    // Does not wrap below zero, because the parser reports an end only for a container whose start
    // it has reported.
    --depth_;
    return true;
  }

  const std::size_t maxDepth_;
  std::size_t depth_ = 0;
  bool tooDeep_ = false;
  std::string parseError_;
};

}  // namespace

std::expected<nlohmann::json, JsonError> ParseBoundedJson(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes) {
    return std::unexpected(JsonError{JsonRefusal::TooLarge,
                                     fmt::format("{} bytes, more than the {} allowed", text.size(), limits.maxBytes)});
  }
  DepthCheck check(limits.maxDepth);
  // The true makes anything after the value an error; the false makes comments one.
  if (!Json::sax_parse(text, &check, nlohmann::detail::input_format_t::json, true, false)) {
    // Both refusals make sax_parse return false, and only this flag tells them apart.
    if (check.TooDeep()) {
      return std::unexpected(
          JsonError{JsonRefusal::TooDeep, fmt::format("nested deeper than {} levels", limits.maxDepth)});
    }
    return std::unexpected(JsonError{JsonRefusal::Malformed, check.ParseError()});
  }
  // The text is known to be one well-formed value within the limits.
  auto document = Json::parse(text, nullptr, false);
  // The parse above is told not to throw, so a failure would appear as a discarded value.
  if (document.is_discarded()) {
    return std::unexpected(JsonError{JsonRefusal::Malformed, "not a JSON value"});
  }
  return document;
}

}  // namespace kestrel::utils
