// The start sequence: the one-time cache clean, the certificate step, toasts and what
// the window shows when a step fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QSslConfiguration>
#include <QUuid>

#include <fstream>

#include "app/api/service/api_module.h"
#include "app/api/service/connectivity_provider.h"
#include "app/api/service/local_storage_service.h"
#include "app/api/service/token_service.h"
#include "app/di/get_it.h"
#include "app/support/captured_messages.h"
#include "app/support/start_fixture.h"
#include "app/utils/local_notification.h"
#include "my_logger/services/logs_configuration.h"
#include "tools/demo_backend/certificate_authority.h"

namespace lumaro::test {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Each test runs the real sequence through start() and then looks at finished: an empty string
// means that every step succeeded, otherwise it holds the name of the step that failed. The
// preferences and the database folder belong to the fixture and outlive endRun(), which is how a
// second start can find what the first one left.
class StartSequenceTest : public StartFixture {
 protected:
  void putDatabases() {
    // The content is no real database; the tests only ask whether the files exist.
    for (const char* name : {"kestrel_local_db.db", "kestrel_local_db_v1.db"})
      std::ofstream(kestrelFolder / name) << "x";
  }
  // Ends the running application as the process end would, so the sequence can run again.
  void endRun() {
    // The root goes first, while the container still has its registrations; the container is then
    // emptied so that the next start() can register everything again.
    delete root();
    getIt.resetForTesting();
  }
};

TEST_F(StartSequenceTest, TheFirstStartCleansTheLibrarysDatabasesOnceAndTheNextStartDoesNot) {
  putDatabases();
  start();
  ASSERT_EQ(finished, QString());
  EXPECT_TRUE(fs::is_empty(kestrelFolder));
  // The stored false is what makes the next start skip the clean. It has to be written to the
  // preferences, since the container is reset between runs.
  EXPECT_EQ(preferences->value(QStringLiteral("NEED_CLEAN_CACHE")), QVariant(false));

  endRun();
  // The files are put back because the first start removed them; if they survive the second start,
  // the clean did not run again.
  putDatabases();
  start();
  ASSERT_EQ(finished, QString());
  EXPECT_TRUE(fs::exists(kestrelFolder / "kestrel_local_db.db"));
  EXPECT_TRUE(fs::exists(kestrelFolder / "kestrel_local_db_v1.db"));
}

TEST_F(StartSequenceTest, RunsItsStepsAndShowsTheWindowOnlyAfterTheFirstFrame) {
  start();
  ASSERT_EQ(finished, QString());
  EXPECT_EQ(keepAwake->enabled, 1);
  EXPECT_EQ(toasts->initializations, 1);
  EXPECT_EQ(toasts->name, QStringLiteral("Lumaro BCI"));
  const auto& logger = my_logger::LogsConfiguration::instance().config;
  EXPECT_EQ(logger.lineTemplate, QStringLiteral("{{time}} {{level}} {{message}}"));
  EXPECT_EQ(logger.timeFormat, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
  EXPECT_TRUE(getIt.get<StoreService>()->isOpen());
  ASSERT_NE(root(), nullptr);
  // The sequence has finished and the root exists, yet the window has not been touched: sizing and
  // showing wait for the first frame.
  EXPECT_TRUE(window.calls.empty());
  window.showFirstFrame();
  // The order is checked exactly: limits, size, position and title are set before the window is
  // shown. The width is fixed at 390, while the height may range from 750 to 860.
  EXPECT_THAT(window.calls, ElementsAre("minimumSize 390x750", "maximumSize 390x860", "size 390x750", "center",
                                        "title Lumaro BCI 2.0.0", "show"));
}

TEST_F(StartSequenceTest, TheContainerHoldsTheThirteenRegistrations) {
  start();
  // Asking twice tells the two kinds apart. The first five types give the same object each time,
  // the next four a new one for each request, and the last four are only checked for being
  // registered: 5 + 4 + 4 = 13.
  EXPECT_EQ(getIt.get<QSettings>(), preferences);
  EXPECT_EQ(getIt.get<api::TokenService>(), getIt.get<api::TokenService>());
  EXPECT_EQ(getIt.get<StoreService>(), getIt.get<StoreService>());
  EXPECT_EQ(getIt.get<api::LocalStorageService>(), getIt.get<api::LocalStorageService>());
  EXPECT_EQ(getIt.get<LocalSessionRepository>(), getIt.get<LocalSessionRepository>());
  EXPECT_NE(getIt.get<BaseApiService>(), getIt.get<BaseApiService>());
  EXPECT_NE(getIt.get<api::ApiProvider>(), getIt.get<api::ApiProvider>());
  EXPECT_NE(getIt.get<api::ConnectivityProvider>(), getIt.get<api::ConnectivityProvider>());
  EXPECT_NE(getIt.get<api::BaseApiClientConfig>(), getIt.get<api::BaseApiClientConfig>());
  for (const auto* type : {&typeid(LocalStateRepository), &typeid(LocalNfbRepository),
                           &typeid(LocalOtherRequestRepository), &typeid(api::HttpClient)})
    EXPECT_NO_THROW(getIt.kindOf(*type));
}

TEST_F(StartSequenceTest, TokensStayOutOfThePlainPreferences) {
  // A token left in the plain preferences before the start must be moved to the secret store, not
  // just copied: it is gone from one and readable in the other.
  preferences->setValue(QStringLiteral("ACCESS_TOKEN"), QStringLiteral("old-access"));
  start();
  EXPECT_FALSE(preferences->contains(QStringLiteral("ACCESS_TOKEN")));
  EXPECT_EQ(secrets->read(QStringLiteral("ACCESS_TOKEN")), QStringLiteral("old-access"));
  // Tokens written after the start must take the same way and not reach the preferences either.
  getIt.get<api::TokenService>()->setRefreshToken(QStringLiteral("new-refresh"));
  EXPECT_FALSE(preferences->contains(QStringLiteral("REFRESH_TOKEN")));
  getIt.get<api::TokenService>()->logout();
  EXPECT_EQ(getIt.get<api::TokenService>()->getAccessToken(), std::nullopt);
}

TEST_F(StartSequenceTest, AMissingCertificateLeavesTheTrustAsItIsAndStartsNormally) {
  // Taken before the start, because the default TLS configuration is shared by the whole process.
  const auto before = QSslConfiguration::defaultConfiguration().caCertificates();
  start();
  EXPECT_EQ(finished, QString());
  EXPECT_NE(root(), nullptr);
  EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates(), before);
}

TEST(TrustedCertificate, OnlyAValidPemIsAddedOnTopOfTheSystemsAuthorities) {
  TempDir folder;
  const auto before = QSslConfiguration::defaultConfiguration().caCertificates();
  // This file has the PEM markers but a body that cannot be decoded, so it can be opened and still
  // yields no certificate. The next path does not exist at all. Both must return false and leave
  // the list unchanged.
  std::ofstream(folder / "broken.pem") << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  EXPECT_FALSE(addTrustedCertificate(QString::fromStdString((folder / "broken.pem").string())));
  EXPECT_FALSE(addTrustedCertificate(QString::fromStdString((folder / "missing.pem").string())));
  EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates(), before);

  TestCertificateAuthority authority;
  EXPECT_TRUE(addTrustedCertificate(QString::fromStdString(authority.CaFile().string())));
  const auto after = QSslConfiguration::defaultConfiguration();
  // One more than before shows that the authority was added to the system's list and did not
  // replace it. The next check compares the verify mode with that of a fresh configuration, so
  // adding trust must not change how peers are verified.
  EXPECT_EQ(after.caCertificates().size(), before.size() + 1);
  EXPECT_EQ(after.peerVerifyMode(), QSslConfiguration().peerVerifyMode());
  // The default configuration outlives this test, so the earlier list is put back; otherwise later
  // tests would trust the test authority.
  QSslConfiguration::setDefaultConfiguration([&] {
    QSslConfiguration restored = after;
    restored.setCaCertificates(before);
    return restored;
  }());
}

TEST_F(StartSequenceTest, TwoToastsCarryDistinctIdentifiersAndTheApplicationsTitle) {
  start();
  showBciLocalNotification(QStringLiteral("Device connected"));
  showBciLocalNotification(QStringLiteral("Battery 15%"));
  // An assertion that stops the test, since the lines below index both entries.
  ASSERT_EQ(toasts->shown.size(), 2u);
  EXPECT_NE(toasts->shown[0].id, toasts->shown[1].id);
  for (const Toast& toast : toasts->shown) {
    // A version of Random means a version 4 UUID, so the identifier does not come from the text or
    // the time.
    EXPECT_EQ(QUuid::fromString(toast.id).version(), QUuid::Random);
    EXPECT_EQ(toast.title, QStringLiteral("Lumaro BCI"));
    EXPECT_TRUE(toast.subtitle.isEmpty());
    EXPECT_FALSE(toast.silent);
  }
  EXPECT_EQ(toasts->shown[1].body, QStringLiteral("Battery 15%"));
}

class FailingStore final : public StoreService {
 public:
  // The failure is passed to the callback as an error value and not thrown; its text ends up in
  // the log line the test looks for.
  void init(AsyncDone done) override { complete(done, std::unexpected(QStringLiteral("database locked"))); }
  bool isOpen() const override { return false; }
};

TEST_F(StartSequenceTest, AFailedStepIsLoggedByNameAndTheWindowShowsAPlainMessage) {
  // Capturing begins before start(), so the line logged during the sequence is caught.
  lumaro::test::CapturedMessages capture;
  auto env = environment();
  // Only the store is exchanged; the other dependencies stay those of the fixture.
  env.dependencies.store = [] { return std::make_shared<FailingStore>(); };
  start(std::move(env));
  EXPECT_EQ(finished, QStringLiteral("storeService"));
  EXPECT_TRUE(capture.lines.contains(QStringLiteral("Start-up step storeService failed: database locked")));
  EXPECT_EQ(root(), nullptr);
  auto* message = view.findChild<QLabel*>(QStringLiteral("startFailure"));
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(message->text().isEmpty());
  // Even without a root the first frame has to show the window, or the user would never see the
  // message.
  window.showFirstFrame();
  EXPECT_THAT(window.calls, ::testing::Contains("show"));
}

}  // namespace
}  // namespace lumaro::test
