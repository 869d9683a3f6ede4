/*
 * Builds the language list once, on the first call, and hands every caller the same read-only
 * vector.
 */
#include "app/gui/language_options.h"

const std::vector<BciDropdownOption>& languageOptions() {
  static const std::vector<BciDropdownOption> kOptions = {
      {QStringLiteral("en"), QStringLiteral("English")},
      {QStringLiteral("es"), QString::fromUtf8("Español")},
      {QStringLiteral("ru"), QString::fromUtf8("Русский")},
  };
  return kOptions;
}
