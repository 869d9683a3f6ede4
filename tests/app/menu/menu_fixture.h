/*
 * Builds the surroundings of the menu screens in the fixture's constructor and takes the
 * process-wide parts down again in its destructor. The container, the window's providers and the
 * AuthCubit all hand out or use the fixture's own members, so a test steers the screens by
 * changing those members. A test usually signs a profile in with holdProfile(), opens a route with
 * openNamed() and then acts through tap() and type(). Each of these helpers settles before it
 * returns, so that the next line sees the outcome.
 */
#pragma once

// The settings menu's screens on the application's navigator over a real AuthCubit
// whose backend answers from scripts, with fakes of the device, chart, course,
// statistics and experimental holders, the offline store in memory and the tokens in
// memory.

#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/secret_store.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/di/get_it.h"
#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/generated/localization_scope.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/objectbox/local_repositories.h"
#include "app/screens/menu/menu_screens.h"
#include "app/screens/menu/version_widget.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_offline_store.h"
#include "app/support/fakes/scripted_auth_api.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// A statistics holder whose loaded flag the test sets.
class MenuStatistics final : public StatisticsCubit {
 public:
  // The three requests are only passed to complete(); the figures come from load(), at the moment
  // the test chooses.
  void getLastIapfs(AsyncDone done) override { complete(done); }
  void getAvgIapfStats(const QString&, const QString&, AsyncDone done) override { complete(done); }
  void getAvgIafStatsFromAllTime(AsyncDone done) override { complete(done); }
  void load() { emitState(StatisticsState{.iAFAvg = 10.2}); }
};

// The country carries a number as well as its uuid, while gender and age group have a uuid and a
// name only. A test that needs other values can pass a changed copy to holdProfile().
inline api::ProfileData sampleProfile() {
  return {.uuid = QStringLiteral("p-1"),
          .firstName = QStringLiteral("Ana"),
          .lastName = QStringLiteral("Ruiz"),
          .email = QStringLiteral("ana@example.org"),
          .avatarUrl = QString(),
          .country = api::IDItem{.id = 1, .name = QStringLiteral("Spain"), .uuid = QStringLiteral("c-1")},
          .gender = api::UUIDItem{.uuid = QStringLiteral("g-1"), .name = QStringLiteral("female")},
          .ageGroup = api::UUIDItem{.uuid = QStringLiteral("a-1"), .name = QStringLiteral("18-30")}};
}

class MenuFixture : public RouterFixture {
 protected:
  // The container is emptied before anything is registered, so nothing left by an earlier test is
  // found. The registered functions capture this fixture, which therefore has to outlive them.
  MenuFixture() {
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return std::static_pointer_cast<BaseApiService>(api); });
    // The settings live in a file of the temporary folder, which keeps the tests away from the
    // user's own settings.
    preferences =
        std::make_shared<QSettings>(QString::fromStdString((folder.path() / "p.ini").string()), QSettings::IniFormat);
    storage = std::make_shared<api::LocalStorageService>(preferences, std::make_shared<api::MemorySecretStore>());
    getIt.registerLazySingleton<api::LocalStorageService>([this] { return storage; });
    getIt.registerLazySingleton<LocalOtherRequestRepository>(
        [this] { return std::static_pointer_cast<LocalOtherRequestRepository>(otherRequests); });
    // The connection is read from the member at each call, so a test can set online to false
    // halfway. Each new uuid is "u", which makes the ids in requests predictable.
    auth = std::make_shared<AuthCubit>(
        AuthCubit::Dependencies{.api = api,
                                .tokens = nullptr,
                                .storage = storage,
                                .isConnected = [this] { return online; },
                                .newUuid = [] { return QStringLiteral("u"); },
                                .keptOffline =
                                    [this](const QString& externalUuid) {
                                      // True only for a request that is stored and still waits to
                                      // be sent; an unknown id or an uploaded request gives false.
                                      const auto stored = otherRequests->getSingleOtherRequest(externalUuid);
                                      return stored && !stored->isUploaded;
                                    }});
    // The providers return the shared members, so the screens work on the same objects that the
    // test inspects.
    provide<AuthCubit>(&window, [this] { return auth; });
    provide<DeviceScreenBloc>(&window, [this] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
    provide<ExperimentalBloc>(&window, [this] { return std::static_pointer_cast<ExperimentalBloc>(experimental); });
    provide<ChartScreenBloc>(&window, [this] { return std::static_pointer_cast<ChartScreenBloc>(chart); });
    provide<CourseCubit>(&window, [this] { return std::static_pointer_cast<CourseCubit>(course); });
    provide<StatisticsCubit>(&window, [this] { return std::static_pointer_cast<StatisticsCubit>(statistics); });
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);
    registerMenuScreens(screenFactory());
    settle();
  }
  // The body runs before the members are destroyed, so the registrations that capture this fixture
  // are gone while it is still whole. The screen factory and the opener are shared by the process
  // and would otherwise carry over into the next test.
  ~MenuFixture() override {
    for (const char* name : {"GeneralSettingsScreen", "AccountSettingsScreen", "FAQsScreen", "FAQAnswerScreen"})
      screenFactory().registerScreen(QString::fromLatin1(name), nullptr);
    setExperimentalSettingsOpener(nullptr);
    getIt.resetForTesting();
  }

  // Signs the profile in as the backend has it.
  void holdProfile(const api::ProfileData& profile = sampleProfile()) {
    // The answer has to be queued before profileView() asks for it.
    api->views.push_back(api::ProfileResponse{.data = profile, .success = true});
    auth->profileView([](auto) {});
    settle();
  }
  // Gives null when the screen on top is not of the requested type, so callers should check the
  // result before using it.
  template <typename Screen = QWidget>
  Screen* openNamed(const QString& route, const QVariant& argument = {}) {
    openScreen({route, argument});
    settle();
    return qobject_cast<Screen*>(top());
  }
  // The navigator's stack must not be empty, as its top entry is dereferenced.
  QWidget* top() const { return navigator->contentOf(navigator->stack().top()->id); }
  // The card may be the top screen itself or lie somewhere inside it; null means that no card is
  // there.
  BciPopUpCard* popUp() const {
    auto* card = qobject_cast<BciPopUpCard*>(top());
    return card ? card : top()->findChild<BciPopUpCard*>();
  }
  // A null widget ends only this helper, because a fatal assertion returns from the function it
  // stands in; the test itself goes on.
  void tap(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }
  // Replaces the whole text at once. Qt then emits textChanged but not textEdited, so a handler of
  // the latter does not run.
  void type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    settle();
  }

  ScopedLanguage language{QStringLiteral("en")};
  // Declared before the settings and the storage, so it is destroyed after them and the folder
  // still exists when the settings write their last changes.
  TempDir folder;
  std::shared_ptr<ScriptedAuthApi> api = std::make_shared<ScriptedAuthApi>();
  std::shared_ptr<QSettings> preferences;
  std::shared_ptr<api::LocalStorageService> storage;
  std::shared_ptr<InMemoryOtherRequestRepository> otherRequests = std::make_shared<InMemoryOtherRequestRepository>();
  bool online = true;
  // Must stay above the device, chart and course fakes, whose initialisers take its address.
  CallLog log;
  std::shared_ptr<AuthCubit> auth;
  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>(&log);
  std::shared_ptr<FakeExperimentalBloc> experimental = std::make_shared<FakeExperimentalBloc>();
  std::shared_ptr<FakeChartScreenBloc> chart = std::make_shared<FakeChartScreenBloc>(&log);
  std::shared_ptr<FakeCourseCubit> course = std::make_shared<FakeCourseCubit>(&log);
  std::shared_ptr<MenuStatistics> statistics = std::make_shared<MenuStatistics>();
};

}  // namespace lumaro::test
