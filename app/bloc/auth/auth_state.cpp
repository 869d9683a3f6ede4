/*
 * Gives account states their comparison, hash, log text and derived copy. Equality covers the
 * status and the fields; helpers open the error variant and compare an HTTP failure by selected
 * members only. The hash and the log text share one rendering of the error, so what masking hides
 * in a JSON error stays out of both. Screens read a failure in two steps: errorRecord yields a
 * record or nullptr, and authErrorEntry accepts either.
 */
#include "app/bloc/auth/auth_state.h"

#include <QStringList>

#include <array>
#include <functional>

#include "my_logger/utils/secret_mask.h"

namespace {

// Indexed by the enum's numeric value, so the order must be that of AuthStatus: waitingSignInAuth
// is 6 and finds the seventh text. A new status needs its text at the same position and a larger
// array size.
constexpr std::array<const char*, 28> kNames = {
    "AuthState",
    "checkLoginStatusInitial",
    "checkLoginStatusSuccess",
    "checkLoginStatusEmptyTokens",
    "checkLoginTokenError",
    "checkLoginStatusError",
    "waitingSignInAuth",
    "errorSignInAuth",
    "successAuth",
    "successSignUp",
    "returnedError",
    "wifiErrorConnection",
    "internalServerError500",
    "errorAuth",
    "waitingAuth",
    "successSedingVerificationCode",
    "waitingProfileUpdate",
    "successProfileUpdate",
    "errorProfileUpdate",
    "retryCode",
    "wrongCode",
    "errorForgotEmailCode",
    "waitingForgotEmailCode",
    "successForgotEmail",
    "errorForgotEmail",
    "waitingForgotEmail",
    "successSetPassword",
    "profileUpdateKeptOffline",
};

// HTTP failures compare by what screens and logs can see of them.
bool sameHttpError(const api::HttpError& a, const api::HttpError& b) {
  if (a.kind != b.kind || a.message != b.message || a.error != b.error) return false;
  if (a.requestOptions.method != b.requestOptions.method || a.requestOptions.path != b.requestOptions.path)
    return false;
  if (a.response.has_value() != b.response.has_value()) return false;
  // Both sides agree on having a response here, so testing a alone makes both dereferences valid.
  // Two failures without a response are equal at this point.
  return !a.response || (a.response->statusCode == b.response->statusCode && a.response->data == b.response->data);
}

bool sameError(const std::optional<AuthError>& a, const std::optional<AuthError>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // std::get on b throws when it holds the other alternative, so the kinds must match before the
  // values are read.
  if (a->index() != b->index()) return false;
  if (const auto* json = std::get_if<api::OrderedJson>(&*a)) return *json == std::get<api::OrderedJson>(*b);
  return sameHttpError(std::get<api::HttpError>(*a), std::get<api::HttpError>(*b));
}

bool sameHttp(const std::optional<api::HttpError>& a, const std::optional<api::HttpError>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || sameHttpError(*a, *b);
}

QString errorText(const AuthError& error) {
  if (const auto* json = std::get_if<api::OrderedJson>(&error))
    return QString::fromStdString(my_logger::maskSecretValues(*json).dump());
  return std::get<api::HttpError>(error).toString();
}

// Mixing depends on order: the seed is shifted and added at each step, so the same text in email
// and in forgotEmail normally leads to different results.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashText(const std::optional<QString>& text) { return text ? qHash(*text) : 0x51; }

}  // namespace

QString authStatusName(AuthStatus status) { return QString::fromLatin1(kNames.at(static_cast<std::size_t>(status))); }

bool AuthState::operator==(const AuthState& other) const {
  return status == other.status && email == other.email && password == other.password && firstName == other.firstName &&
         lastName == other.lastName && genderUuid == other.genderUuid && ageGroupUuid == other.ageGroupUuid &&
         countryUuid == other.countryUuid && languageCode == other.languageCode && forgotEmail == other.forgotEmail &&
         code == other.code && sameError(error, other.error) && sameHttp(dioException, other.dioException) &&
         setting == other.setting;
}

std::size_t AuthState::hash() const {
  std::size_t seed = static_cast<std::size_t>(status);
  for (const auto* text : {&email, &password, &firstName, &lastName, &genderUuid, &ageGroupUuid, &countryUuid,
                           &languageCode, &forgotEmail})
    combine(seed, hashText(*text));
  combine(seed, code ? std::hash<std::int64_t>{}(*code) : 0x51);
  // The JSON error is hashed by its masked text, so two errors that differ only in a masked value
  // share a hash; operator== still tells them apart by the unmasked value.
  combine(seed, error ? qHash(errorText(*error)) : 0x51);
  combine(seed, dioException ? qHash(dioException->toString()) : 0x51);
  combine(seed, setting ? std::hash<std::string>{}(setting->dump()) : 0x51);
  return seed;
}

QString AuthState::toString() const {
  const QString mask = QString::fromLatin1(my_logger::kSecretMask);
  QStringList fields;
  const auto add = [&fields](const char* name, const QString& value) {
    fields << QString::fromLatin1(name) + QStringLiteral(": ") + value;
  };
  const auto addText = [&add](const char* name, const std::optional<QString>& value) {
    if (value) add(name, *value);
  };
  addText("email", email);
  if (password) add("password", mask);
  addText("firstName", firstName);
  addText("lastName", lastName);
  addText("genderUuid", genderUuid);
  addText("ageGroupUuid", ageGroupUuid);
  addText("countryUuid", countryUuid);
  addText("languageCode", languageCode);
  addText("forgotEmail", forgotEmail);
  if (code) add("code", mask);
  if (error) add("error", errorText(*error));
  if (dioException) add("dioException", dioException->toString());
  if (setting) add("setting", QString::fromStdString(setting->dump()));
  const QString name = status == AuthStatus::authState ? QStringLiteral("AuthState")
                                                       : QStringLiteral("AuthState.") + authStatusName(status);
  return name + QLatin1Char('(') + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// An empty optional in changes means keep, so no typed field can be unset here, while an empty
// text counts as given and replaces the old one. With an email and a password held, changing only
// the email gives a state with the new email and the old password.
AuthState AuthState::copyWith(const AuthStateChanges& changes) const {
  AuthState next;
  next.status = AuthStatus::authState;
  next.email = changes.email ? changes.email : email;
  next.password = changes.password ? changes.password : password;
  next.firstName = changes.firstName ? changes.firstName : firstName;
  next.lastName = changes.lastName ? changes.lastName : lastName;
  next.genderUuid = changes.genderUuid ? changes.genderUuid : genderUuid;
  next.ageGroupUuid = changes.ageGroupUuid ? changes.ageGroupUuid : ageGroupUuid;
  next.countryUuid = changes.countryUuid ? changes.countryUuid : countryUuid;
  next.languageCode = changes.languageCode ? changes.languageCode : languageCode;
  next.forgotEmail = changes.forgotEmail ? changes.forgotEmail : forgotEmail;
  next.code = changes.code ? changes.code : code;
  next.error = error;
  next.dioException = dioException;
  next.setting = changes.setting;
  return next;
}

// The pointer leads into this state's own error, so it is valid only while the state lives and its
// error is unchanged.
const api::OrderedJson* AuthState::errorRecord() const {
  if (!error) return nullptr;
  const auto* json = std::get_if<api::OrderedJson>(&*error);
  return json && json->is_object() ? json : nullptr;
}

// For {"email": ["taken", "short"]} the key email gives taken, and a plain number 42 gives the
// text 42. Null, an empty list and a missing key give none.
std::optional<QString> authErrorEntry(const api::OrderedJson* record, const char* key) {
  // The key is checked first because operator[] on a const JSON object must not be asked for a
  // missing key.
  if (!record || !record->is_object() || !record->contains(key)) return std::nullopt;
  const api::OrderedJson* value = &(*record)[key];
  if (value->is_array()) {
    if (value->empty()) return std::nullopt;
    // Only one level of list is opened: for [["a"]] the inner list is written out as JSON text.
    // The checks below run on the element, so a null in first place gives none.
    value = &value->front();
  }
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  if (value->is_null()) return std::nullopt;
  return QString::fromStdString(value->dump());
}
