#pragma once

#include "app/models/network/json_record.h"

namespace api {

// The answer of every write endpoint. `success` is false when the key is absent or null.
struct DefaultResponse {
  std::optional<QString> data;
  bool success = false;

  static DefaultResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("DefaultResponse", toJson()); }
  bool operator==(const DefaultResponse&) const = default;
};

}  // namespace api
