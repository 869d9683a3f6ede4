// The home tab's update check over a connected headset: the headset's own firmware
// version reaches the offer.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include "app/di/get_it.h"
#include "app/gui/widget_scope.h"
#include "app/screens/home/stats_screen.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "app/utils/app_version.h"

namespace lumaro::test {
namespace {

// Answers the two version requests: the application is current, the firmware has
// `latestFirmware` for "windows".
class VersionsApi final : public FailingApiService {
 public:
  explicit VersionsApi(QString latestFirmware) : latestFirmware_(std::move(latestFirmware)) {}
  void checkSoftwareVersions(api::ApiCallback<std::optional<api::VersionsModel>> done) override {
    api::VersionsModel software;
    api::ApplicationModel app;
    app.latest = applicationVersionText();
    software.application = std::vector<api::ApplicationModel>{app};
    done(software);
  }
  void checkFirmware(api::ApiCallback<std::optional<api::ApplicationVersionResponse>> done) override {
    api::ApplicationVersionResponse firmware;
    api::ApplicationVersion windows;
    windows.os = "windows";
    windows.latest = latestFirmware_;
    firmware.data.versions["firmware"] = {windows};
    done(firmware);
  }

 private:
  QString latestFirmware_;
};

class UpdateCheck : public RouterFixture {
 protected:
  ScopedLanguage language{QStringLiteral("en")};

  // The texts of the pop-up on top, or none when no pop-up opened.
  QStringList popUpTexts() const {
    QStringList texts;
    const auto names = routeNames();
    if (names.empty() || names.back() != "popUp") return texts;
    QWidget* top = navigator->contentOf(navigator->stack().top()->id);
    for (auto* label : top->findChildren<QLabel*>()) texts << label->text();
    return texts;
  }
  UpdateCheck() {
    getIt.registerLazySingleton<BaseApiService>([] { return std::make_shared<FailingApiService>(); });
  }
  ~UpdateCheck() override { getIt.resetForTesting(); }

  // Shows the home tab over a headset of firmware `firmware`, with `latest` available.
  void checkWith(std::optional<QString> firmware, const QString& latest) {
    auto device = std::make_shared<FakeDeviceScreenBloc>();
    device->device = true;
    device->firmware = std::move(firmware);
    provide<DeviceScreenBloc>(&window, [device] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
    StatsScreenDependencies dependencies;
    dependencies.api = std::make_shared<VersionsApi>(latest);
    auto* screen = new StatsScreen(std::move(dependencies), &window);
    screen->show();
    settle();
    QCoreApplication::processEvents();
    settle();
    delete screen;
  }
};

TEST_F(UpdateCheck, TheHeadsetsOwnFirmwareReachesTheOfferAndAnOlderOneIsNone) {
  checkWith(QStringLiteral("1.4.2"), QStringLiteral("1.5.0"));
  EXPECT_TRUE(popUpTexts().contains(QStringLiteral("1.4.2 → 1.5.0"))) << popUpTexts().join(" | ").toStdString();
}

TEST_F(UpdateCheck, AnAvailableFirmwareOlderThanTheHeadsetsIsNotOffered) {
  checkWith(QStringLiteral("2.0.0"), QStringLiteral("1.0.0"));
  EXPECT_TRUE(popUpTexts().isEmpty()) << popUpTexts().join(" | ").toStdString();
}

}  // namespace
}  // namespace lumaro::test
