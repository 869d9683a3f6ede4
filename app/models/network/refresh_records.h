#pragma once

#include "app/models/network/json_record.h"

namespace api {

// Body of POST /auth/refresh; the key is always written.
struct RefreshRequest {
  QString refresh;
  OrderedJson toJson() const { return OrderedJson{{"refresh", refresh.toStdString()}}; }
};

// Answer of POST /auth/refresh. Its text form leaves the two tokens out.
struct RefreshResponse {
  std::optional<QString> refreshToken;
  std::optional<QString> accessToken;
  std::optional<QString> userAgent;
  std::optional<std::int64_t> userId;
  std::optional<QString> externalDeviceId;
  bool success = false;

  static RefreshResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("RefreshResponse", toJson()); }
  bool operator==(const RefreshResponse&) const = default;
};

}  // namespace api
