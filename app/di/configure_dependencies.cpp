#include "app/di/configure_dependencies.h"

#include <exception>

#include "app/api/service/api_module.h"
#include "app/api/service/local_storage_service.h"
#include "app/di/get_it.h"
#include "app/di/keychain_secret_store.h"
#include "app/stand_ins/stand_ins.h"

namespace {

// The token service takes the repositories when the HTTP client is made, during
// configuration, before the store is open: these forward each call to the container's
// repository, so the repositories themselves are made at their first use.
class ForwardingSessionRepository final : public LocalSessionRepository {
 public:
  explicit ForwardingSessionRepository(ServiceContainer& container) : container_(container) {}
  std::optional<LocalSession> getSessionByUuid(const QString& id) override {
    return container_.get<LocalSessionRepository>()->getSessionByUuid(id);
  }
  void setSession(const LocalSession& session) override { container_.get<LocalSessionRepository>()->setSession(session); }

 private:
  ServiceContainer& container_;
};

class ForwardingNfbRepository final : public LocalNfbRepository {
 public:
  explicit ForwardingNfbRepository(ServiceContainer& container) : container_(container) {}
  std::optional<LocalNfb> getSingleNfb(const QString& sessionId, const QString& uuid) override {
    return container_.get<LocalNfbRepository>()->getSingleNfb(sessionId, uuid);
  }
  void setNfb(const LocalNfb& nfb) override { container_.get<LocalNfbRepository>()->setNfb(nfb); }

 private:
  ServiceContainer& container_;
};

class ForwardingStateRepository final : public LocalStateRepository {
 public:
  explicit ForwardingStateRepository(ServiceContainer& container) : container_(container) {}
  std::optional<LocalState> getSingleState(const QString& sessionId, const QString& uuid) override {
    return container_.get<LocalStateRepository>()->getSingleState(sessionId, uuid);
  }
  void setState(const LocalState& state) override { container_.get<LocalStateRepository>()->setState(state); }

 private:
  ServiceContainer& container_;
};

class ForwardingOtherRequestRepository final : public LocalOtherRequestRepository {
 public:
  explicit ForwardingOtherRequestRepository(ServiceContainer& container) : container_(container) {}
  std::optional<LocalOtherRequest> getSingleOtherRequest(const QString& uuid) override {
    return container_.get<LocalOtherRequestRepository>()->getSingleOtherRequest(uuid);
  }
  void setOtherRequest(const LocalOtherRequest& request) override {
    container_.get<LocalOtherRequestRepository>()->setOtherRequest(request);
  }

 private:
  ServiceContainer& container_;
};

}  // namespace

DependencyOptions productDependencies() {
  DependencyOptions options;
  options.preferences = [] { return std::make_shared<QSettings>(); };
  options.secrets = [] { return std::make_shared<KeychainSecretStore>(); };
  options.store = [] { return std::make_shared<StandInStoreService>(); };
  options.stateRepository = makeStandInStateRepository;
  options.nfbRepository = makeStandInNfbRepository;
  options.otherRequestRepository = makeStandInOtherRequestRepository;
  options.sessionRepository = makeStandInSessionRepository;
  options.connectivity = [] { return std::make_shared<api::SystemConnectivityMonitor>(); };
  return options;
}

void initGetIt(ServiceContainer& container, DependencyOptions options, AsyncDone done) {
  try {
    // 1: the preferences, resolved once.
    auto preferences = options.preferences();
    container.registerFactory<QSettings>([preferences] { return preferences; });
    // 3: the store, not open yet.
    container.registerSingleton<StoreService>(options.store());
    // 4: the token and flag storage, resolved now.
    auto storage = std::make_shared<api::LocalStorageService>(preferences, options.secrets());
    container.registerLazySingleton<api::LocalStorageService>([storage] { return storage; });
    // 6-9: the repositories, made at their first lookup.
    container.registerLazySingleton<LocalStateRepository>(options.stateRepository);
    container.registerLazySingleton<LocalNfbRepository>(options.nfbRepository);
    container.registerLazySingleton<LocalOtherRequestRepository>(options.otherRequestRepository);
    container.registerLazySingleton<LocalSessionRepository>(options.sessionRepository);
    // 2, 5, 10-13: the backend client; the HTTP client and the token service are made now.
    api::HttpClientOptions clientOptions = options.clientOptions;
    if (clientOptions.baseUrl.isEmpty()) clientOptions.baseUrl = api::backendBaseUrl(*preferences);
    api::registerBackendClient(container,
                               {storage,
                                {std::make_shared<ForwardingSessionRepository>(container),
                                 std::make_shared<ForwardingNfbRepository>(container),
                                 std::make_shared<ForwardingStateRepository>(container),
                                 std::make_shared<ForwardingOtherRequestRepository>(container)},
                                options.connectivity(),
                                std::move(clientOptions),
                                {}});
  } catch (const std::exception& error) {
    return complete(done, std::unexpected(QString::fromUtf8(error.what())));
  }
  complete(done);
}

void configureDependencies(DependencyOptions options, AsyncDone done) {
  initGetIt(getIt, std::move(options), std::move(done));
}
