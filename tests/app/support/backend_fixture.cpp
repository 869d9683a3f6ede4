/*
 * Builds the backend client's object graph in the fixture's container and gives tests a stored
 * sign-in and a raw request. Storage comes before registration, which takes it as an argument.
 * Answers arrive through the Qt event loop, so a waiting test has to pump events through
 * pumpUntil.
 */
#include "app/support/backend_fixture.h"

#include <QFile>
#include <QSslCertificate>

#include "app/utils/debug_trace.h"

namespace lumaro::test {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // The condition is tested before the clock, so work that is already done returns true even
    // with a timeout of 0.
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

BackendClientTest::BackendClientTest() {
  preferences =
      std::make_shared<QSettings>(QString::fromStdString((folder / "preferences.ini").string()), QSettings::IniFormat);
  storage = std::make_shared<api::LocalStorageService>(preferences, secrets);
  api::HttpClientOptions options;
  options.baseUrl = QString::fromStdString(backend.BaseUrl());
  options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(trustedAuthority.CaFile().string()));
  api::registerBackendClient(container, {storage,
                                         {sessions, nfbs, states, others},
                                         connectivity,
                                         options,
                                         [this, open = std::weak_ptr<bool>(consoleOpen_)](const QString& line) {
                                           // The fixture's flag is destroyed before `container`
                                           // and `console`, so lines printed while the client is
                                           // torn down are dropped as well.
                                           if (!open.expired()) console << line;
                                         }});
  traceSink_ = app::addDebugTraceSink([this](const QString& line) { trace << line; });
}

BackendClientTest::~BackendClientTest() = default;

FakeBackend::TokenPair BackendClientTest::signIn() {
  const auto pair = backend.IssuePair();
  storage->setUserId(7);
  storage->setAccess(QString::fromStdString(pair.access));
  storage->setRefresh(QString::fromStdString(pair.refresh));
  return pair;
}

api::HttpResult BackendClientTest::fetch(api::RequestOptions options) {
  // The options are moved out inside the lambda, which works because awaitAnswer runs it once.
  return await<api::HttpResult>(
      [&](std::function<void(api::HttpResult)> done) { client()->fetch(std::move(options), std::move(done)); });
}

}  // namespace lumaro::test
