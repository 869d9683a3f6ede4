#pragma once

// The home tab: the application bar, the top bar with the IAF badge, the user's totals
// and avatar, the individual-alpha card and, once the access token is known, the timeline
// card; the totals are asked for again whenever a session's record is closed. When made
// it offers the IAF introduction
// after a finished calibration and checks once per device session whether a newer
// application or firmware exists.

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/models/network/status_records.h"
#include "app/screens/timeline/timeline_stats_screen.h"

class AuthCubit;
class BaseApiService;
class DeviceScreenBloc;
class FileCache;
class QLabel;
class QVBoxLayout;
class ScreenFactory;

namespace home {

// The versions that the update pop-up offers; none when both are current. The latest
// firmware is the first "windows" entry under "firmware", the latest application the
// first listed one; missing answers or entries count as current.
struct OfferedVersions {
  QString currentApp, currentFirmware, latestApp, latestFirmware;
};
std::optional<OfferedVersions> offeredVersions(const QString& currentApp, const QString& currentFirmware,
                                               const std::optional<api::VersionsModel>& software,
                                               const std::optional<api::ApplicationVersionResponse>& firmware);

}  // namespace home

// The rounded dark-grey panel (corners 16) that holds a card of the tab.
class StatsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit StatsPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The badge, the totals and the avatar. The badge shows "N/A" and does nothing for an IAF
// of 0; otherwise it opens the IAF introduction with that value.

class StatsTopBar : public QWidget {
  Q_OBJECT

 public:
  // The avatar shows the picture at `avatarUrl` when it is an https address and a
  // download cache is given.
  StatsTopBar(std::int64_t sessions, std::int64_t hours, double iaf, const QString& firstName,
              QWidget* parent = nullptr, const QString& avatarUrl = {}, std::shared_ptr<FileCache> cache = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// What the home tab reaches besides its holders: the backend for the update check, the
// download cache for the avatar, the timeline's store (no timeline card without it).
struct StatsScreenDependencies {
  std::shared_ptr<BaseApiService> api;
  std::shared_ptr<FileCache> fileCache;
  std::optional<timeline::TimelineDependencies> timeline;
};

class StatsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit StatsScreen(StatsScreenDependencies dependencies, QWidget* parent = nullptr);

  // The update check; runs after the first frame when the device session has a device
  // and has not offered an update yet.
  void checkAvailableUpdates();
  QWidget* timelineCard() const { return timelineCard_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildTopBar();
  // Asks the account holder for the session totals again, then rebuilds the top bar.
  void refreshTotals();
  // The timeline card for the user of the access token kept at creation; none without a
  // token, and none (with one log line) when the token's user id cannot be read.
  void addTimelineCard();

  StatsScreenDependencies dependencies_;
  std::shared_ptr<DeviceScreenBloc> deviceBloc_;
  std::shared_ptr<AuthCubit> authCubit_;
  QString accessToken_;
  QWidget* topBarSlot_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* timelineCard_ = nullptr;
  bool shown_ = false;
};

// The home tab's dependencies as the service container holds them (its registration's
// way to build it).
StatsScreenDependencies statsScreenDependenciesFromContainer();

// Registers the home tab's route ("StatsScreen").
void registerHomeScreens(ScreenFactory& factory);
