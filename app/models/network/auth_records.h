#pragma once

// The records of the authentication endpoints. Request records are upload records with a
// JSON form only; those that carry a password or a code have no text form, so they can
// reach no log line. Response records are value records; the text forms of SignInResponse
// and RefreshResponse leave the tokens out.

#include "app/models/network/json_record.h"
#include "app/models/network/refresh_records.h"

namespace api {

// The device id every sign-in and sign-up sends.
inline const QString kAuthDeviceId = QStringLiteral("fingerprint");

// Body of POST /auth/signin; all three keys are always written.
struct SignInRequest {
  QString password = {};
  QString email = {};
  QString deviceId = kAuthDeviceId;
  OrderedJson toJson() const;
};

// Body of POST /auth/v2/signup; absent fields are left out, "deviceId" is always written.
struct SignUpRequest {
  std::optional<QString> email = {};
  std::optional<QString> password = {};
  std::optional<QString> firstName = {};
  std::optional<QString> lastName = {};
  std::optional<QString> genderUuid = {};
  std::optional<QString> ageGroupUuid = {};
  std::optional<QString> countryUuid = {};
  QString deviceId = kAuthDeviceId;
  OrderedJson toJson() const;
};

// Body of POST /auth/recover.
struct EmailRequest {
  QString email = {};
  OrderedJson toJson() const { return OrderedJson{{"email", email.toStdString()}}; }
};

// Body of POST /auth/forgot.
struct ForgotRequest {
  QString email = {};
  OrderedJson toJson() const { return OrderedJson{{"email", email.toStdString()}}; }
};

// Body of POST /auth/validate-code, /auth/email-confirm and /auth/recover/confirm; the
// code travels as a JSON number.
struct EmailWithCodeRequest {
  QString email = {};
  std::int64_t code = 0;
  OrderedJson toJson() const;
};

// Body of POST /auth/setpassword.
struct SetPasswordRequest {
  QString email = {};
  std::int64_t code = 0;
  QString password = {};
  OrderedJson toJson() const;
};

// Body of POST /auth/device-serial-numbers.
struct DeviceVerificationRequest {
  QString serialNumber = {};
  OrderedJson toJson() const { return OrderedJson{{"serialNumber", serialNumber.toStdString()}}; }
};

// Answer of POST /auth/signin. A sign-in counts only when `success` is true and the id
// and both tokens are present; the caller decides.
struct SignInResponse {
  std::optional<std::int64_t> userId = {};
  std::optional<QString> accessToken = {};
  std::optional<QString> refreshToken = {};
  bool success = false;

  static SignInResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("SignInResponse", toJson()); }
  bool operator==(const SignInResponse&) const = default;
};

// Answer of POST /auth/v2/signup.
struct SignUpResponse {
  bool success = false;

  static SignUpResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const { return OrderedJson{{"success", success}}; }
  QString toString() const;
  std::size_t hash() const { return recordHash("SignUpResponse", toJson()); }
  bool operator==(const SignUpResponse&) const = default;
};

struct DeviceVerificationData {
  // True when this headset may not be used with the application.
  bool isRestricted = false;

  static DeviceVerificationData fromJson(const OrderedJson& json);
  OrderedJson toJson() const { return OrderedJson{{"isRestricted", isRestricted}}; }
  QString toString() const;
  std::size_t hash() const { return recordHash("DeviceVerificationData", toJson()); }
  bool operator==(const DeviceVerificationData&) const = default;
};

// Answer of POST /auth/device-serial-numbers; "data" is required.
struct DeviceVerificationResponse {
  DeviceVerificationData data = {};
  bool success = false;

  static DeviceVerificationResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("DeviceVerificationResponse", toJson()); }
  bool operator==(const DeviceVerificationResponse&) const = default;
};

}  // namespace api
