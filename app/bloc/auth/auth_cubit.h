#pragma once

// The application-wide account holder: the start-up token check, sign-in, sign-up with a
// mailed code, the password reset, the recovery of a deleted account, the profile with
// its onboarding settings, its deletion, and the user's session totals. The screens keep
// what the user types in its state through the setters; the operations read it there.
//
// - Account operations ask for a connection first and report its absence without
//   sending. A failure that brought no HTTP response at all counts as a missing
//   connection: the operation emits what it emits offline.
// - HTTP 500-503 gives internalServerError500; other statuses the operation's error
//   kind with the response's body as error.
// - A failure an operation passes on reaches its callback as a failed result; nothing is
//   thrown into the event loop.
// - States equal to the current one are not delivered (value equality).
//
// One instance per run, made by the root view; log-out resets it with forgetUser. UI
// thread only.

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "app/bloc/auth/auth_state.h"
#include "app/core/async_done.h"
#include "app/core/state_holder.h"
#include "app/models/network/auth_records.h"
#include "app/models/network/profile_records.h"

class BaseApiService;
namespace api {
class TokenService;
class LocalStorageService;
}  // namespace api

using Onboarding = api::Onboarding;
using ProfileData = api::ProfileData;

class AuthCubit : public StateHolder<AuthStatePtr> {
 public:
  struct Dependencies {
    std::shared_ptr<BaseApiService> api = {};
    std::shared_ptr<api::TokenService> tokens = {};
    std::shared_ptr<api::LocalStorageService> storage = {};
    // Whether a connection (wifi, mobile, ethernet or VPN) exists now.
    std::function<bool()> isConnected = {};
    // A new time-based UUID (a profile update for a profile without uuid).
    std::function<QString()> newUuid = {};
    // Whether a write with this external uuid waits, not yet delivered, in the offline
    // store; when not given, nothing is taken as waiting.
    std::function<bool(const QString& externalUuid)> keptOffline = {};
    // The preferences file the backend's address is read from, named when none is set.
    QString preferencesFile = {};
  };

  using ProfileDone = std::function<void(std::expected<ProfileData, QString>)>;
  using MaybeProfileDone = std::function<void(std::optional<ProfileData>)>;

  explicit AuthCubit(Dependencies dependencies);

  // The onboarding settings; the four flags false until a profile has been loaded.
  virtual Onboarding onboarding() const { return onboarding_; }
  // The signed-in user's profile; uuid, names and e-mail empty texts until loaded.
  virtual const ProfileData& profileData() const { return profile_; }
  const ProfileData& profile() const { return profileData(); }
  std::int64_t totalSessions() const { return totalSessions_; }
  // Never below 0.
  double totalHours() const { return totalHours_; }
  // The new account's data while its first sign-in runs; none before and after.
  const std::optional<api::SignUpRequest>& pendingSignUp() const { return pendingSignUp_; }
  const std::optional<QString>& newAccountLanguageCode() const { return newAccountLanguageCode_; }
  // The connectivity check the holder asks before its account operations.
  bool isInternetConnectionAvailable() const { return connected(); }

  // Each emits copyWith with the one field (and so drops a pending `setting`).
  void setEmail(const QString& value);
  void setPassword(const QString& value);
  void setFirstName(const QString& value);
  void setLastName(const QString& value);
  void setGenderUuid(const QString& value);
  void setAgeGroupUuid(const QString& value);
  void setCountryUuid(const QString& value);
  void setLanguageCode(const QString& value);
  void setForgotEmail(const QString& value);
  // retryCode with the current forgotEmail and `code`.
  void retryCode(std::int64_t code);

  // checkLoginStatusInitial, then success, emptyTokens, tokenError or error.
  virtual void checkLoginStatus();
  // POST /auth/signin with the state's e-mail and password. For a new account it then
  // loads and updates the profile (language and onboarding defaults) and emits
  // successSignUp; until then every state it emits keeps the registration fields, so a
  // failed first sign-in can be retried, or the sign-up sent again, with them.
  // Completes when the states are out.
  void signIn(bool isNewAccount = false, AsyncDone done = {});
  // POST /auth/v2/signup with the registration fields; the backend mails a code. A
  // failure that is not an HTTP one is passed on.
  void signUp(AsyncDone done = {});
  // POST /auth/validate-code for forgotEmail; true when accepted. Offline: false, no state.
  void setCode(std::int64_t code, std::function<void(std::expected<bool, QString>)> done);
  // POST /auth/forgot and POST /auth/recover for forgotEmail.
  void forgot(AsyncDone done = {});
  void authRecover(AsyncDone done = {});
  // POST /auth/recover/confirm for forgotEmail with `code`.
  void authRecoverConfirm(std::int64_t code, AsyncDone done = {});
  // POST /auth/setpassword with forgotEmail, the state's code and password.
  void setPasswordCode(AsyncDone done = {});
  // GET /profiles/view into profile and onboarding; completes with the held profile
  // (also offline and after an HTTP failure); other failures are passed on.
  virtual void profileView(ProfileDone done);

  struct ProfileUpdate {
    QString ageGroupUuid;
    QString countryUuid;
    QString genderUuid;
    std::optional<QString> firstName = {};
    std::optional<QString> lastName = {};
    std::optional<api::OrderedJson> settings = {};
  };
  // PUT /profiles/update; completes with the reloaded profile, or none when the update
  // was refused or failed (a failure emits errorProfileUpdate; one that reached no
  // backend while the update waits in the offline store, to be sent again later, emits
  // profileUpdateKeptOffline). Without settings given or pending it sends
  // {"onboarding": <held onboarding>}.
  void profileUpdate(const ProfileUpdate& update, MaybeProfileDone done = {});
  // Keeps `settings` (the JSON form of an Onboarding) in the state and, when the held
  // profile has a country, an age group and a gender, sends them with profileUpdate.
  void updateSettings(const api::OrderedJson& settings, MaybeProfileDone done = {});
  // DELETE /profiles/delete; completes with whether the backend accepted the deletion.
  void deleteProfile(std::function<void(bool accepted)> done = {});
  // GET /sessions/statistics into totalSessions and totalHours. Failures that are not
  // HTTP ones are passed on.
  virtual void getSessionStatistics(AsyncDone done);
  // After a log-out or an account deletion: the profile, onboarding, totals, pending
  // sign-up and new account's language return to their creation values and the state to
  // the initial one, so nothing of the previous user shows for the next. Stored tokens
  // and preferences are not touched.
  void forgetUser();

 protected:
  // For test doubles that override the virtual operations: no backend at all.
  struct ForDoubles {};
  explicit AuthCubit(ForDoubles);

 private:
  const AuthState& current() const { return *state(); }
  // Emits `next` unless it equals the current state.
  void emitAuth(AuthState next);
  // A state of `status` carrying the listed fields of the current state.
  AuthState carry(AuthStatus status, unsigned fields) const;
  bool connected() const;
  bool keptOffline(const QString& externalUuid) const;
  // wifiErrorConnection for a failure without a response, internalServerError500 for
  // HTTP 500-503; true when it was one of them.
  bool emitOfflineOrServerError(bool noResponse, bool serverError, unsigned keep = 0);
  void afterSignIn(const api::SignInResponse& answer, bool isNewAccount, AsyncDone done);
  void finishSignUp(AsyncDone done);
  void endSignUp(AsyncDone done, AsyncResult result);
  void forgotRequest(bool recover, AsyncDone done);

  Dependencies deps_;
  ProfileData profile_;
  Onboarding onboarding_;
  std::int64_t totalSessions_ = 0;
  double totalHours_ = 0;
  std::optional<api::SignUpRequest> pendingSignUp_;
  std::optional<QString> newAccountLanguageCode_;
};
