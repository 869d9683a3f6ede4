// Token storage, the network log functions and the polling connectivity monitor.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "app/api/interceptors/network_logs.h"
#include "app/api/service/connectivity_monitor.h"
#include "app/api/service/local_storage_service.h"
#include "app/support/manual_scheduler.h"
#include "app/support/my_logger_capture.h"
#include "app/support/scoped_language.h"
#include "my_logger/my_logger.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

// GoogleTest builds a new fixture for each test, so no stored token or mark passes from one test
// to the next. The folder is declared before the preferences because their path is made from it,
// and because members are destroyed in reverse order, so QSettings can still write its pending
// changes.
class TokenStorage : public ::testing::Test {
 protected:
  TempDir folder;
  std::shared_ptr<QSettings> preferences =
      std::make_shared<QSettings>(QString::fromStdString((folder / "preferences.ini").string()), QSettings::IniFormat);
  // The tests keep the same store object that they hand to the service, so they can plant values
  // behind its back and see what it really wrote.
  std::shared_ptr<api::MemorySecretStore> secrets = std::make_shared<api::MemorySecretStore>();
};

TEST_F(TokenStorage, CleanCacheIsDueOnAFreshInstallationOnly) {
  api::LocalStorageService storage(preferences, secrets);
  EXPECT_TRUE(storage.needClearCache());
  // The mark has to be set explicitly. Until then the empty preferences file makes the clean-up
  // due.
  storage.setCleanCache();
  EXPECT_FALSE(storage.needClearCache());
}

TEST_F(TokenStorage, LogOutLeavesNoTokenEvenWhenAskedAgain) {
  api::LocalStorageService storage(preferences, secrets);
  storage.setAccess(QStringLiteral("a"));
  storage.setRefresh(QStringLiteral("r"));
  storage.setUserId(7);
  int loggedOut = 0;
  auto subscription = storage.onLogout([&] { ++loggedOut; });
  storage.logOut();
  // The token is asked for twice on purpose, so that a second lookup cannot bring back a value
  // that the first one reported as gone.
  EXPECT_FALSE(storage.getAccessToken());
  EXPECT_FALSE(storage.getAccessToken());
  EXPECT_FALSE(storage.getRefreshToken());
  // The underlying stores are read directly as well, since a getter returning nothing would not
  // prove that the values were removed.
  EXPECT_FALSE(preferences->contains(QStringLiteral("USER_ID")));
  EXPECT_FALSE(secrets->read(QStringLiteral("ACCESS_TOKEN")));
  EXPECT_EQ(loggedOut, 1);
}

TEST_F(TokenStorage, TokensInThePlainPreferencesMoveToTheProtectedStore) {
  // The plain values must be in place before the service is constructed, as they would be when it
  // starts on existing preferences.
  preferences->setValue(QStringLiteral("ACCESS_TOKEN"), QStringLiteral("old-a"));
  preferences->setValue(QStringLiteral("REFRESH_TOKEN"), QStringLiteral("old-r"));
  api::LocalStorageService storage(preferences, secrets);
  EXPECT_EQ(storage.getAccessToken(), QStringLiteral("old-a"));
  EXPECT_EQ(storage.getRefreshToken(), QStringLiteral("old-r"));
  // A move has two halves: the value arrives in the secret store, and both plain keys disappear
  // from the preferences file.
  EXPECT_EQ(secrets->read(QStringLiteral("ACCESS_TOKEN")), QStringLiteral("old-a"));
  EXPECT_FALSE(preferences->contains(QStringLiteral("ACCESS_TOKEN")));
  EXPECT_FALSE(preferences->contains(QStringLiteral("REFRESH_TOKEN")));
}

TEST_F(TokenStorage, AnEmptyStoredTokenCountsAsAbsent) {
  // Writing straight to the store tests the reading side, and setAccess further down tests the
  // same rule when the empty value comes through the service.
  secrets->write(QStringLiteral("ACCESS_TOKEN"), QString());
  api::LocalStorageService storage(preferences, secrets);
  EXPECT_FALSE(storage.getAccessToken());
  storage.setAccess(QString());
  EXPECT_FALSE(storage.getAccessToken());
}

// Stands in for the save dialog. An empty path plays a cancelled dialog, and the arguments of
// successive calls pile up in one list, three strings per call, so a check of asked depends on how
// many exports ran before it.
class RecordingChooser final : public api::SaveFileChooser {
 public:
  std::optional<QString> path;
  QStringList asked;
  std::optional<QString> chooseSaveFile(const QString& title, const QString& suggestedName,
                                        const QString& extension) override {
    asked << title << suggestedName << extension;
    return path;
  }
};

TEST(NetworkLogs, EnvironmentLinesNameLinuxAndNullForWhatIsMissing) {
  CapturedLogs logs;
  api::writeEnvironmentInfoLogs(std::nullopt, QStringLiteral("4.1.2"));
  api::writeEnvironmentInfoLogs(api::EnvironmentDevice{QStringLiteral("Band"), QStringLiteral("SN-1")},
                                QStringLiteral("4.2"));
  const auto entries = logs.provider().getAll();
  ASSERT_TRUE(entries.has_value());
  // Each call writes six entries, so the second block starts at index 6 and its device name and
  // serial number are at 9 and 10.
  ASSERT_EQ(entries->size(), 12u);
  QStringList texts;
  // An entry without text adds an empty string, which keeps the positions in texts equal to those
  // in entries.
  for (const auto& entry : *entries) texts << entry.text.value_or(QString());
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Lumaro BCI v")));
  EXPECT_EQ(texts[1], QStringLiteral("OS name: Linux"));
  EXPECT_TRUE(texts[2].startsWith(QStringLiteral("OS info: ")));
  EXPECT_EQ(texts[3], QStringLiteral("Device name: null"));
  EXPECT_EQ(texts[4], QStringLiteral("Device Serial Number: null"));
  EXPECT_EQ(texts[5], QStringLiteral("Device firmware: v4.1.2"));
  EXPECT_EQ(texts[9], QStringLiteral("Device name: Band"));
  EXPECT_EQ(texts[10], QStringLiteral("Device Serial Number: SN-1"));
  EXPECT_EQ((*entries)[0].dataLogType, my_logger::DataLogType::DEVICE);
}

TEST(NetworkLogs, ExportAppendsEveryEntryAndCancellingWritesNothing) {
  // The dialog title compared below is a translated text, so the language is fixed first.
  ScopedLanguage english(QStringLiteral("en"));
  CapturedLogs logs;
  TempDir folder;
  my_logger::MyLogger::log(QStringLiteral("REQUEST"), my_logger::DataLogType::NETWORK, QStringLiteral("POST"),
                           QStringLiteral("- REQUEST POST https://b.example/auth/signin - {password: pw-1}"),
                           my_logger::LogLevel::INFO);
  // The chooser has no path yet, so the first export is a cancelled one. It still counts as
  // success, in contrast to the export into a missing folder below.
  RecordingChooser chooser;
  ASSERT_TRUE(api::exportNetworkLogsFile(chooser).has_value());
  EXPECT_EQ(chooser.asked,
            (QStringList{QStringLiteral("Save your file"), QStringLiteral("network_logs.log"), QStringLiteral("txt")}));

  chooser.path = QString::fromStdString((folder / "network_logs.log").string());
  ASSERT_TRUE(api::exportNetworkLogsFile(chooser).has_value());
  // The second export to the same path must add to the file: one logged entry written twice gives
  // the count of 2. Overwriting would give 1.
  ASSERT_TRUE(api::exportNetworkLogsFile(chooser).has_value());
  QFile file(*chooser.path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_EQ(text.count(QStringLiteral("REQUEST POST")), 2);
  EXPECT_FALSE(text.contains(QStringLiteral("pw-1")));

  // The parent folder does not exist, so the file cannot be opened and the result must carry the
  // failure.
  chooser.path = QString::fromStdString((folder / "missing" / "x.log").string());
  EXPECT_FALSE(api::exportNetworkLogsFile(chooser).has_value());

  api::deleteNetworkLogsBufferFile();
  EXPECT_TRUE(logs.provider().getAll()->empty());
}

// Returns whatever the test last put into kinds and announces nothing itself, so a change is
// noticed only when the monitor asks again.
class KindsConnectivity final : public app::Connectivity {
 public:
  std::set<app::ConnectionKind> kinds;
  std::set<app::ConnectionKind> connectionKinds() const override { return kinds; }
};

TEST(ConnectivityPolling, ChangesAreReportedOnTheSchedulerAndRepeatsDropped) {
  ManualScheduler scheduler;
  KindsConnectivity connectivity;
  // The kinds are set before the monitor is built, so that it starts out connected.
  connectivity.kinds = {app::ConnectionKind::Ethernet};
  api::SystemConnectivityMonitor monitor(connectivity, api::SystemConnectivityMonitor::Source::pollingOnly,
                                         std::chrono::seconds(5));
  std::vector<bool> reports;
  auto subscription = monitor.subscribe([&](bool connected) { reports.push_back(connected); });
  EXPECT_TRUE(monitor.isConnected());
  connectivity.kinds = {};
  // The monitor polls every 5 seconds. Nothing is reported at 4, false comes at 5, the unchanged
  // state at 10 is dropped, and true follows at 15 after the switch to Wifi.
  scheduler.advance(std::chrono::seconds(4));
  EXPECT_TRUE(reports.empty());
  scheduler.advance(std::chrono::seconds(1));
  scheduler.advance(std::chrono::seconds(5));
  connectivity.kinds = {app::ConnectionKind::Wifi};
  scheduler.advance(std::chrono::seconds(5));
  EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace lumaro::test
