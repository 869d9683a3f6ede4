#pragma once

// What a caller of an ApiService operation sees when it fails: the HTTP client's error,
// or a body that does not fit its record (a type error, or a null-value error for a
// missing body).

#include <expected>
#include <functional>

#include "app/api/http/http_types.h"

namespace api {

struct ApiError {
  enum class Kind { http, type, nullValue };
  Kind kind = Kind::http;
  QString message;
  std::optional<HttpError> http;

  // For an HTTP error its text form (kind, method, path, status); else the read error.
  QString toString() const;
  // Why the request was not sent to its address; none for every other failure.
  AddressRefusal refusedAddress() const { return http ? http->refusedAddress : AddressRefusal::none; }
};

template <typename T>
using ApiResult = std::expected<T, ApiError>;
template <typename T>
using ApiCallback = std::function<void(ApiResult<T>)>;

}  // namespace api
