#pragma once

#include <string>
#include <string_view>

namespace kestrel::utils {

// A printf-style format known when the program is built, holding exactly one
// text conversion (%s, with flags, width or precision but no '*') and no other
// conversion but "%%". Any other format does not compile.
class CStringFormat {
 public:
  template <class S>
  consteval CStringFormat(const S& format) : format_(format) {  // NOLINT: implicit on purpose
    const std::string_view text(format_);
    int conversions = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') continue;
      ++i;
      if (i < text.size() && text[i] == '%') continue;
      while (i < text.size() && std::string_view("-+ #0123456789.").find(text[i]) != std::string_view::npos) {
        ++i;
      }
      if (i >= text.size() || text[i] != 's') throw "only one %s conversion is allowed";
      ++conversions;
    }
    if (conversions != 1) throw "exactly one %s conversion is required";
  }

  const char* get() const { return format_; }

 private:
  const char* format_;
};

// Formats one text into `format`: measures the length first, then writes.
// Throws std::runtime_error "Error during formatting." when the formatter fails
// or the result would be 2147483647 characters or longer.
std::string FormatCString(CStringFormat format, const std::string& text);

}  // namespace kestrel::utils
