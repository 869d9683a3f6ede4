#include "app/api/provider/api_provider.h"

namespace api {

namespace {

// The documents answer: {"list": [{"url", "name"}...], "success"}.
DocumentsResponse readDocuments(const OrderedJson& json) {
  using namespace json_record;
  const auto& o = requireObject(json, "DocumentsResponse");
  DocumentsResponse response;
  if (const auto* items = array(o, "list", true)) {
    for (const auto& item : *items) {
      if (!item.is_object()) throw JsonTypeError("element of \"list\" is not an object");
      response.list.push_back(DocumentData{optText(item, "url"), optText(item, "name")});
    }
  }
  response.success = optFlag(o, "success").value_or(false);
  return response;
}

struct DocumentsRecord {
  DocumentsResponse value;
  static DocumentsRecord fromJson(const OrderedJson& json) { return {readDocuments(json)}; }
};

}  // namespace

OrderedJson VersionsQuery::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["version"] = version ? OrderedJson(version->toStdString()) : OrderedJson();
  out["os"] = os ? OrderedJson(os->toStdString()) : OrderedJson();
  out["type"] = type ? OrderedJson(type->toStdString()) : OrderedJson();
  out["name"] = name ? OrderedJson(name->toStdString()) : OrderedJson();
  return out;
}

QString combineBaseUrls(const QString& clientBaseUrl, const QString& providerBaseUrl) {
  if (providerBaseUrl.trimmed().isEmpty()) return clientBaseUrl;
  const QUrl provider(providerBaseUrl.trimmed());
  if (provider.isRelative()) return QUrl(clientBaseUrl).resolved(provider).toString();
  return provider.toString();
}

RestApiProvider::RestApiProvider(std::shared_ptr<HttpClient> client, QString baseUrl)
    : client_(std::move(client)), baseUrl_(std::move(baseUrl)) {}

void RestApiProvider::send(const QString& method, const QString& path, std::optional<OrderedJson> body,
                           std::vector<std::pair<QString, QString>> query, HttpCallback done) {
  RequestOptions options = client_->newRequest(method, path);
  options.baseUrl = combineBaseUrls(client_->options().baseUrl, baseUrl_);
  options.queryParameters = std::move(query);
  if (method == QLatin1String("POST") || method == QLatin1String("PUT"))
    options.data = body.value_or(OrderedJson::object());
  options.responseType = ResponseType::json;
  client_->fetch(std::move(options), std::move(done));
}

void RestApiProvider::refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) {
  post<RefreshResponse>(QStringLiteral("POST"), QStringLiteral("/auth/refresh"), request.toJson(), std::move(done));
}

void RestApiProvider::checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) {
  send(QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, {},
       [done = std::move(done)](HttpResult result) { done(readOptionalRecord<ApplicationVersionResponse>(result)); });
}

void RestApiProvider::checkSoftwareVersions(const VersionsQuery& query,
                                            ApiCallback<std::optional<VersionsModel>> done) {
  send(QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt,
       RequestOptions::queryFrom(query.toJson(), true),
       [done = std::move(done)](HttpResult result) { done(readOptionalRecord<VersionsModel>(result)); });
}

void RestApiProvider::postSession(const DbSession& session, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/sessions/add"), session.toJson(), std::move(done));
}

void RestApiProvider::updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("PUT"), QStringLiteral("/sessions/update"), session.toJson(), std::move(done));
}

void RestApiProvider::sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/sessions-nfbs/add"), request.toJson(),
                        std::move(done));
}

void RestApiProvider::sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) {
  post<DefaultResponse>(QStringLiteral("POST"), QStringLiteral("/sessions-states/add"), request.toJson(),
                        std::move(done));
}

void RestApiProvider::getDocuments(const DocumentsRequest& request, ApiCallback<DocumentsResponse> done) {
  send(QStringLiteral("GET"), QStringLiteral("/auth/documents"), std::nullopt,
       {{QStringLiteral("countryUuid"), request.countryUuid}}, [done = std::move(done)](HttpResult result) {
         auto record = readRecord<DocumentsRecord>(result);
         if (!record) return done(std::unexpected(record.error()));
         done(std::move(record->value));
       });
}

}  // namespace api
