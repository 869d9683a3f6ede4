#pragma once

// Fills the container with the application's services, once, at start-up:
//   1 the preferences (QSettings; every lookup returns the one instance)
//   3 StoreService (singleton, store not yet open)
//   4 LocalStorageService (lazy singleton, made now over the preferences and the
//     protected token store)
//   6-9 the four offline repositories (lazy singletons: made at their first lookup,
//     which must come after StoreService::init)
//   then the backend client: 2 ConnectivityProvider, 5 BaseApiClientConfig, 10
//   TokenService, 11 the HTTP client (made now), 12 ApiProvider, 13 BaseApiService.
// UI thread only.

#include <QSettings>

#include <functional>
#include <memory>

#include "app/api/http/http_client.h"
#include "app/api/service/connectivity_monitor.h"
#include "app/api/service/secret_store.h"
#include "app/bloc/offline/offline_store.h"
#include "app/core/async_done.h"
#include "app/objectbox/local_repositories.h"

class FileCache;
class ServiceContainer;

// What the registrations are made from; tests put fakes in.
struct DependencyOptions {
  std::function<std::shared_ptr<QSettings>()> preferences;
  std::function<std::shared_ptr<api::SecretStore>()> secrets;
  std::function<std::shared_ptr<StoreService>()> store;
  std::function<std::shared_ptr<LocalStateRepository>()> stateRepository;
  std::function<std::shared_ptr<LocalNfbRepository>()> nfbRepository;
  std::function<std::shared_ptr<LocalOtherRequestRepository>()> otherRequestRepository;
  std::function<std::shared_ptr<LocalSessionRepository>()> sessionRepository;
  std::function<std::shared_ptr<api::ConnectivityMonitor>()> connectivity;
  // The download and file cache (a lazy singleton); none is registered without it.
  std::function<std::shared_ptr<FileCache>()> fileCache;
  // The HTTP client's settings; its base URL is read from the preferences when empty.
  api::HttpClientOptions clientOptions;
};

// The product's preferences file (productPreferencesFile, INI), whose status stays NoError
// after a write that reached it.
std::shared_ptr<QSettings> productPreferences();
// The preferences in `file` (INI). The file and its folder are the user's alone (0600 and
// 0700; a wider file or folder of an earlier version is narrowed), so that the settings
// QSettings writes back keep that mode.
std::shared_ptr<QSettings> openPreferences(const QString& file);

// The product's: QSettings, the desktop's Secret Service (memory for the run where none
// answers), the offline store's stand-ins, the system's connectivity.
DependencyOptions productDependencies();

// Performs the registrations on `container`; `done` gets the failure of a registration
// that could not be made (the container then holds the ones before it).
void initGetIt(ServiceContainer& container, DependencyOptions options, AsyncDone done);

// initGetIt on getIt.
void configureDependencies(DependencyOptions options, AsyncDone done);
