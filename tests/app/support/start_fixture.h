#pragma once

// Offscreen fixture of the start-up tests: the real start sequence, container (getIt),
// token store over an in-memory secret store, root view and router, with a recording
// window-control table, fakes of the state holders and of the desktop's facilities, a
// manual clock, and the preferences and the library's data folder in a temporary folder.

#include <gtest/gtest.h>

#include <QSettings>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/service/secret_store.h"
#include "app/gui/app_main.h"
#include "app/gui/my_app.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_offline_store.h"
#include "app/support/gallery.h"
#include "app/support/manual_scheduler.h"
#include "host/app_module.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// A window-control table that records each call ("minimumSize 390x750", "center", ...)
// and holds the ready callback until the test shows the first frame.
class RecordingWindowControl {
 public:
  RecordingWindowControl();
  // A ready callback the test never let run still owns its user data: it runs here.
  ~RecordingWindowControl() { showFirstFrame(); }
  RecordingWindowControl(const RecordingWindowControl&) = delete;
  RecordingWindowControl& operator=(const RecordingWindowControl&) = delete;
  const LumaroWindowControl* table() const { return &table_; }
  // Runs the ready callbacks, as the host does after the first frame.
  void showFirstFrame();
  std::vector<std::string> calls;

 private:
  LumaroWindowControl table_{};
  std::vector<std::pair<void (*)(void*), void*>> ready_;
};

class StartFixture : public testing::Test {
 protected:
  StartFixture();
  ~StartFixture() override;

  // The environment of one start over this fixture's fakes and folders.
  StartEnvironment environment();
  // Runs the start sequence to its end (or its failure) and lets the routes settle.
  void start(StartEnvironment env);
  void start() { start(environment()); }
  // Lets the event loop and the manual clock run until the routes have settled.
  void settle();
  // Names of the routes of the application's navigator, bottom up.
  std::vector<std::string> routeNames() const;
  MyApp* root() const;
  // The screen of the top route.
  QWidget* topScreen() const;
  // Stores a signed-in user's tokens.
  void storeTokens();
  // Saves a picture of the window under build/screenshots/startup.
  void saveScreenshot(const QString& name);

  // First, so that every screen the start builds takes the theme's font (its pages are
  // gallery pages).
  GalleryTheme theme;
  ManualScheduler scheduler;
  TempDir folder;
  std::shared_ptr<QSettings> preferences;
  std::shared_ptr<api::MemorySecretStore> secrets = std::make_shared<api::MemorySecretStore>();
  std::shared_ptr<FakeConnectivityMonitor> connectivity = std::make_shared<FakeConnectivityMonitor>();
  FakeHolders holders;
  std::shared_ptr<FakeToastFacility> toasts = std::make_shared<FakeToastFacility>();
  std::shared_ptr<FakeKeepAwake> keepAwake = std::make_shared<FakeKeepAwake>();
  RecordingWindowControl window;
  QWidget view;
  std::filesystem::path kestrelFolder;
  // The failed step's name, empty after a whole start; none while running.
  std::optional<QString> finished;
};

}  // namespace lumaro::test
