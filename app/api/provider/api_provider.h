#pragma once

// The backend's REST client: one operation per endpoint, each following the common
// request frame (method and path of the endpoint, the record's JSON form as body for
// POST and PUT or as query for GET, the combined base URL, a JSON answer read by the
// result record). A failed request fails with the HTTP client's error; a body that does
// not fit the record with a type error; a JSON null body with a null-value error, except
// the two /status operations, which then answer none. UI thread only.

#include <memory>

#include "app/api/http/http_client.h"
#include "app/api/service/api_error.h"
#include "app/api/service/base_api_service.h"

namespace api {

// Reads an answer into T, mapping every failure to the caller's error model.
template <typename T>
ApiResult<T> readRecord(const HttpResult& result) {
  if (!result) return std::unexpected(ApiError{ApiError::Kind::http, result.error().message, result.error()});
  try {
    return T::fromJson(result->data);
  } catch (const NullValueError& e) {
    return std::unexpected(ApiError{ApiError::Kind::nullValue, QString::fromUtf8(e.what()), std::nullopt});
  } catch (const std::exception& e) {
    return std::unexpected(ApiError{ApiError::Kind::type, QString::fromUtf8(e.what()), std::nullopt});
  }
}

// The same where a JSON null body answers none.
template <typename T>
ApiResult<std::optional<T>> readOptionalRecord(const HttpResult& result) {
  if (result && result->data.is_null()) return std::optional<T>();
  auto record = readRecord<T>(result);
  if (!record) return std::unexpected(record.error());
  return std::optional<T>(std::move(*record));
}

// The query of checkSoftwareVersions; absent values are left out.
struct VersionsQuery {
  std::optional<QString> version;
  std::optional<QString> os;
  std::optional<QString> type;
  std::optional<QString> name;
  OrderedJson toJson() const;
};

class ApiProvider {
 public:
  virtual ~ApiProvider() = default;
  virtual void refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) = 0;
  virtual void checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) = 0;
  virtual void checkSoftwareVersions(const VersionsQuery& query,
                                     ApiCallback<std::optional<VersionsModel>> done) = 0;
  virtual void postSession(const DbSession& session, ApiCallback<DefaultResponse> done) = 0;
  virtual void updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) = 0;
  virtual void sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) = 0;
  virtual void getDocuments(const DocumentsRequest& request, ApiCallback<DocumentsResponse> done) = 0;
};

// The base URL a request goes to: the client's when the provider's is blank; the
// provider's when it is absolute; else the provider's resolved against the client's.
QString combineBaseUrls(const QString& clientBaseUrl, const QString& providerBaseUrl);

// The REST client over the shared HTTP client.
class RestApiProvider final : public ApiProvider {
 public:
  RestApiProvider(std::shared_ptr<HttpClient> client, QString baseUrl);

  const QString& baseUrl() const { return baseUrl_; }

  void refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) override;
  void checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) override;
  void checkSoftwareVersions(const VersionsQuery& query, ApiCallback<std::optional<VersionsModel>> done) override;
  void postSession(const DbSession& session, ApiCallback<DefaultResponse> done) override;
  void updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) override;
  void sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) override;
  void sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) override;
  void getDocuments(const DocumentsRequest& request, ApiCallback<DocumentsResponse> done) override;

 private:
  void send(const QString& method, const QString& path, std::optional<OrderedJson> body,
            std::vector<std::pair<QString, QString>> query, HttpCallback done);
  template <typename T>
  void post(const QString& method, const QString& path, const OrderedJson& body, ApiCallback<T> done) {
    send(method, path, body, {}, [done = std::move(done)](HttpResult result) { done(readRecord<T>(result)); });
  }

  std::shared_ptr<HttpClient> client_;
  QString baseUrl_;
};

}  // namespace api
