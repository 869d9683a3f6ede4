#pragma once

// Loads a language for one test and gives the process back its start state afterwards
// (current locale name "en_US", no table registered, the system's default locale).

#include <QString>

#include "app/generated/intl.h"
#include "app/generated/l10n.h"

namespace lumaro::test {

class ScopedLanguage {
 public:
  explicit ScopedLanguage(const QString& languageCode) { S::load(intl::Locale::fromTag(languageCode)); }
  ~ScopedLanguage() {
    intl::resetForTesting();
    S::resetForTesting();
  }

  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;
};

}  // namespace lumaro::test
