#pragma once

// Marks that the interceptors put into a request's "extra" map for the requests they
// send themselves, so that a repeat is not handled a second time.

#include "app/api/http/http_types.h"

namespace api {

// A repeat after a token refresh: gets no 401 handling.
inline constexpr auto kRepeatedMark = "tokenRepeat";
// A retry or a replay of a read: is not retried again.
inline constexpr auto kRetriedMark = "cacheRetry";

inline bool hasMark(const RequestOptions& options, const char* mark) {
  auto it = options.extra.find(mark);
  return it != options.extra.end() && it->is_boolean() && it->get<bool>();
}

// True for the paths that never carry stored work: sign-in, refresh, registration and
// the avatar upload.
inline bool isAuthOrAvatarPath(const QString& path) {
  return path.contains(QLatin1String("auth")) || path.contains(QLatin1String("/profiles/upload-avatar"));
}

inline bool isWriteMethod(const QString& method) {
  return method == QLatin1String("POST") || method == QLatin1String("PUT");
}

// The text value of a body key, or none.
inline std::optional<QString> bodyText(const RequestOptions& options, const char* key) {
  if (!options.data || !options.data->is_object()) return std::nullopt;
  auto it = options.data->find(key);
  if (it == options.data->end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace api
