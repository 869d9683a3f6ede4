#pragma once

// The account holder's states. One value type with a kind: the base kind (`authState`)
// is what copyWith makes; the other kinds carry only the fields their operation sets.
// What the authorization screens type is kept here between the steps.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "app/api/http/http_types.h"
#include "app/models/network/json_record.h"

enum class AuthStatus {
  authState,                      // copyWith: typed fields only
  checkLoginStatusInitial,        // the first state; the stored login is being checked
  checkLoginStatusSuccess,        // the stored tokens were refreshed
  checkLoginStatusEmptyTokens,    // no stored login
  checkLoginTokenError,           // the refresh failed
  checkLoginStatusError,          // another failure of the check
  waitingSignInAuth,              // email, password
  errorSignInAuth,                // email, password, error
  successAuth,                    // a sign-in of an existing account, tokens stored
  successSignUp,                  // a new account signed in: registration fields, setting
  returnedError,                  // just before an error state: close the waiting pop-up
  wifiErrorConnection,            // no connection (from signUp: the registration fields)
  internalServerError500,         // email, password: HTTP 500-503
  errorAuth,                      // registration fields, error, dioException
  waitingAuth,                    // registration fields
  successSedingVerificationCode,  // registration fields, setting
  waitingProfileUpdate,           // email, names, uuids, setting
  successProfileUpdate,           // the profile was updated
  errorProfileUpdate,             // names, gender and age-group uuids, error
  retryCode,                      // forgotEmail, code
  wrongCode,                      // forgotEmail, code
  errorForgotEmailCode,           // password, forgotEmail, code, error
  waitingForgotEmailCode,         // password, forgotEmail, code
  successForgotEmail,             // forgotEmail, code
  errorForgotEmail,               // forgotEmail, error
  waitingForgotEmail,             // forgotEmail
  successSetPassword,             // the new password was set
  profileUpdateKeptOffline,       // names, gender and age-group uuids: the update did not
                                  // reach the backend and waits in the offline store
};

// The variant's name as in the text form ("waitingSignInAuth"); "AuthState" for the base.
QString authStatusName(AuthStatus status);

// A failure's payload: a JSON value (an answer record, a response body, a text) or the
// HTTP client's failure itself.
using AuthError = std::variant<api::OrderedJson, api::HttpError>;

struct AuthStateChanges;

struct AuthState {
  AuthStatus status = AuthStatus::checkLoginStatusInitial;
  std::optional<QString> email;
  std::optional<QString> password;
  std::optional<QString> firstName;
  std::optional<QString> lastName;
  std::optional<QString> genderUuid;
  std::optional<QString> ageGroupUuid;
  std::optional<QString> countryUuid;
  std::optional<QString> languageCode;
  // Onboarding settings waiting to be sent: the JSON form of an Onboarding.
  std::optional<api::OrderedJson> setting;
  std::optional<QString> forgotEmail;
  std::optional<std::int64_t> code;
  std::optional<AuthError> error;
  std::optional<api::HttpError> dioException;

  // Same kind and the thirteen fields equal, compared in the order email, password,
  // firstName, lastName, genderUuid, ageGroupUuid, countryUuid, languageCode,
  // forgotEmail, code, error, dioException, setting (the hash uses the same order).
  bool operator==(const AuthState& other) const;
  std::size_t hash() const;
  // "AuthState.waitingSignInAuth(email: a@b.c, password: ************)": the fields that
  // are set; the password and the code are always written as the mask.
  QString toString() const;

  // A base-kind state: each given field, else the current one; error and dioException
  // carry over; setting is the given one or none.
  AuthState copyWith(const AuthStateChanges& changes) const;

  // The error when it is a key-value record; nullptr otherwise (a text, a list, an HTTP
  // failure), which screens read as a record without entries.
  const api::OrderedJson* errorRecord() const;
};

struct AuthStateChanges {
  std::optional<QString> email = {};
  std::optional<QString> password = {};
  std::optional<QString> firstName = {};
  std::optional<QString> lastName = {};
  std::optional<QString> genderUuid = {};
  std::optional<QString> ageGroupUuid = {};
  std::optional<QString> countryUuid = {};
  std::optional<QString> languageCode = {};
  std::optional<QString> forgotEmail = {};
  std::optional<std::int64_t> code = {};
  std::optional<api::OrderedJson> setting = {};
};

using AuthStatePtr = std::shared_ptr<const AuthState>;

// A state of the given kind without fields.
inline AuthStatePtr authState(AuthStatus status) {
  AuthState state;
  state.status = status;
  return std::make_shared<const AuthState>(std::move(state));
}

// A record entry as text: the string itself, the first element of a list, the number
// written out; none when the record or the entry is missing.
std::optional<QString> authErrorEntry(const api::OrderedJson* record, const char* key);
