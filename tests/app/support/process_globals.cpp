/*
 * Puts the process-wide hooks back after each test through a GoogleTest listener. Its constructor
 * copies the values that have a meaningful start state, namely the screen factory, the results
 * player maker and the screen size. OnTestEnd assigns those copies back and clears or resets the
 * other registrations.
 */
#include "app/support/process_globals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSizeF>

#include "app/bloc/device/kestrel_api.h"
#include "app/di/get_it.h"
#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/gui/visibility_watcher.h"
#include "app/screens/menu/version_widget.h"
#include "app/screens/training/results/training_results_frame.h"
#include "app/theme/design_units.h"
#include "app/utils/host_services.h"
#include "app/utils/instant.h"
#include "app/utils/local_notification.h"
#include "app/utils/scheduler.h"
#include "app/utils/tray.h"
#include "my_logger/services/logs_provider.h"

namespace lumaro::test {
namespace {

class RestoreProcessGlobals final : public testing::EmptyTestEventListener {
 public:
  // The copies are taken at construction, so the listener must be created before anything replaces
  // these values; a replacement made earlier would be restored as if it were the start state.
  RestoreProcessGlobals()
      : screens_(screenFactory()),
        resultsPlayers_(TrainingResultsFrame::defaultPlayerMaker()),
        screenSize_(DesignUnits::screenSize()) {}

  // Runs once the test's fixture is gone, so nothing of the test still uses what is
  // replaced here.
  void OnTestEnd(const testing::TestInfo&) override {
    // screenFactory() and defaultPlayerMaker() give access to the stored value itself, so
    // assigning to the call's result replaces what later callers get.
    screenFactory() = screens_;
    TrainingResultsFrame::defaultPlayerMaker() = resultsPlayers_;
    setExperimentalSettingsOpener(nullptr);
    appRouter.setNavigatorKey(nullptr);
    getIt.resetForTesting();
    setAppScheduler(nullptr);
    setVisibilityWatcher(nullptr);
    app::setWallClock({});
    setAppTray(nullptr);
    setAppWindowCloser({});
    setHostServices(nullptr);
    LocalNotificationService::setInstance(nullptr);
    my_logger::LogsProvider::setInstance(nullptr);
    KestrelAPI::setLibraryPathForTests({});
    KestrelAPI::resetForTests();
    intl::resetForTesting();
    S::resetForTesting();
    DesignUnits::setScreenSize(screenSize_);
  }

 private:
  const ScreenFactory screens_;
  const TrainingResultsFrame::PlayerMaker resultsPlayers_;
  const QSizeF screenSize_;
};

}  // namespace

void restoreProcessGlobalsAfterEachTest() {
  // GoogleTest's listener list takes ownership of the object, so it is not deleted here.
  testing::UnitTest::GetInstance()->listeners().Append(new RestoreProcessGlobals);
}

}  // namespace lumaro::test
