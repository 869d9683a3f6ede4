#pragma once

// The records of GET /status: the versions per product (checkFirmware) and the
// application's versions (checkSoftwareVersions).

#include <map>
#include <vector>

#include "app/models/network/json_record.h"

namespace api {

struct ApplicationVersion {
  std::optional<QString> minimalOsVersion;
  QString version;
  QString name;
  QString description;
  QString os;
  std::optional<QString> osVersion;
  QString latest;
  QString minimal;

  static ApplicationVersion fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  bool operator==(const ApplicationVersion&) const = default;
};

// Versions per product name; "firmware" holds the headset firmware versions.
struct ApplicationVersionData {
  std::map<QString, std::vector<ApplicationVersion>> versions;

  static ApplicationVersionData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("ApplicationVersionData", toJson()); }
  bool operator==(const ApplicationVersionData&) const = default;
};

// `success` and `data` are both required.
struct ApplicationVersionResponse {
  bool success = false;
  ApplicationVersionData data;

  static ApplicationVersionResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("ApplicationVersionResponse", toJson()); }
  bool operator==(const ApplicationVersionResponse&) const = default;
};

struct ApplicationModel {
  QString version;
  QString name;
  QString description;
  QString os;
  QString latest;
  std::optional<QString> osVersion;
  std::optional<QString> minimalOsVersion;

  static ApplicationModel fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  bool operator==(const ApplicationModel&) const = default;
};

// Both fields optional; a body without them reads as an empty model.
struct VersionsModel {
  std::optional<OrderedJson> server;
  std::optional<std::vector<ApplicationModel>> application;

  static VersionsModel fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("VersionsModel", toJson()); }
  bool operator==(const VersionsModel&) const = default;
};

}  // namespace api
