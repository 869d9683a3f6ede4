/*
 * Runs the account flows of the app: login check, sign-in, sign-up, password recovery, and
 * viewing, changing and deleting the profile. A flow usually emits a waiting state, calls the
 * backend through deps_.api, sorts a failure with classify and emits the outcome, then runs the
 * caller's callback. States are built with carry from the current one, so a value typed by the
 * user lives on only while successive states keep it. The profile, onboarding flags and totals are
 * held beside the state in members. Backend callbacks first check a token from aliveToken(), and
 * return without running the caller's callback when this object is gone.
 */
#include "app/bloc/auth/auth_cubit.h"

#include <QDir>
#include <QSettings>

#include <algorithm>

#include "app/api/service/api_module.h"
#include "app/api/service/base_api_service.h"
#include "app/api/service/local_storage_service.h"
#include "app/api/service/token_service.h"
#include "app/generated/l10n.h"
#include "app/utils/connectivity.h"
#include "app/utils/time_uuid.h"

namespace {

// The fields a state kind carries over from the current state.
enum Field : unsigned {
  kEmail = 1u << 0,
  kPassword = 1u << 1,
  kFirstName = 1u << 2,
  kLastName = 1u << 3,
  kGender = 1u << 4,
  kAgeGroup = 1u << 5,
  kCountry = 1u << 6,
  kLanguage = 1u << 7,
  kSetting = 1u << 8,
  kForgotEmail = 1u << 9,
  kCode = 1u << 10,
};
// What a sign-up sends, plus the language. signUp and the first sign-in of a new account pass this
// mask to carry so that the entered data survives waiting and error states.
constexpr unsigned kRegistration =
    kEmail | kPassword | kFirstName | kLastName | kGender | kAgeGroup | kCountry | kLanguage;
constexpr unsigned kProfileFields = kFirstName | kLastName | kGender | kAgeGroup;

// How an operation's failure is treated.
struct Failure {
  // noResponse means an HTTP error without a response, serverError a status from 500 to 503,
  // status another HTTP status, and other an error that did not come from HTTP at all.
  enum class Kind { noResponse, serverError, status, other };
  Kind kind = Kind::other;
  api::OrderedJson data;  // the response's body (status and serverError)
  // Kept whole because some error states hand it on as dioException.
  std::optional<api::HttpError> http;
  QString message;
};

// Sorts an API error into the kinds the flows branch on. The message and HTTP details are copied
// before the first return, so they are set for all kinds, while data is filled only when a
// response arrived.
Failure classify(const api::ApiError& error) {
  Failure failure;
  failure.message = error.message;
  failure.http = error.http;
  if (error.kind != api::ApiError::Kind::http) return failure;
  if (!error.http || !error.http->response) {
    failure.kind = Failure::Kind::noResponse;
    return failure;
  }
  const int status = error.http->response->statusCode;
  failure.data = error.http->response->data;
  // Only 500 to 503 count as a server error: 502 gives serverError, while 504 and 404 give status.
  // In both cases data holds the body.
  failure.kind = status >= 500 && status <= 503 ? Failure::Kind::serverError : Failure::Kind::status;
  return failure;
}

api::OrderedJson textJson(const QString& text) { return api::OrderedJson(text.toStdString()); }

// The sign-in error record that says, in the user's language, why the backend address was
// refused: "message" is the title, "reason" the reason (backend records use "error" for
// their own status text).
api::OrderedJson refusedAddressRecord(const api::ApiError& error, const QString& preferencesFile) {
  const S& texts = S::current();
  // The refusal decides both texts. A missing address adds a second line to the reason with the
  // preferences file to edit; another refusal gets the general description without a file.
  const bool missing = error.refusedAddress() == api::AddressRefusal::missing;
  const QString title = missing ? texts.api_backendAddressMissing() : texts.api_backendAddress();
  // Where the address is set: the preferences file, named as it lies on this computer.
  const QString reason = missing ? texts.api_backendAddressMissingDesc() + QLatin1Char('\n') +
                                       api::shownPreferencesFile(preferencesFile, QDir::homePath())
                                 : texts.api_backendAddressDesc();
  return {{"message", title.toStdString()}, {"reason", reason.toStdString()}};
}

// The answer record as a state's error; the tokens stay out of states.
api::OrderedJson signInRecord(const api::SignInResponse& answer) {
  api::OrderedJson record = answer.toJson();
  // Only an object has keys to erase. The tokens can be present here even though the sign-in is
  // being rejected, for example when the answer holds an access token but no refresh token.
  if (record.is_object()) {
    record.erase("accessToken");
    record.erase("refreshToken");
  }
  return record;
}

// An absent text and an empty one count alike, so a stored but blank token is treated as no token.
bool hasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// The fields are set to empty strings, not left unset. An empty uuid fails hasText, which makes
// profileUpdate create a new identifier.
ProfileData emptyProfile() {
  ProfileData profile;
  profile.uuid = QString();
  profile.firstName = QString();
  profile.lastName = QString();
  profile.email = QString();
  return profile;
}

}  // namespace

AuthCubit::AuthCubit(Dependencies dependencies)
    : StateHolder(authState(AuthStatus::checkLoginStatusInitial)),
      deps_(std::move(dependencies)),
      profile_(emptyProfile()) {}

// Takes no dependencies and leaves deps_ as its own defaults make it; state and profile start as
// in the other constructor.
AuthCubit::AuthCubit(ForDoubles)
    : StateHolder(authState(AuthStatus::checkLoginStatusInitial)), profile_(emptyProfile()) {}

// Drops what is held in memory about the user, including a sign-up in progress. Stored tokens are
// not touched here. The members are cleared before the state goes out, so code reacting to that
// state finds no data of the former user.
void AuthCubit::forgetUser() {
  profile_ = emptyProfile();
  onboarding_ = Onboarding{};
  totalSessions_ = 0;
  totalHours_ = 0;
  pendingSignUp_.reset();
  newAccountLanguageCode_.reset();
  emitAuth(AuthState{});
}

// The way states leave this class. A state equal to the current one is dropped, so listeners are
// not told twice; a flow that must announce the same outcome again needs a different state in
// between.
void AuthCubit::emitAuth(AuthState next) {
  if (current() == next) return;
  emitState(std::make_shared<const AuthState>(std::move(next)));
}

// Builds a new state with the given status and only the fields whose bits are set; the rest,
// including any error, stay at their defaults. It reads the current state at the time of the call,
// so a field left out of one emitted state cannot be carried into the next. With kForgotEmail |
// kCode, for instance, the password is dropped.
AuthState AuthCubit::carry(AuthStatus status, unsigned fields) const {
  const AuthState& from = current();
  AuthState next;
  next.status = status;
  if (fields & kEmail) next.email = from.email;
  if (fields & kPassword) next.password = from.password;
  if (fields & kFirstName) next.firstName = from.firstName;
  if (fields & kLastName) next.lastName = from.lastName;
  if (fields & kGender) next.genderUuid = from.genderUuid;
  if (fields & kAgeGroup) next.ageGroupUuid = from.ageGroupUuid;
  if (fields & kCountry) next.countryUuid = from.countryUuid;
  if (fields & kLanguage) next.languageCode = from.languageCode;
  if (fields & kSetting) next.setting = from.setting;
  if (fields & kForgotEmail) next.forgotEmail = from.forgotEmail;
  if (fields & kCode) next.code = from.code;
  return next;
}

// Handles the two failures that look the same in several flows and returns whether one of them
// applied, so that the caller emits its own error state only on false. The flags come from one
// Failure kind, so at most one is set. The server error state asks for email and password on top
// of keep.
bool AuthCubit::emitOfflineOrServerError(bool noResponse, bool serverError, unsigned keep) {
  if (noResponse) emitAuth(carry(AuthStatus::wifiErrorConnection, keep));
  if (serverError) emitAuth(carry(AuthStatus::internalServerError500, kEmail | kPassword | keep));
  return noResponse || serverError;
}

// Without a connectivity function the app counts as offline, and flows that ask here end before
// reaching the backend.
bool AuthCubit::connected() const { return deps_.isConnected && deps_.isConnected(); }

// Asks whether the offline store holds the update with this identifier. An exception is logged and
// answered with false, so profileUpdate then reports an ordinary failure and does not promise a
// later delivery.
bool AuthCubit::keptOffline(const QString& externalUuid) const {
  try {
    return deps_.keptOffline && deps_.keptOffline(externalUuid);
  } catch (const std::exception& error) {
    qWarning("The offline store could not be asked for the update: %s", error.what());
    return false;
  }
}

// The setters emit a copy of the current state with one field replaced, and the flows later read
// their input from there. Setting a value that is already held changes nothing and emits nothing.
void AuthCubit::setEmail(const QString& value) { emitAuth(current().copyWith({.email = value})); }
void AuthCubit::setPassword(const QString& value) { emitAuth(current().copyWith({.password = value})); }
void AuthCubit::setFirstName(const QString& value) { emitAuth(current().copyWith({.firstName = value})); }
void AuthCubit::setLastName(const QString& value) { emitAuth(current().copyWith({.lastName = value})); }
void AuthCubit::setGenderUuid(const QString& value) { emitAuth(current().copyWith({.genderUuid = value})); }
void AuthCubit::setAgeGroupUuid(const QString& value) { emitAuth(current().copyWith({.ageGroupUuid = value})); }
void AuthCubit::setCountryUuid(const QString& value) { emitAuth(current().copyWith({.countryUuid = value})); }
void AuthCubit::setLanguageCode(const QString& value) { emitAuth(current().copyWith({.languageCode = value})); }
void AuthCubit::setForgotEmail(const QString& value) { emitAuth(current().copyWith({.forgotEmail = value})); }

// Goes back to code entry with the given code. Only the recovery address is carried over, since it
// is needed for the next request.
void AuthCubit::retryCode(std::int64_t code) {
  AuthState next = carry(AuthStatus::retryCode, kForgotEmail);
  next.code = code;
  emitAuth(std::move(next));
}

// Decides whether the stored session can be used. Both tokens must be present and non-empty before
// a refresh is tried, and the refresh result alone decides between success and token error.
void AuthCubit::checkLoginStatus() {
  emitAuth(carry(AuthStatus::checkLoginStatusInitial, 0));
  try {
    // Thrown only to reach the handler below, so a missing service ends in the same error state as
    // a failing token read.
    if (!deps_.tokens) throw std::runtime_error("no token service");
    const auto access = deps_.tokens->getAccessToken();
    const auto refresh = deps_.tokens->getRefreshToken();
    if (!hasText(access) || !hasText(refresh)) {
      emitAuth(carry(AuthStatus::checkLoginStatusEmptyTokens, 0));
      return;
    }
    // The handler below covers the call itself; if the callback runs after refreshToken has
    // returned, an exception from it is not caught here.
    deps_.tokens->refreshToken([this, alive = aliveToken()](bool refreshed) {
      if (!alive.alive()) return;
      emitAuth(carry(refreshed ? AuthStatus::checkLoginStatusSuccess : AuthStatus::checkLoginTokenError, 0));
    });
  } catch (const std::exception&) {
    emitAuth(carry(AuthStatus::checkLoginStatusError, 0));
  }
}

// Signs in with the email and password of the current state. For a new account it also takes a
// snapshot of the entered registration data, which finishSignUp writes to the profile after the
// sign-in. Failures are told through states, and done then gets the default result.
void AuthCubit::signIn(bool isNewAccount, AsyncDone done) {
  if (isNewAccount) {
    const AuthState& s = current();
    // Taken before the first emit and kept outside the state, because the states emitted by the
    // later profile calls do not carry all of these fields.
    pendingSignUp_ = api::SignUpRequest{.email = s.email,
                                        .password = s.password,
                                        .firstName = s.firstName,
                                        .lastName = s.lastName,
                                        .genderUuid = s.genderUuid,
                                        .ageGroupUuid = s.ageGroupUuid,
                                        .countryUuid = s.countryUuid};
    newAccountLanguageCode_ = s.languageCode;
  }
  // A new account's fields stay in the state until its sign-in succeeds, so that a
  // retry of the sign-in, or a new sign-up, sends them again.
  const unsigned keep = isNewAccount ? kRegistration : 0;
  const bool online = connected();
  emitAuth(carry(AuthStatus::waitingSignInAuth, kEmail | kPassword | keep));
  if (!online) {
    emitAuth(carry(AuthStatus::returnedError, keep));
    emitAuth(carry(AuthStatus::wifiErrorConnection, keep));
    return endSignUp(done, {});
  }
  // The waiting state just emitted still carries email and password, so both can be read from it.
  // Missing values are sent as empty strings.
  const api::SignInRequest request{.password = current().password.value_or(QString()),
                                   .email = current().email.value_or(QString())};
  deps_.api->signIn(
      request, [this, alive = aliveToken(), isNewAccount, keep, done](api::ApiResult<api::SignInResponse> result) {
        if (!alive.alive()) return;
        if (!result) {
          const Failure failure = classify(result.error());
          emitAuth(carry(AuthStatus::returnedError, keep));
          // A refused backend address is no missing connection: the user is told the reason.
          if (result.error().refusedAddress() != api::AddressRefusal::none) {
            AuthState next = carry(AuthStatus::errorSignInAuth, kEmail | kPassword | keep);
            next.error = refusedAddressRecord(result.error(), deps_.preferencesFile);
            emitAuth(std::move(next));
          } else if (!emitOfflineOrServerError(failure.kind == Failure::Kind::noResponse,
                                               failure.kind == Failure::Kind::serverError, keep)) {
            AuthState next = carry(AuthStatus::errorSignInAuth, kEmail | kPassword | keep);
            next.error =
                failure.kind == Failure::Kind::status ? AuthError(failure.data) : AuthError(textJson(failure.message));
            emitAuth(std::move(next));
          }
          return endSignUp(done, {});
        }
        afterSignIn(*result, isNewAccount, done);
      });
}

// Accepts the sign-in only if the answer reports success and holds the user id and both tokens; an
// answer with just one token is an error. Then it stores the pair, and either ends the sign-in or
// continues with the profile of a new account.
void AuthCubit::afterSignIn(const api::SignInResponse& answer, bool isNewAccount, AsyncDone done) {
  if (!answer.success || !answer.userId || !answer.accessToken || !answer.refreshToken) {
    const unsigned keep = isNewAccount ? kRegistration : 0;
    emitAuth(carry(AuthStatus::returnedError, keep));
    AuthState next = carry(AuthStatus::errorSignInAuth, kEmail | kPassword | keep);
    next.error = signInRecord(answer);
    emitAuth(std::move(next));
    return endSignUp(done, {});
  }
  if (deps_.storage) {
    // The pair is written before the stored work is updated and before finishSignUp starts its
    // profile requests.
    deps_.storage->setUserId(*answer.userId);
    deps_.storage->setAccess(*answer.accessToken);
    deps_.storage->setRefresh(*answer.refreshToken);
  }
  // The user's uploads stored under an earlier pair go with this one.
  if (deps_.tokens) deps_.tokens->carryPairToStoredWork();
  if (!isNewAccount) {
    // Carries no fields, so email and password leave the state as soon as the sign-in has
    // succeeded.
    emitAuth(carry(AuthStatus::successAuth, 0));
    return complete(done);
  }
  finishSignUp(done);
}

// Completes a new account in two steps after its sign-in: it reads the profile, then writes the
// registration data and initial onboarding settings into it. Reading first fills profile_, whose
// uuid profileUpdate sends along when there is one.
void AuthCubit::finishSignUp(AsyncDone done) {
  // Both flags start as false, and languageCode stays null unless a language was chosen. The map
  // is wrapped under "onboarding" here because profileUpdate sends settings given by the caller
  // unchanged.
  api::OrderedJson onboarding = {{"iaf", false}, {"learnCalibration", false}, {"languageCode", nullptr}};
  if (newAccountLanguageCode_) onboarding["languageCode"] = newAccountLanguageCode_->toStdString();
  api::OrderedJson settings = {{"onboarding", onboarding}};
  profileView([this, alive = aliveToken(), done, settings](std::expected<ProfileData, QString> viewed) {
    if (!alive.alive()) return;
    if (!viewed) {
      AuthState next = carry(AuthStatus::errorAuth, kRegistration);
      next.error = textJson(viewed.error());
      emitAuth(std::move(next));
      return endSignUp(done, {});
    }
    // A copy, since it must outlive the update request: the inner callback still needs the
    // password, and pendingSignUp_ may have been cleared by then.
    const api::SignUpRequest pending = pendingSignUp_.value_or(api::SignUpRequest{});
    ProfileUpdate update{.ageGroupUuid = pending.ageGroupUuid.value_or(QString()),
                         .countryUuid = pending.countryUuid.value_or(QString()),
                         .genderUuid = pending.genderUuid.value_or(QString()),
                         .firstName = pending.firstName,
                         .lastName = pending.lastName,
                         .settings = settings};
    profileUpdate(update, [this, alive, done, pending](std::optional<ProfileData> updated) {
      if (!alive.alive()) return;
      // Without an updated profile, for example when the update waits in the offline store,
      // profile_ keeps what it held and the state below is filled from that.
      if (updated) {
        if (updated->setting && updated->setting->onboarding) onboarding_ = *updated->setting->onboarding;
        profile_ = *updated;
      }
      // Built from an empty state, because the profile calls have emitted states without the email
      // and password. Profile values come from profile_, the password and language from the
      // sign-up snapshot.
      AuthState next;
      next.status = AuthStatus::successSignUp;
      if (profile_.setting) next.setting = profile_.setting->toJson();
      next.email = profile_.email;
      next.firstName = profile_.firstName;
      next.lastName = profile_.lastName;
      if (profile_.gender) next.genderUuid = profile_.gender->uuid;
      if (profile_.ageGroup) next.ageGroupUuid = profile_.ageGroup->uuid;
      if (profile_.country) next.countryUuid = profile_.country->uuid;
      next.password = pending.password;
      next.languageCode = newAccountLanguageCode_;
      emitAuth(std::move(next));
      endSignUp(done, {});
    });
  });
}

// Ends a sign-in or the sign-up that follows it. The snapshot is cleared before done is completed,
// so if done starts another sign-in at once, the snapshot taken there is not wiped.
void AuthCubit::endSignUp(AsyncDone done, AsyncResult result) {
  // The new account's password is not kept once its first sign-in has ended.
  pendingSignUp_.reset();
  newAccountLanguageCode_.reset();
  complete(done, std::move(result));
}

// Requests the account and leaves the user at code verification; it does not sign in. The
// registration fields stay in the state on success as well, because signIn for the new account
// reads them from there.
void AuthCubit::signUp(AsyncDone done) {
  if (!connected()) {
    emitAuth(carry(AuthStatus::wifiErrorConnection, kRegistration));
    return complete(done);
  }
  emitAuth(carry(AuthStatus::waitingAuth, kRegistration));
  // Taken after the emit, which replaces the current state; the waiting state carries the
  // registration fields, so nothing is lost.
  const AuthState& s = current();
  const api::SignUpRequest request{.email = s.email.value_or(QString()),
                                   .password = s.password.value_or(QString()),
                                   .firstName = s.firstName.value_or(QString()),
                                   .lastName = s.lastName.value_or(QString()),
                                   .genderUuid = s.genderUuid,
                                   .ageGroupUuid = s.ageGroupUuid,
                                   .countryUuid = s.countryUuid};
  deps_.api->signUp(request, [this, alive = aliveToken(), done](api::ApiResult<api::SignUpResponse> result) {
    if (!alive.alive()) return;
    if (!result) {
      const Failure failure = classify(result.error());
      if (failure.kind == Failure::Kind::noResponse) {
        emitAuth(carry(AuthStatus::wifiErrorConnection, kRegistration));
      } else if (failure.kind == Failure::Kind::other) {
        return complete(done, std::unexpected(failure.message));
      } else {
        // Server errors and other statuses are treated alike here: the message becomes the error
        // and the HTTP details go along.
        AuthState next = carry(AuthStatus::errorAuth, kRegistration);
        next.error = textJson(failure.message);
        next.dioException = failure.http;
        emitAuth(std::move(next));
      }
      return complete(done);
    }
    if (result->success) {
      emitAuth(carry(AuthStatus::successSedingVerificationCode, kRegistration | kSetting));
    } else {
      AuthState next = carry(AuthStatus::errorAuth, kRegistration);
      next.error = textJson(QStringLiteral("Server Error"));
      emitAuth(std::move(next));
    }
    complete(done);
  });
}

// Checks a recovery code with the backend and answers true only if it was accepted. Without a
// connection the answer is false and the state stays as it is.
void AuthCubit::setCode(std::int64_t code, std::function<void(std::expected<bool, QString>)> done) {
  const auto answer = [done](std::expected<bool, QString> value) {
    if (done) done(std::move(value));
  };
  if (!connected()) return answer(false);
  const api::EmailWithCodeRequest request{.email = current().forgotEmail.value_or(QString()), .code = code};
  deps_.api->authValidateCode(
      request, [this, alive = aliveToken(), code, answer](api::ApiResult<api::DefaultResponse> result) {
        if (!alive.alive()) return;
        if (!result) {
          const Failure failure = classify(result.error());
          if (failure.kind == Failure::Kind::serverError) {
            emitAuth(carry(AuthStatus::internalServerError500, kEmail | kPassword));
          } else if (failure.kind != Failure::Kind::noResponse) {
            AuthState next = carry(AuthStatus::errorForgotEmailCode, kPassword | kForgotEmail | kCode);
            next.error = failure.kind == Failure::Kind::status ? failure.data : textJson(failure.message);
            emitAuth(std::move(next));
            if (failure.kind == Failure::Kind::other) return answer(std::unexpected(failure.message));
          }
          return answer(false);
        }
        if (result->success) {
          // The accepted code goes into the state, where setPasswordCode reads it for its request.
          emitAuth(current().copyWith({.code = code}));
          return answer(true);
        }
        // The backend answered but refused the code. The state keeps the recovery address and
        // shows the code that was tried.
        AuthState next = carry(AuthStatus::wrongCode, kForgotEmail);
        next.code = code;
        emitAuth(std::move(next));
        answer(false);
      });
}

void AuthCubit::forgot(AsyncDone done) { forgotRequest(false, std::move(done)); }
void AuthCubit::authRecover(AsyncDone done) { forgotRequest(true, std::move(done)); }

// Shared by forgot and authRecover, which differ in the API call and in when the connection is
// checked: before the waiting state for forgot, after it for authRecover.
void AuthCubit::forgotRequest(bool recover, AsyncDone done) {
  bool online = false;
  if (!recover) online = connected();
  emitAuth(carry(AuthStatus::waitingForgotEmail, kForgotEmail));
  if (recover) online = connected();
  if (!online) {
    emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
    return complete(done);
  }
  // Read after the waiting state, which carries the recovery address.
  const QString email = current().forgotEmail.value_or(QString());
  auto answered = [this, alive = aliveToken(), done](api::ApiResult<api::DefaultResponse> result) {
    if (!alive.alive()) return;
    if (!result) {
      const Failure failure = classify(result.error());
      if (!emitOfflineOrServerError(failure.kind == Failure::Kind::noResponse,
                                    failure.kind == Failure::Kind::serverError)) {
        AuthState next = carry(AuthStatus::errorForgotEmail, kForgotEmail);
        next.error = failure.kind == Failure::Kind::status ? failure.data : textJson(failure.message);
        emitAuth(std::move(next));
        // A failure outside HTTP is reported twice, as an error state and as an error result for
        // done. The other failures are told by the state alone.
        if (failure.kind == Failure::Kind::other) return complete(done, std::unexpected(failure.message));
      }
      return complete(done);
    }
    if (result->success) {
      emitAuth(carry(AuthStatus::successForgotEmail, kForgotEmail | kCode));
    } else {
      AuthState next = carry(AuthStatus::errorForgotEmail, kForgotEmail);
      // A request that was answered but not granted shows the whole answer as the error.
      next.error = result->toJson();
      emitAuth(std::move(next));
    }
    complete(done);
  };
  if (recover) {
    deps_.api->authRecover(api::EmailRequest{.email = email}, std::move(answered));
  } else {
    deps_.api->forgot(api::ForgotRequest{.email = email}, std::move(answered));
  }
}

// Confirms a recovery code. The code comes as an argument and not from the state, so the waiting,
// error and success states get it set by hand in place of the kCode bit.
void AuthCubit::authRecoverConfirm(std::int64_t code, AsyncDone done) {
  AuthState waiting = carry(AuthStatus::waitingForgotEmailCode, kPassword | kForgotEmail);
  waiting.code = code;
  emitAuth(std::move(waiting));
  if (!connected()) {
    emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
    return complete(done);
  }
  const api::EmailWithCodeRequest request{.email = current().forgotEmail.value_or(QString()), .code = code};
  deps_.api->authRecoverConfirm(request,
                                [this, alive = aliveToken(), code, done](api::ApiResult<api::DefaultResponse> result) {
                                  if (!alive.alive()) return;
                                  // Keeps the address and the tried code beside the error, so the
                                  // recovery can go on from this state.
                                  const auto error = [this, code](api::OrderedJson payload) {
                                    AuthState next = carry(AuthStatus::errorForgotEmailCode, kPassword | kForgotEmail);
                                    next.code = code;
                                    next.error = std::move(payload);
                                    emitAuth(std::move(next));
                                  };
                                  if (!result) {
                                    const Failure failure = classify(result.error());
                                    if (emitOfflineOrServerError(failure.kind == Failure::Kind::noResponse,
                                                                 failure.kind == Failure::Kind::serverError)) {
                                      return complete(done);
                                    }
                                    if (failure.kind == Failure::Kind::status) {
                                      error(failure.data);
                                    } else {
                                      error(textJson(failure.message));
                                      return complete(done, std::unexpected(failure.message));
                                    }
                                    return complete(done);
                                  }
                                  if (result->success) {
                                    // Address and code both stay, since setPasswordCode takes them
                                    // from the state; the new password is not carried and has to
                                    // be set after this.
                                    AuthState next = carry(AuthStatus::successForgotEmail, kForgotEmail);
                                    next.code = code;
                                    emitAuth(std::move(next));
                                  } else {
                                    error(result->toJson());
                                  }
                                  complete(done);
                                });
}

// Sets the new password as the last step of recovery. Address, code and password must already be
// in the state; the waiting state carries exactly these three. Failures are told through the
// state, and done gets the default result.
void AuthCubit::setPasswordCode(AsyncDone done) {
  const bool online = connected();
  emitAuth(carry(AuthStatus::waitingForgotEmailCode, kPassword | kForgotEmail | kCode));
  if (!online) {
    emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
    return complete(done);
  }
  const AuthState& s = current();
  const api::SetPasswordRequest request{.email = s.forgotEmail.value_or(QString()),
                                        .code = s.code.value_or(0),
                                        .password = s.password.value_or(QString())};
  deps_.api->setPassword(request, [this, alive = aliveToken(), done](api::ApiResult<api::DefaultResponse> result) {
    if (!alive.alive()) return;
    const auto error = [this](api::OrderedJson payload) {
      AuthState next = carry(AuthStatus::errorForgotEmailCode, kPassword | kForgotEmail | kCode);
      next.error = std::move(payload);
      emitAuth(std::move(next));
    };
    if (!result) {
      const Failure failure = classify(result.error());
      if (!emitOfflineOrServerError(failure.kind == Failure::Kind::noResponse,
                                    failure.kind == Failure::Kind::serverError)) {
        error(failure.kind == Failure::Kind::status ? failure.data : textJson(failure.message));
      }
      return complete(done);
    }
    if (result->success) {
      // Nothing is carried, so the new password and the used code leave the state.
      emitAuth(carry(AuthStatus::successSetPassword, 0));
    } else {
      error(result->toJson());
    }
    complete(done);
  });
}

// Loads the profile into profile_ and onboarding_. Without a connection, or on an HTTP failure,
// the caller still gets a value, namely the profile held so far, and the state tells what went
// wrong. Only a failure outside HTTP gives an error, so a value alone does not prove that the data
// is fresh.
void AuthCubit::profileView(ProfileDone done) {
  const auto answer = [done](std::expected<ProfileData, QString> value) {
    if (done) done(std::move(value));
  };
  if (!connected()) {
    emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
    return answer(profile_);
  }
  deps_.api->profileView([this, alive = aliveToken(), answer](api::ApiResult<api::ProfileResponse> result) {
    if (!alive.alive()) return;
    if (!result) {
      const Failure failure = classify(result.error());
      if (failure.kind == Failure::Kind::other) return answer(std::unexpected(failure.message));
      if (failure.kind == Failure::Kind::noResponse) {
        emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
      } else {
        // A server error emits two states: a 503 gives errorAuth with the body and then
        // internalServerError500, while a 404 gives errorAuth only.
        AuthState next = carry(AuthStatus::errorAuth, kRegistration);
        next.error = failure.data;
        next.dioException = failure.http;
        emitAuth(std::move(next));
        if (failure.kind == Failure::Kind::serverError)
          emitAuth(carry(AuthStatus::internalServerError500, kEmail | kPassword));
      }
      return answer(profile_);
    }
    profile_ = result->data;
    // Without onboarding data in the answer the flags return to their defaults, so those of an
    // earlier profile do not linger.
    onboarding_ = profile_.setting && profile_.setting->onboarding ? *profile_.setting->onboarding : Onboarding{};
    answer(profile_);
  });
}

// Sends a profile change and reads the profile back on success. The connection is not checked
// first: a request without a response is looked up in the offline store instead. An empty answer
// therefore covers both failed and postponed updates, and the state tells them apart.
void AuthCubit::profileUpdate(const ProfileUpdate& update, MaybeProfileDone done) {
  const auto answer = [done](std::optional<ProfileData> value) {
    if (done) done(std::move(value));
  };
  // A copy, because the emit below replaces the current state while its names and setting are
  // still needed for the request.
  const AuthState before = current();
  AuthState waiting = carry(AuthStatus::waitingProfileUpdate, kEmail | kFirstName | kLastName | kSetting);
  waiting.genderUuid = update.genderUuid;
  waiting.ageGroupUuid = update.ageGroupUuid;
  waiting.countryUuid = update.countryUuid;
  emitAuth(std::move(waiting));

  // Takes the first value that is present: the caller's, then the state's, then the profile's.
  // With nothing given, "Ann" typed and "Anna" held, "Ann" is sent. An empty string counts as
  // present, so an emptied name is not replaced by the held one.
  const auto pick = [](const std::optional<QString>& given, const std::optional<QString>& typed,
                       const std::optional<QString>& held) {
    return given ? given : typed ? typed : held;
  };
  // The caller's settings come first and must already have their "onboarding" key. The state's
  // setting, which updateSettings puts there, is wrapped under that key here, as are the held
  // flags.
  api::OrderedJson settings;
  if (update.settings) {
    settings = *update.settings;
  } else if (before.setting) {
    settings = {{"onboarding", *before.setting}};
  } else {
    // Never an empty map: that would erase the onboarding flags on the backend.
    settings = {{"onboarding", onboarding_.toJson()}};
  }
  api::ProfileUpdateRequest request;
  request.genderUuid = update.genderUuid;
  request.ageGroupUuid = update.ageGroupUuid;
  request.firstName = pick(update.firstName, before.firstName, profile_.firstName).value_or(QString());
  request.lastName = pick(update.lastName, before.lastName, profile_.lastName).value_or(QString());
  request.countryUuid = update.countryUuid;
  request.setting = settings;
  // An existing profile keeps its identifier; otherwise the injected generator is used, or
  // newTimeUuid without one. The callback captures the same value, because the offline store is
  // asked for the update by it.
  request.externalUuid = hasText(profile_.uuid) ? *profile_.uuid : deps_.newUuid ? deps_.newUuid() : app::newTimeUuid();

  deps_.api->profileUpdate(request, [this, alive = aliveToken(), answer,
                                     externalUuid = request.externalUuid](api::ApiResult<api::ProfileResponse> result) {
    if (!alive.alive()) return;
    const auto failed = [this, answer](api::OrderedJson payload) {
      AuthState next = carry(AuthStatus::errorProfileUpdate, kProfileFields);
      next.error = std::move(payload);
      emitAuth(std::move(next));
      answer(std::nullopt);
    };
    if (!result) {
      const Failure failure = classify(result.error());
      // Without a connection the update is no failure: it waits in the offline store and
      // the re-send delivers it once the backend can be reached.
      if (failure.kind == Failure::Kind::noResponse && externalUuid && keptOffline(*externalUuid)) {
        emitAuth(carry(AuthStatus::profileUpdateKeptOffline, kProfileFields));
        return answer(std::nullopt);
      }
      // Both HTTP kinds carry the response body; the rest have only a message.
      return failed(failure.kind == Failure::Kind::status || failure.kind == Failure::Kind::serverError
                        ? failure.data
                        : textJson(failure.message));
    }
    if (!result->success) return answer(std::nullopt);
    // The profile is read again so that profile_ and onboarding_ follow the backend. The final
    // answer is taken from profile_, which profileView fills before calling back.
    profileView([this, alive, answer, failed](std::expected<ProfileData, QString> viewed) {
      if (!alive.alive()) return;
      if (!viewed) return failed(textJson(viewed.error()));
      emitAuth(carry(AuthStatus::successProfileUpdate, 0));
      answer(profile_);
    });
  });
}

// Saves new onboarding settings by way of the state: they are emitted as setting, and
// profileUpdate picks them up from there because no settings are passed to it. The names and
// identifiers put beside them come from profile_, so unsaved input in the state is replaced.
void AuthCubit::updateSettings(const api::OrderedJson& settings, MaybeProfileDone done) {
  const auto uuidOf = [](const auto& item) { return item ? item->uuid : std::optional<QString>(); };
  const std::optional<QString> country = uuidOf(profile_.country);
  const std::optional<QString> gender = uuidOf(profile_.gender);
  const std::optional<QString> ageGroup = uuidOf(profile_.ageGroup);
  emitAuth(current().copyWith({.firstName = profile_.firstName.value_or(QString()),
                               .lastName = profile_.lastName.value_or(QString()),
                               .genderUuid = gender.value_or(QString()),
                               .ageGroupUuid = ageGroup.value_or(QString()),
                               .countryUuid = country.value_or(QString()),
                               .setting = settings}));
  // The request needs all three identifiers. If one is missing, nothing is sent and done gets an
  // empty result, though the state already shows the new settings.
  if (!country || !gender || !ageGroup) {
    if (done) done(std::nullopt);
    return;
  }
  profileUpdate({.ageGroupUuid = *ageGroup, .countryUuid = *country, .genderUuid = *gender}, std::move(done));
}

// Asks the backend to delete the profile and answers whether it agreed. Success emits no state and
// clears nothing held here.
void AuthCubit::deleteProfile(std::function<void(bool)> done) {
  const auto answer = [done](bool accepted) {
    if (done) done(accepted);
  };
  if (!connected()) {
    // The state in between matters when deletion is tried twice while offline: the second
    // wifiErrorConnection would equal the current state and emitAuth would drop it.
    emitAuth(carry(AuthStatus::returnedError, 0));
    emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
    return answer(false);
  }
  deps_.api->deleteProfile([this, alive = aliveToken(), answer](api::ApiResult<api::DefaultResponse> result) {
    if (!alive.alive()) return;
    if (result) return answer(result->success);
    const Failure failure = classify(result.error());
    emitAuth(carry(AuthStatus::returnedError, 0));
    if (failure.kind == Failure::Kind::noResponse) {
      emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
    } else if (failure.kind == Failure::Kind::serverError) {
      emitAuth(carry(AuthStatus::internalServerError500, kEmail | kPassword));
    } else {
      AuthState next = carry(AuthStatus::errorProfileUpdate, kProfileFields);
      next.error = failure.kind == Failure::Kind::status ? failure.data : textJson(failure.message);
      emitAuth(std::move(next));
    }
    answer(false);
  });
}

// Refreshes the session totals. Success emits no state, so the new totals can be read once done
// has run.
void AuthCubit::getSessionStatistics(AsyncDone done) {
  if (!connected()) {
    emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
    return complete(done);
  }
  deps_.api->getSessionStatistics(
      [this, alive = aliveToken(), done](api::ApiResult<api::StateStatisticsResponse> result) {
        if (!alive.alive()) return;
        if (!result) {
          const Failure failure = classify(result.error());
          if (failure.kind == Failure::Kind::other) return complete(done, std::unexpected(failure.message));
          if (failure.kind == Failure::Kind::noResponse) emitAuth(carry(AuthStatus::wifiErrorConnection, 0));
          if (failure.kind == Failure::Kind::serverError)
            emitAuth(carry(AuthStatus::internalServerError500, kEmail | kPassword));
          return complete(done);
        }
        const api::StateStatisticsData& data = result->data;
        // The totals change only when both count and percentile are present, although the
        // percentile itself is not kept. Otherwise the earlier totals stay.
        if (result->success && data.totalCount && data.rankPercentile) {
          totalSessions_ = *data.totalCount;
          // Missing hours count as 0 and negative ones are raised to 0: -2.5 becomes 0.0, and 3.5
          // stays.
          totalHours_ = std::max(0.0, data.totalHours.value_or(0.0));
        }
        complete(done);
      });
}
