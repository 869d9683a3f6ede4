// The settings menu as a signed-in user reaches it: from the sign-in screen over the real
// start screen to the main screen, the avatar to the menu, the account screen, the log
// export, the log-out and the account deletion. The account road's world (real start
// sequence, container, backend client with its interceptors, token storage, router and
// AuthCubit against the fake backend over TLS), with the offline store in a temporary
// folder and a real statistics holder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>

#include "app/api/interceptors/network_logs.h"
#include "app/bloc/periodic_send/periodic_send_bloc.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/bci_text_input.h"
#include "app/gui/router.h"
#include "app/objectbox/local_providers.h"
#include "app/objectbox/store_service.h"
#include "app/objectbox/token_sealer.h"
#include "app/screens/menu/account_settings_screen.h"
#include "app/screens/menu/general_settings_screen.h"
#include "app/support/account_road.h"
#include "app/support/fakes/fake_offline_store.h"

namespace lumaro::test {
namespace {

using ::testing::ElementsAre;

const QString kMenuPassword = QStringLiteral("Sup3rSecret!");

// Answers the save dialog with a path of the test's folder.
class ChosenFile final : public api::SaveFileChooser {
 public:
  explicit ChosenFile(QString path) : path_(std::move(path)) {}
  std::optional<QString> chooseSaveFile(const QString&, const QString&, const QString&) override { return path_; }

 private:
  QString path_;
};

class MenuRoad : public AccountScreensRoad {
 protected:
  // Starts the application over the offline store in the test's folder and a statistics
  // holder that loads from the backend, then signs in from the sign-in screen.
  void signIn() {
    scriptProfile(backend, account);
    scriptReferenceLists(backend, 2);
    backend.Script("GET", "/sessions/statistics/avg-iapf-iaf",
                   std::vector<FakeBackend::Reply>(
                       8, FakeBackend::Reply{.body = R"({"success": true, "data": {"iaf": 10.2, "iapf": 11.1}})"}));
    const auto storeFolder = folder / "store";
    startApp([storeFolder](StartEnvironment& env) {
      env.dependencies.store = [storeFolder] {
        return std::make_shared<StoreService>(storeFolder,
                                              [] { return objectbox::makeTokenSealer(QByteArray(32, 'k')); });
      };
      auto opened = [] { return getIt.get<StoreService>()->store(); };
      env.dependencies.stateRepository = [opened] { return std::make_shared<LocalStateProvider>(opened()); };
      env.dependencies.nfbRepository = [opened] { return std::make_shared<LocalNfbProvider>(opened()); };
      env.dependencies.otherRequestRepository = [opened] {
        return std::make_shared<LocalOtherRequestProvider>(opened());
      };
      env.dependencies.sessionRepository = [opened] { return std::make_shared<LocalSessionProvider>(opened()); };
      env.holders.statistics = [] { return std::make_shared<StatisticsCubit>(getIt.get<BaseApiService>()); };
    });
    if (HasFatalFailure()) return;
    tap(qobject_cast<StartScreen*>(topScreen())->footer()->secondary());
    auto* login = waitForScreen<LoginScreen>();
    ASSERT_NE(login, nullptr);
    AccountScreensRoad::signIn(login, QString::fromStdString(account.email), kMenuPassword);
    ASSERT_TRUE(reachedMainScreen(1)) << ::testing::PrintToString(routeNames());
  }

  // Taps the avatar of the home tab and waits for the menu.
  GeneralSettingsScreen* openMenu() {
    auto* avatar = topScreen()->findChild<BciScaleTap*>(QStringLiteral("avatar"));
    EXPECT_NE(avatar, nullptr);
    if (!avatar) return nullptr;
    tap(avatar);
    return waitForScreen<GeneralSettingsScreen>();
  }
  // Opens the account screen from the menu's row, with the lists of choices loaded.
  AccountSettingsScreen* openAccount(GeneralSettingsScreen* menu) {
    tapRow(menu->general()->accountRow());
    auto* screen = waitForScreen<AccountSettingsScreen>();
    EXPECT_TRUE(screen && waitFor([screen] { return !screen->genderOptions().empty(); }));
    return screen;
  }
  // Taps a menu row where a user does: on its pressable face.
  void tapRow(SettingsButton* row) {
    ASSERT_NE(row, nullptr);
    tap(row->findChild<BciScaleTap*>());
  }
  std::shared_ptr<AuthCubit> auth() { return readProvided<AuthCubit>(topScreen()); }
  bool signedIn() { return getIt.get<api::TokenService>()->getAccessToken().has_value(); }

  ScriptedAccount account;
};

TEST_F(MenuRoad, LogOutLeavesOnlyTheStartScreenAndNothingOfTheUser) {
  signIn();
  if (HasFatalFailure()) return;
  // The menu is handed the chooser of the log export when it opens.
  const QString exported = QString::fromStdString((folder / "network_logs.txt").string());
  auto chooser = std::make_shared<ChosenFile>(exported);
  getIt.registerLazySingleton<api::SaveFileChooser>(
      [chooser] { return std::static_pointer_cast<api::SaveFileChooser>(chooser); });
  auto* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  settle();
  EXPECT_THAT(routeNames(), ElementsAre("MainScreen", "GeneralSettingsScreen"));
  const auto statistics = readProvided<StatisticsCubit>(topScreen());
  ASSERT_TRUE(waitFor([&] { return statistics->state().iAFAvg == 10.2; }));
  EXPECT_TRUE(waitFor([this] { return auth()->totalSessions() == 3; }));

  // The account: a new first name saved with the onboarding the holder has.
  auto* account = openAccount(menu);
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->email()->controller()->text(), QStringLiteral("ana@example.org"));
  type(account->firstName()->controller(), QStringLiteral("Anabel"));
  next(account->footer());
  tap(waitForPopUp(S::current().popup_changesSaved())->continueButton());
  const std::string update = lastBody("/profiles/update");
  for (const char* part :
       {R"("firstName":"Anabel")", R"("countryUuid":"c-1")", R"("onboarding":{)", R"("languageCode":"en")"})
    EXPECT_NE(update.find(part), std::string::npos) << part << " in " << update;
  appRouter.goBack();
  ASSERT_EQ(waitForScreen<GeneralSettingsScreen>(), menu);

  // The log export writes masked lines only.
  tapRow(menu->general()->logsRow());
  QFile file(exported);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString logText = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(logText.contains(QStringLiteral("/profiles/update")));

  // A write the backend refuses stays queued in the offline store.
  auto queue = getIt.get<LocalOtherRequestRepository>();
  backend.Script("POST", "/work-rest-cycles/add", {{.status = 503}, {.status = 503}, {.status = 503}});
  bool answered = false;
  getIt.get<BaseApiService>()->sendPost(QStringLiteral("/work-rest-cycles/add"),
                                        api::OrderedJson{{"externalUuid", "w-1"}, {"restDuration", 300}},
                                        [&](api::ApiResult<api::DefaultResponse>) { answered = true; });
  ASSERT_TRUE(waitFor([&] { return answered; }));
  ASSERT_EQ(queue->getNotUploadedOtherRequests().size(), 1u);
  const auto sentBefore = backend.Requests("/work-rest-cycles/add").size();

  // Log out.
  const auto access = getIt.get<api::TokenService>()->getAccessToken();
  ASSERT_TRUE(access.has_value());
  const auto device = readProvided<DeviceScreenBloc>(topScreen());
  const auto timer = readProvided<ProdTimerBloc>(topScreen());
  const auto graphic = readProvided<MonitoringGraphicCubit>(topScreen());
  const auto monitoring = readProvided<MonitoringSettingsCubit>(topScreen());
  const auto tracking = readProvided<TrackingSettingsCubit>(topScreen());
  const auto periodic = readProvided<PeriodicSendBloc>(topScreen());
  tapRow(menu->general()->logOutRow());
  tap(waitForPopUp(S::current().popup_logOutAccount())->continueButton());
  auto* start = waitForScreen<StartScreen>();
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(waitFor([start] { return start->footer() && !start->showsProgress(); }));
  EXPECT_THAT(routeNames(), ElementsAre("StartScreen"));
  EXPECT_FALSE(signedIn());
  EXPECT_FALSE(secrets->read(QStringLiteral("ACCESS_TOKEN")).has_value());
  EXPECT_FALSE(secrets->read(QStringLiteral("REFRESH_TOKEN")).has_value());
  // Rows 13 to 18 were made again; the account and statistics holders hold nothing of
  // the user.
  EXPECT_NE(readProvided<DeviceScreenBloc>(start), device);
  EXPECT_NE(readProvided<ProdTimerBloc>(start), timer);
  EXPECT_NE(readProvided<MonitoringGraphicCubit>(start), graphic);
  EXPECT_NE(readProvided<MonitoringSettingsCubit>(start), monitoring);
  EXPECT_NE(readProvided<TrackingSettingsCubit>(start), tracking);
  EXPECT_NE(readProvided<PeriodicSendBloc>(start), periodic);
  EXPECT_EQ(readProvided<StatisticsCubit>(start), statistics);
  EXPECT_EQ(statistics->state().iAFAvg, 0);
  EXPECT_EQ(auth()->profileData().email.value_or(QString()), QString());
  EXPECT_EQ(auth()->profileData().firstName.value_or(QString()), QString());
  EXPECT_EQ(auth()->totalSessions(), 0);

  // The queued write was marked delivered and a sending pass leaves it alone.
  EXPECT_TRUE(queue->getNotUploadedOtherRequests().empty());
  PeriodicSendBloc pass(getIt);
  pass.add(PeriodicSendEvent::start());
  scheduler.advance(std::chrono::seconds(31));
  settle();
  EXPECT_EQ(backend.Requests("/work-rest-cycles/add").size(), sentBefore);
  expectNoneOf({kMenuPassword, *access});
  EXPECT_FALSE(logText.contains(kMenuPassword));
  EXPECT_FALSE(logText.contains(*access));
}

TEST_F(MenuRoad, AnAccountDeletionRefusedOfflineKeepsTheUserThenAcceptedStartsOver) {
  signIn();
  if (HasFatalFailure()) return;
  auto* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  auto* account = openAccount(menu);
  ASSERT_NE(account, nullptr);

  online = false;
  account->deleteAccount();
  tap(waitForPopUp(S::current().profile_accountScreen_deleteAccount() + QStringLiteral("?"))->continueButton());
  tap(waitForPopUp(S::current().global_noNetwork())->continueButton());
  EXPECT_TRUE(backend.Requests("/profiles/delete").empty());
  EXPECT_TRUE(signedIn());
  EXPECT_EQ(waitForScreen<AccountSettingsScreen>(), account);
  EXPECT_THAT(routeNames(), ElementsAre("MainScreen", "GeneralSettingsScreen", "AccountSettingsScreen"));

  online = true;
  account->deleteAccount();
  tap(waitForPopUp(S::current().profile_accountScreen_deleteAccount() + QStringLiteral("?"))->continueButton());
  auto* start = waitForScreen<StartScreen>();
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(waitFor([start] { return start->footer() && !start->showsProgress(); }));
  EXPECT_THAT(routeNames(), ElementsAre("StartScreen"));
  EXPECT_EQ(backend.Requests("/profiles/delete").size(), 1u);
  EXPECT_FALSE(signedIn());
  EXPECT_EQ(auth()->profileData().email.value_or(QString()), QString());
  expectNoneOf({kMenuPassword});
}

TEST_F(MenuRoad, AnAccountSavedOfflineSaysItWillBeSentWhenTheConnectionIsBackAndIsSentThen) {
  signIn();
  if (HasFatalFailure()) return;
  auto* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  auto* account = openAccount(menu);
  ASSERT_NE(account, nullptr);

  // The connection goes: the update cannot reach the backend and waits in the offline store.
  connectivity->set(false);
  backend.ClearScripts();
  // Qt sends an idempotent request once more over a new connection when the first closed.
  backend.Script("PUT", "/profiles/update", std::vector<FakeBackend::Reply>(2, FakeBackend::Reply{.drop = true}));
  scriptProfile(backend, this->account);
  type(account->firstName()->controller(), QStringLiteral("Anabel"));
  next(account->footer());
  auto* popUp = waitForPopUp(S::current().popup_changesSavedOffline());
  ASSERT_NE(popUp, nullptr);
  const auto labels = popUp->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
    return label->text() == S::current().popup_changesSavedOfflineDesc();
  }));
  const auto body = api::OrderedJson::parse(lastBody("/profiles/update"));
  const QString uuid = QString::fromStdString(body["externalUuid"].get<std::string>());
  auto kept = getIt.get<LocalOtherRequestRepository>()->getSingleOtherRequest(uuid);
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(kept->isUploaded);
  EXPECT_EQ(kept->path, QStringLiteral("/profiles/update"));
  tap(popUp->continueButton());
  EXPECT_EQ(waitForScreen<AccountSettingsScreen>(), account);

  // Back online, the next pass of the re-send delivers it (the root view's holder here is a
  // stand-in that never sends).
  connectivity->set(true);
  const std::size_t sent = backend.Requests("/profiles/update").size();
  PeriodicSendBloc pass(getIt);
  pass.add(PeriodicSendEvent::start());
  scheduler.advance(std::chrono::seconds(31));
  ASSERT_TRUE(waitFor([&] { return backend.Requests("/profiles/update").size() > sent; }));
  ASSERT_TRUE(waitFor([&] {
    auto stored = getIt.get<LocalOtherRequestRepository>()->getSingleOtherRequest(uuid);
    return stored && stored->isUploaded;
  }));
  EXPECT_NE(lastBody("/profiles/update").find(R"("firstName":"Anabel")"), std::string::npos);
}

}  // namespace
}  // namespace lumaro::test
