#pragma once

// The profile's records: the answer of GET /profiles/view and PUT /profiles/update, the
// onboarding record kept in its settings, the reference-list entries, and the body of
// the update. Value records except ProfileUpdateRequest.

#include "app/models/network/json_record.h"

namespace api {

enum class OperationSystem { win, mac, ios, android, unknown };

QString operationSystemName(OperationSystem os);
// The first value whose name equals the text exactly (letter case counts); absent or any
// other text gives unknown.
OperationSystem _operationSystemFromString(const std::optional<QString>& text);

// An entry of a reference list keyed by UUID (genders, age groups).
struct UUIDItem {
  static constexpr const char* recordName = "UUIDItem";
  std::optional<QString> uuid = {};
  std::optional<QString> name = {};
  std::int64_t order = 0;

  static UUIDItem fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash(recordName, toJson()); }
  bool operator==(const UUIDItem&) const = default;
};

// An entry of the country list and the profile's country.
struct IDItem {
  static constexpr const char* recordName = "IDItem";
  std::int64_t id = 0;
  std::optional<QString> name = {};
  std::optional<QString> uuid = {};

  static IDItem fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash(recordName, toJson()); }
  bool operator==(const IDItem&) const = default;
};

// copyWith's arguments: an omitted field keeps its value; for the optional fields an
// argument given as an empty optional (`.firmware = std::optional<QString>()`) clears it.
struct OnboardingChanges;

// The per-user onboarding and environment record. Reading gives false for absent flags
// and `unknown` for an absent "os"; a record built in code with no `os` writes no "os".
struct Onboarding {
  bool iaf = false;
  bool learnCalibration = false;
  bool productivityOnline = false;
  bool productivityOffline = false;
  std::optional<QString> languageCode = {};
  std::optional<QString> appVersion = {};
  std::optional<QString> firmware = {};
  std::optional<QString> serial = {};
  std::optional<QString> formFactor = {};
  std::optional<OperationSystem> os = {};

  static Onboarding fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("Onboarding", toJson()); }
  bool operator==(const Onboarding&) const = default;
  Onboarding copyWith(const OnboardingChanges& changes) const;
};

struct OnboardingChanges {
  std::optional<bool> iaf = {};
  std::optional<bool> learnCalibration = {};
  std::optional<bool> productivityOnline = {};
  std::optional<bool> productivityOffline = {};
  std::optional<std::optional<QString>> languageCode = {};
  std::optional<std::optional<QString>> appVersion = {};
  std::optional<std::optional<QString>> firmware = {};
  std::optional<std::optional<QString>> serial = {};
  std::optional<std::optional<QString>> formFactor = {};
  std::optional<std::optional<OperationSystem>> os = {};
};

struct Setting {
  std::optional<Onboarding> onboarding = {};

  static Setting fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("Setting", toJson()); }
  bool operator==(const Setting&) const = default;
};

// The user's profile; every field optional and left out of the JSON form when absent.
struct ProfileData {
  std::optional<QString> uuid = {};
  std::optional<QString> firstName = {};
  std::optional<QString> lastName = {};
  std::optional<QString> email = {};
  std::optional<QString> avatarUrl = {};
  std::optional<IDItem> country = {};
  std::optional<UUIDItem> gender = {};
  std::optional<UUIDItem> ageGroup = {};
  std::optional<Setting> setting = {};

  static ProfileData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("ProfileData", toJson()); }
  bool operator==(const ProfileData&) const = default;
};

// Answer of GET /profiles/view and PUT /profiles/update; "data" must be an object.
struct ProfileResponse {
  ProfileData data = {};
  bool success = false;

  static ProfileResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("ProfileResponse", toJson()); }
  bool operator==(const ProfileResponse&) const = default;
};

// Body of PUT /profiles/update: all seven keys in this order, an absent value as null.
// `setting` is a free JSON object; callers put the onboarding map under "onboarding".
struct ProfileUpdateRequest {
  std::optional<QString> genderUuid = {};
  std::optional<QString> ageGroupUuid = {};
  std::optional<QString> firstName = {};
  std::optional<QString> lastName = {};
  std::optional<QString> countryUuid = {};
  std::optional<OrderedJson> setting = {};
  std::optional<QString> externalUuid = {};

  OrderedJson toJson() const;
};

}  // namespace api
