/*
 * Builds the application's services and puts them into a container: productDependencies supplies
 * the makers, and initGetIt runs some of them and stores the rest. The preferences, the store
 * object, the secret store and the connectivity monitor are made during the call, while the
 * repositories and the file cache wait for their first lookup. The backend client needs
 * repositories at once, so it is handed forwarding objects that find the real ones on each call.
 * The product's repository makers take the store from getIt, so the store has to be opened after
 * the configuration and before the first repository call.
 */
#include "app/di/configure_dependencies.h"

#include <QFileInfo>

#include <exception>

#include "app/api/service/api_module.h"
#include "app/api/service/local_storage_service.h"
#include "app/di/get_it.h"
#include "app/di/keychain_secret_store.h"
#include "app/objectbox/local_providers.h"
#include "app/utils/file_cache.h"
#include "app/utils/preferences_file.h"
#include "app/utils/private_files.h"

namespace {

// The token service takes the repositories when the HTTP client is made, during
// configuration, before the store is open: these forward each call to the container's
// repository, so the repositories themselves are made at their first use.
template <typename Repository>
class Forwarding {
 protected:
  // Keeps only a reference, so the container must outlive this object. Nothing is looked up here,
  // which lets the object be made before the store is open.
  explicit Forwarding(ServiceContainer& container) : container_(container) {}
  // The repository is registered as a lazy singleton, so the first forwarded call builds it and
  // later calls get the same instance. When the build throws, the exception leaves through the
  // forwarded call, and the next call tries again. The forwarding object itself must not be
  // registered under Repository: the lookup would then return it and each call would recurse
  // without end.
  std::shared_ptr<Repository> target() const { return container_.get<Repository>(); }

 private:
  ServiceContainer& container_;
};

// Forwarding is a private base, the default for a class, so holders of the object see the
// LocalSessionRepository interface alone.
class ForwardingSessionRepository final : public LocalSessionRepository, Forwarding<LocalSessionRepository> {
 public:
  explicit ForwardingSessionRepository(ServiceContainer& container) : Forwarding(container) {}
  std::optional<LocalSession> getSessionByUuid(const QString& id) override { return target()->getSessionByUuid(id); }
  void setSession(const LocalSession& session) override { target()->setSession(session); }
  std::vector<LocalSession> getNotUploadedSession() override { return target()->getNotUploadedSession(); }
  std::vector<LocalSession> getLastSessions(std::int64_t userId) override { return target()->getLastSessions(userId); }
  std::optional<LocalSession> getLastSession(std::int64_t userId) override { return target()->getLastSession(userId); }
  void deleteSession(std::int64_t id) override { target()->deleteSession(id); }
};

// Each method is marked override, so a signature changed in LocalNfbRepository stops the build
// here instead of leaving a call that is not forwarded.
class ForwardingNfbRepository final : public LocalNfbRepository, Forwarding<LocalNfbRepository> {
 public:
  explicit ForwardingNfbRepository(ServiceContainer& container) : Forwarding(container) {}
  std::optional<LocalNfb> getSingleNfb(const QString& sessionId, const QString& uuid) override {
    return target()->getSingleNfb(sessionId, uuid);
  }
  void setNfb(const LocalNfb& nfb) override { target()->setNfb(nfb); }
  std::vector<LocalNfb> getNotUploadedNfbs() override { return target()->getNotUploadedNfbs(); }
  std::vector<LocalNfb> getNfbBySessionId(const QString& sessionId) override {
    return target()->getNfbBySessionId(sessionId);
  }
  std::optional<LocalNfb> getNfbBySessionIdAndDate(const QString& sessionId, const QString& datePrefix) override {
    return target()->getNfbBySessionIdAndDate(sessionId, datePrefix);
  }
  void deleteNfb(std::int64_t id) override { target()->deleteNfb(id); }
};

class ForwardingStateRepository final : public LocalStateRepository, Forwarding<LocalStateRepository> {
 public:
  explicit ForwardingStateRepository(ServiceContainer& container) : Forwarding(container) {}
  std::optional<LocalState> getSingleState(const QString& sessionId, const QString& uuid) override {
    return target()->getSingleState(sessionId, uuid);
  }
  void setState(const LocalState& state) override { target()->setState(state); }
  std::vector<LocalState> getNotUploadedStates() override { return target()->getNotUploadedStates(); }
  std::vector<LocalState> getStatesBySessionId(const QString& sessionId) override {
    return target()->getStatesBySessionId(sessionId);
  }
  std::optional<LocalState> getStateBySessionIdAndTime(const QString& sessionId, const QString& datePrefix) override {
    return target()->getStateBySessionIdAndTime(sessionId, datePrefix);
  }
  void deleteState(std::int64_t id) override { target()->deleteState(id); }
};

class ForwardingOtherRequestRepository final : public LocalOtherRequestRepository,
                                               Forwarding<LocalOtherRequestRepository> {
 public:
  explicit ForwardingOtherRequestRepository(ServiceContainer& container) : Forwarding(container) {}
  std::optional<LocalOtherRequest> getSingleOtherRequest(const QString& uuid) override {
    return target()->getSingleOtherRequest(uuid);
  }
  void setOtherRequest(const LocalOtherRequest& request) override { target()->setOtherRequest(request); }
  std::vector<LocalOtherRequest> getNotUploadedOtherRequests() override {
    return target()->getNotUploadedOtherRequests();
  }
  void deleteOtherRequest(std::int64_t id) override { target()->deleteOtherRequest(id); }
  void deleteAllLocalRequest() override { target()->deleteAllLocalRequest(); }
};

// The open store of the container's StoreService.
std::shared_ptr<objectbox::Store> openedStore() { return getIt.get<StoreService>()->store(); }

}  // namespace

// Each call makes a new QSettings object. That the application shares a single one comes from
// initGetIt, which calls the maker once and registers the result.
std::shared_ptr<QSettings> productPreferences() {
  // Opened by its name: a QSettings made without an organisation name reports AccessError
  // after every write even though the value reached the file.
  return openPreferences(productPreferencesFile());
}

// The folder is handled before the file, and both before QSettings opens the file, because the
// mode has to be right by the first write. When the folder step fails the file step is skipped; in
// either case the failure is logged and the settings are still opened.
std::shared_ptr<QSettings> openPreferences(const QString& file) {
  // QSettings writes the file anew and keeps the mode of the one it replaces.
  if (!app::makePrivateFolder(QFileInfo(file).absolutePath()) || !app::makePrivateFile(file))
    qWarning("The preferences file %s could not be made readable by this user alone", qUtf8Printable(file));
  return std::make_shared<QSettings>(file, QSettings::IniFormat);
}

// Only stores makers and runs none of them, so a caller can replace single entries before passing
// the options to initGetIt.
DependencyOptions productDependencies() {
  DependencyOptions options;
  options.preferences = productPreferences;
  options.secrets = [] { return std::make_shared<KeychainSecretStore>(); };
  // The folder and the token sealer are worked out when initGetIt runs this maker; opening the
  // store is a separate, later step.
  options.store = [] { return std::make_shared<StoreService>(StoreService::defaultFolder(), productTokenSealer()); };
  // openedStore reads getIt, not the container passed to initGetIt. This maker and the three below
  // therefore need a StoreService registered in getIt, whichever container they are registered in.
  options.stateRepository = [] { return std::make_shared<LocalStateProvider>(openedStore()); };
  options.nfbRepository = [] { return std::make_shared<LocalNfbProvider>(openedStore()); };
  options.otherRequestRepository = [] { return std::make_shared<LocalOtherRequestProvider>(openedStore()); };
  options.sessionRepository = [] { return std::make_shared<LocalSessionProvider>(openedStore()); };
  options.connectivity = [] { return std::make_shared<api::SystemConnectivityMonitor>(); };
  options.fileCache = [] { return std::make_shared<QtFileCache>(); };
  return options;
}

// The order matters: the storage needs the preferences, and the backend client needs the storage
// and the repository registrations. A container can be configured once; a second run on it ends
// with the error that QSettings is already registered.
void initGetIt(ServiceContainer& container, DependencyOptions options, AsyncDone done) {
  try {
    // 1: the preferences, resolved once.
    auto preferences = options.preferences();
    // Registered as a factory, yet the lambda returns the captured object: each lookup runs it and
    // gets the same QSettings that the token storage below works on.
    container.registerFactory<QSettings>([preferences] { return preferences; });
    // 3: the store, not open yet.
    container.registerSingleton<StoreService>(options.store());
    // 4: the token and flag storage, resolved now.
    auto storage = std::make_shared<api::LocalStorageService>(preferences, options.secrets());
    // The storage exists already, because the backend client below takes it directly; the lambda
    // only hands that object out, so lookups and the client share it.
    container.registerLazySingleton<api::LocalStorageService>([storage] { return storage; });
    // 6-9: the repositories, made at their first lookup.
    container.registerLazySingleton<LocalStateRepository>(options.stateRepository);
    container.registerLazySingleton<LocalNfbRepository>(options.nfbRepository);
    container.registerLazySingleton<LocalOtherRequestRepository>(options.otherRequestRepository);
    container.registerLazySingleton<LocalSessionRepository>(options.sessionRepository);
    // Registering an empty function throws, so a missing cache maker has to be tested for. The
    // repository makers above have no such test: leaving one of them empty ends the configuration
    // with an error.
    if (options.fileCache) container.registerLazySingleton<FileCache>(options.fileCache);
    // 2, 5, 10-13: the backend client; the HTTP client and the token service are made now.
    api::HttpClientOptions clientOptions = options.clientOptions;
    // A base URL given in the options wins over the preferences, which are asked only when it is
    // empty.
    if (clientOptions.baseUrl.isEmpty()) clientOptions.baseUrl = api::backendBaseUrl(*preferences);
    // Comes after the repository registrations, so that a forwarded call finds its target
    // registered whenever it is made. Passing the real repositories here would run their makers at
    // once, before the store is open.
    api::registerBackendClient(container, {storage,
                                           {std::make_shared<ForwardingSessionRepository>(container),
                                            std::make_shared<ForwardingNfbRepository>(container),
                                            std::make_shared<ForwardingStateRepository>(container),
                                            std::make_shared<ForwardingOtherRequestRepository>(container)},
                                           options.connectivity(),
                                           std::move(clientOptions),
                                           {}});
  } catch (const std::exception& error) {
    // Registrations made before the exception stay in the container; nothing is rolled back.
    return complete(done, std::unexpected(QString::fromUtf8(error.what())));
  }
  // Stands outside the try block, so an exception that comes out of the completion itself is not
  // taken for a failed registration and reported a second time.
  complete(done);
}

void configureDependencies(DependencyOptions options, AsyncDone done) {
  initGetIt(getIt, std::move(options), std::move(done));
}
