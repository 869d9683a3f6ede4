#pragma once

// The backend client's world for tests: the real chain, container registrations and
// token storage (an in-memory secret store, QSettings in a temporary file, in-memory
// repositories) against fake backends over TLS, on a manual scheduler. Three backends:
// `backend` (the configured base URL) and `secondOrigin` with certificates of a trusted
// test authority, `untrusted` with one of an authority the client does not trust.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/api/service/api_module.h"
#include "app/api/service/base_api_service.h"
#include "app/di/service_container.h"
#include "app/support/fakes/fake_offline_store.h"
#include "app/support/manual_scheduler.h"
#include "app/support/my_logger_capture.h"
#include "support/temp_dir.h"
#include "tools/demo_backend/fake_backend.h"

namespace lumaro::test {

// Runs the event loop until `done` holds (false after `timeoutMs` of real time: the
// fake backends answer over real sockets).
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Runs `start` and pumps the event loop until it hands its callback an answer, which it
// returns; a missing answer fails the test and throws.
template <typename R>
R awaitAnswer(const std::function<void(std::function<void(R)>)>& start) {
  std::optional<R> out;
  start([&](R value) { out = std::move(value); });
  EXPECT_TRUE(pumpUntil([&] { return out.has_value(); })) << "no answer";
  if (!out) throw std::runtime_error("no answer");
  return std::move(*out);
}

class BackendClientTest : public ::testing::Test {
 protected:
  BackendClientTest();
  ~BackendClientTest() override;

  // Signs in at the fake backend and stores the pair as the account logic would.
  FakeBackend::TokenPair signIn();
  std::shared_ptr<BaseApiService> api() { return container.get<BaseApiService>(); }
  std::shared_ptr<api::HttpClient> client() { return container.get<api::HttpClient>(); }
  std::shared_ptr<api::TokenService> tokens() { return container.get<api::TokenService>(); }

  // Runs `start` and waits for the answer it hands to its callback.
  template <typename R>
  R await(const std::function<void(std::function<void(R)>)>& start) {
    return awaitAnswer<R>(start);
  }
  // A raw request through the shared client.
  api::HttpResult fetch(api::RequestOptions options);

  ManualScheduler scheduler;
  CapturedLogs logs;
  TestCertificateAuthority trustedAuthority{"Trusted Test CA"};
  TestCertificateAuthority untrustedAuthority{"Untrusted Test CA"};
  FakeBackend backend{trustedAuthority};
  FakeBackend secondOrigin{trustedAuthority};
  FakeBackend untrusted{untrustedAuthority};
  TempDir folder;
  std::shared_ptr<QSettings> preferences;
  std::shared_ptr<api::MemorySecretStore> secrets = std::make_shared<api::MemorySecretStore>();
  std::shared_ptr<api::LocalStorageService> storage;
  std::shared_ptr<InMemorySessionRepository> sessions = std::make_shared<InMemorySessionRepository>();
  std::shared_ptr<InMemoryNfbRepository> nfbs = std::make_shared<InMemoryNfbRepository>();
  std::shared_ptr<InMemoryStateRepository> states = std::make_shared<InMemoryStateRepository>();
  std::shared_ptr<InMemoryOtherRequestRepository> others = std::make_shared<InMemoryOtherRequestRepository>();
  std::shared_ptr<FakeConnectivityMonitor> connectivity = std::make_shared<FakeConnectivityMonitor>(true);
  QStringList console;
  QStringList trace;
  ServiceContainer container;

 private:
  // The client's console printer may outlive the fixture (a request a screen's callback
  // keeps alive ends in a later test of the same process); it writes only while this lives.
  std::shared_ptr<bool> consoleOpen_ = std::make_shared<bool>(true);
  Subscription traceSink_;
};

}  // namespace lumaro::test
