#pragma once

// The legal documents of a country: the query of GET /auth/documents and its answer.

#include <vector>

#include "app/models/network/json_record.h"

namespace api {

// Query of GET /auth/documents: exactly one parameter, "countryUuid".
struct DocumentsRequest {
  QString countryUuid = {};
  OrderedJson toJson() const { return OrderedJson{{"countryUuid", countryUuid.toStdString()}}; }
};

// One legal document: the address it opens at and its title.
struct DocumentData {
  std::optional<QString> url = {};
  std::optional<QString> name = {};

  static DocumentData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("DocumentData", toJson()); }
  bool operator==(const DocumentData&) const = default;
};

// "list" is required; documents in another order make another answer.
struct DocumentsResponse {
  std::vector<DocumentData> list = {};
  bool success = false;

  static DocumentsResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("DocumentsResponse", toJson()); }
  bool operator==(const DocumentsResponse&) const = default;
};

}  // namespace api

// The application's screens name these without the namespace.
using api::DocumentData;
using api::DocumentsRequest;
using api::DocumentsResponse;
