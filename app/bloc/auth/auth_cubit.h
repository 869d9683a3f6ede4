#pragma once

// What the sound cards use of the signed-in user's state holder: the onboarding
// settings of the profile, all unset until the profile has been loaded. The account
// subsystem implements it; the cards find it in the state-holder tree. UI thread only.

#include <QString>

#include <optional>

// The per-user onboarding settings; the cards read the language code.
struct Onboarding {
  std::optional<QString> languageCode;
  bool operator==(const Onboarding&) const = default;
};

class AuthCubit {
 public:
  virtual ~AuthCubit() = default;
  virtual Onboarding onboarding() const = 0;
};
