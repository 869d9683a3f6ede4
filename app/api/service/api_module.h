#pragma once

// How the backend client is made and registered in the container.

#include <QSettings>

#include <memory>

#include "app/api/http/http_client.h"
#include "app/api/interceptors/logging_interceptor.h"
#include "app/api/provider/api_provider.h"
#include "app/api/service/connectivity_monitor.h"
#include "app/api/service/token_service.h"

class ServiceContainer;

namespace api {

// The default headers of every request (none).
class BaseApiClientConfig {
 public:
  virtual ~BaseApiClientConfig() = default;
  virtual std::map<QString, QString> headers() const = 0;
};

class ApiClientConfig final : public BaseApiClientConfig {
 public:
  std::map<QString, QString> headers() const override { return {}; }
};

// The preference that holds the backend's base URL.
inline constexpr auto kBackendBaseUrlKey = "BACKEND_BASE_URL";

// The backend's base URL from the preferences as set, trimmed and without a trailing "/";
// empty when none is set. A value that is not an https URL with a host is kept, so that
// the client can refuse it with the reason (every request then fails at once with a
// connection error that names the address as refused; nothing is sent to it).
QString backendBaseUrl(const QSettings& preferences);

// The preferences file as the user reads it where the backend's address is to be set: a
// file under the home folder `home` begins with "~/"; native separators.
QString shownPreferencesFile(const QString& file, const QString& home);

// The client factory: the HTTP client with the configuration's headers and its four
// interceptors in order (logging, console printer, token, caching and retry). `base`
// gives the base URL and the trust settings.
std::shared_ptr<HttpClient> makeHttpClient(const BaseApiClientConfig& config,
                                           std::shared_ptr<TokenService> tokenService,
                                           std::shared_ptr<ConnectivityMonitor> connectivity, HttpClientOptions base,
                                           ConsoleRequestPrinter::Sink consoleSink = {});

std::shared_ptr<ApiProvider> provideApiProvider(std::shared_ptr<HttpClient> client);

// The backend client's registrations, in the container's order: the connectivity
// provider (factory), the client configuration (factory), the token service (lazy
// singleton), the HTTP client (singleton), the provider (factory) and BaseApiService
// (factory: a new ApiService every lookup).
struct BackendClientParts {
  std::shared_ptr<LocalStorageService> storage;
  OfflineRepositories repositories;
  std::shared_ptr<ConnectivityMonitor> connectivity;
  HttpClientOptions clientOptions;
  ConsoleRequestPrinter::Sink consoleSink;
};
void registerBackendClient(ServiceContainer& container, BackendClientParts parts);

// Registered beside the HTTP client: when the container lets go of it (a reset, or the
// container's own end), the client's requests end (HttpClient::shutDown) even while
// other owners still hold the client.
class HttpClientShutdown {
 public:
  explicit HttpClientShutdown(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}
  ~HttpClientShutdown() { client_->shutDown(); }
  HttpClientShutdown(const HttpClientShutdown&) = delete;
  HttpClientShutdown& operator=(const HttpClientShutdown&) = delete;

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace api
