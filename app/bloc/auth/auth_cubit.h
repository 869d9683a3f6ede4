#pragma once

// What the shell and the UI kit use of the signed-in user's state holder. The account
// subsystem implements it; everything finds it in the root view's scopes. UI thread only.

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "app/bloc/base/async_done.h"
#include "app/bloc/base/state_holder.h"

// The per-user onboarding settings; the cards and the start screen read the language code.
struct Onboarding {
  std::optional<QString> languageCode;
  bool operator==(const Onboarding&) const = default;
};

struct ProfileSetting {
  Onboarding onboarding;
  bool operator==(const ProfileSetting&) const = default;
};

// The signed-in user's profile; empty texts until the profile has been loaded.
struct ProfileData {
  QString id;
  QString firstName;
  QString lastName;
  std::optional<QString> email = QString();
  std::optional<ProfileSetting> setting;
  bool operator==(const ProfileData&) const = default;
};

// The states of the sign-in holder. Each emission is a new object, so a repeated
// success still reaches the listeners.
enum class AuthStatus {
  initial,                     // the check has not run
  checkLoginStatusInitial,     // the stored login is being checked
  checkLoginStatusSuccess,     // the stored tokens were refreshed
  checkLoginStatusEmptyTokens, // no stored login
  checkLoginTokenError,        // the refresh failed
  checkLoginStatusError,       // another failure of the check
  successAuth,                 // a sign-in succeeded, tokens stored
  successSignUp,               // a new account was made, tokens stored
  noNetwork,                   // a request found no network
  failure,                     // a request failed with a server error
};

struct AuthState {
  AuthStatus status = AuthStatus::initial;
};
using AuthStatePtr = std::shared_ptr<const AuthState>;

inline AuthStatePtr authState(AuthStatus status) { return std::make_shared<AuthState>(AuthState{status}); }

class AuthCubit : public StateHolder<AuthStatePtr> {
 public:
  AuthCubit() : StateHolder(authState(AuthStatus::initial)) {}

  // The profile's onboarding settings; all unset until the profile has been loaded.
  virtual Onboarding onboarding() const = 0;
  // The signed-in user's profile (empty texts until profileView succeeds).
  virtual const ProfileData& profileData() const = 0;

  // Emits checkLoginStatusInitial, then success, emptyTokens, tokenError or error.
  virtual void checkLoginStatus() = 0;
  // Loads the profile into profileData. Without network it emits noNetwork and completes
  // with the profile it holds; a request that fails without any answer ends with an error.
  virtual void profileView(std::function<void(std::expected<ProfileData, QString>)> done) = 0;
  // Loads the user's session totals; fails only when no answer came at all.
  virtual void getSessionStatistics(AsyncDone done) = 0;
};
