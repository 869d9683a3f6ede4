/*
 * Builds the backend client from its settings and wires it into the container. Registration order
 * matters in registerBackendClient: the HTTP client is built at once from the configuration and
 * token service registered just before it, while the other lookups run later through the
 * container.
 */
#include "app/api/service/api_module.h"

#include <QDir>

#include "app/api/interceptors/caching_retry_interceptor.h"
#include "app/api/interceptors/token_interceptor.h"
#include "app/api/service/api_service.h"
#include "app/api/service/connectivity_provider.h"
#include "app/di/service_container.h"

namespace api {

QString backendBaseUrl(const QSettings& preferences) {
  QString value = preferences.value(QString::fromLatin1(kBackendBaseUrlKey)).toString().trimmed();
  while (value.endsWith(QLatin1Char('/'))) value.chop(1);
  return value;
}

QString shownPreferencesFile(const QString& file, const QString& home) {
  const QString folder = QDir::cleanPath(home) + QLatin1Char('/');
  // The added "/" keeps /home/ab from matching home /home/a. An empty home would give "/" and
  // match each absolute path, and home "/" gives "//"; both leave the path unshortened.
  if (!home.isEmpty() && folder != QStringLiteral("//") && file.startsWith(folder)) {
    return QDir::toNativeSeparators(QStringLiteral("~/") + file.mid(folder.size()));
  }
  return QDir::toNativeSeparators(file);
}

std::shared_ptr<HttpClient> makeHttpClient(const BaseApiClientConfig& config,
                                           std::shared_ptr<TokenService> tokenService,
                                           std::shared_ptr<ConnectivityMonitor> connectivity, HttpClientOptions base,
                                           ConsoleRequestPrinter::Sink consoleSink) {
  // Replaces the headers already in base rather than merging them.
  base.headers = config.headers();
  auto client = std::make_shared<HttpClient>(std::move(base));
  client->addInterceptor(std::make_shared<LoggingInterceptor>());
  client->addInterceptor(std::make_shared<ConsoleRequestPrinter>(std::move(consoleSink)));
  // This interceptor and the next take the client itself, so the client has to exist before they
  // can be added.
  client->addInterceptor(std::make_shared<TokenInterceptor>(*client, tokenService, 3));
  client->addInterceptor(std::make_shared<CachingRetryInterceptor>(*client, tokenService, std::move(connectivity)));
  return client;
}

std::shared_ptr<ApiProvider> provideApiProvider(std::shared_ptr<HttpClient> client) {
  const QString baseUrl = client->options().baseUrl;
  return std::make_shared<RestApiProvider>(std::move(client), baseUrl);
}

void registerBackendClient(ServiceContainer& container, BackendClientParts parts) {
  auto connectivity = parts.connectivity;
  container.registerFactory<ConnectivityProvider>(
      [connectivity] { return std::make_shared<ConnectivityProvider>(connectivity); });
  container.registerFactory<BaseApiClientConfig>([] { return std::make_shared<ApiClientConfig>(); });
  // The factories capture the container by reference, so it must outlive them.
  container.registerLazySingleton<TokenService>(
      [&container, storage = parts.storage, repositories = parts.repositories] {
        return std::make_shared<TokenService>(storage, repositories,
                                              [&container] { return container.get<BaseApiService>(); });
      });
  // Creates the lazy token service right away. The temporary configuration lives until the call
  // ends, which is enough because only its headers are read.
  auto client = makeHttpClient(*container.get<BaseApiClientConfig>(), container.get<TokenService>(), connectivity,
                               std::move(parts.clientOptions), std::move(parts.consoleSink));
  container.registerSingleton<HttpClient>(client);
  container.registerSingleton<HttpClientShutdown>(std::make_shared<HttpClientShutdown>(client));
  container.registerFactory<ApiProvider>([&container] { return provideApiProvider(container.get<HttpClient>()); });
  container.registerFactory<BaseApiService>([&container] {
    return std::make_shared<ApiService>(container.get<ApiProvider>(), container.get<ConnectivityProvider>(),
                                        container.get<HttpClient>());
  });
}

}  // namespace api
