// Fakes of the platform services (host/platform_services.h) for tests of the host and of
// the application: each records what it was asked and answers as the test sets it.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/platform_services.h"

namespace lumaro::test {

// Ready callbacks are only collected, so a test has to call the entries of `ready` itself to play
// the moment when the window can be shown.
class FakeWindowControl final : public platform::WindowControlService {
 public:
  QString implementation() const override { return "fake"; }
  void WhenReadyToShow(std::function<void()> callback) override { ready.push_back(std::move(callback)); }
  void SetMinimumSize(QSize size) override { minimum = size; }
  void SetMaximumSize(QSize size) override { maximum = size; }
  // The minimum is applied first and the maximum last, so the maximum wins if they conflict. With
  // a minimum of 390 x 700, a request for 360 x 740 is stored as 390 x 740. Changing a limit later
  // does not adjust a size already stored.
  void SetSize(QSize value) override { size = value.expandedTo(minimum).boundedTo(maximum); }
  void Center() override { ++centred; }
  void SetTitle(const QString& value) override { title = value; }
  void Show() override { shown = true; }
  void StartDragging() override { ++drags; }

  std::vector<std::function<void()>> ready;
  QSize minimum{0, 0};
  QSize maximum{16777215, 16777215};  // no limit
  QSize size;
  QString title;
  int centred = 0;
  int drags = 0;
  bool shown = false;
};

// Pause and Stop leave the same state, so a test cannot tell them apart here.
class FakeAudioPlayer final : public platform::AudioPlayer {
 public:
  void SetSource(const QUrl& value) override { source = value; }
  void SetLooping(bool value) override { looping = value; }
  void SetVolume(double value) override { volume = value; }
  void Play() override { playing = true; }
  void Pause() override { playing = false; }
  void Stop() override { playing = false; }

  QUrl source;
  bool looping = false;
  double volume = 1.0;
  bool playing = false;
};

class FakeAudioPlayerService final : public platform::AudioPlayerService {
 public:
  QString implementation() const override { return "fake"; }
  std::unique_ptr<platform::AudioPlayer> CreatePlayer() override {
    auto player = std::make_unique<FakeAudioPlayer>();
    // The plain pointer is noted before ownership goes to the caller. Entries stay in order of
    // creation and are not removed when a player is destroyed.
    players.push_back(player.get());
    return player;
  }
  std::vector<FakeAudioPlayer*> players;  // valid while their owners keep them
};

class FakeReachability final : public platform::ReachabilityService {
 public:
  QString implementation() const override { return "fake"; }
  platform::Reachability Current() const override { return current; }
  // Ids only count up, so a released registration cannot remove a later watcher.
  platform::Registration Watch(std::function<void(platform::Reachability)> changed) override {
    const int id = next_id++;
    watchers[id] = std::move(changed);
    // A shared_ptr runs its deleter even for a null pointer, so releasing the last copy removes
    // the watcher. The deleter holds `this`, so the service must outlive its registrations.
    return std::shared_ptr<void>(nullptr, [this, id](void*) { watchers.erase(id); });
  }
  // The new state is stored before the watchers run, so one that calls Current() sees the value it
  // was given. Watchers are called even when the value did not change.
  void Set(platform::Reachability value) {
    current = value;
    // Iterating over a copy lets a watcher add or remove registrations during its call. One
    // removed in the middle of a round is still called in that round.
    auto copy = watchers;
    for (auto& [id, watcher] : copy) watcher(value);
  }

  platform::Reachability current = platform::Reachability::online;
  std::map<int, std::function<void(platform::Reachability)>> watchers;
  int next_id = 1;
};

class FakeLocalization final : public platform::LocalizationService {
 public:
  QString implementation() const override { return "fake"; }
  QStringList PreferredLanguages() const override { return languages; }
  QStringList languages{"en"};
};

class FakeNotifications final : public platform::NotificationService {
 public:
  QString implementation() const override { return "fake"; }
  // The text is recorded even when `available` is false, so `shown` counts attempts. Title "A" and
  // body "B" are kept as "A: B".
  bool Show(const QString& title, const QString& body) override {
    shown.push_back(title + ": " + body);
    return available;
  }
  std::vector<QString> shown;
  bool available = true;
};

class FakeObjectStoreRuntime final : public platform::ObjectStoreRuntimeService {
 public:
  QString implementation() const override { return "fake"; }
  bool Available() const override { return available; }
  bool available = true;
};

class FakePermissions final : public platform::PermissionService {
 public:
  QString implementation() const override { return "fake"; }
  bool IsGranted(platform::Permission) const override { return granted; }
  // The answer arrives before Request returns, and one flag decides for every permission. An empty
  // callback is skipped, since calling it would throw.
  void Request(platform::Permission, std::function<void(bool)> answer) override {
    if (answer) answer(granted);
  }
  bool granted = true;
};

class FakeSharing final : public platform::SharingService {
 public:
  QString implementation() const override { return "fake"; }
  // An empty list is refused with false but still recorded.
  bool ShareFiles(const QStringList& paths) override {
    shared.push_back(paths);
    return !paths.isEmpty();
  }
  std::vector<QStringList> shared;
};

class FakeTray final : public platform::TrayService {
 public:
  QString implementation() const override { return "fake"; }
  bool Available() const override { return true; }
  // Only the icon is kept; the other three texts are dropped.
  bool Create(const QString&, const QString&, const QString& icon, const QString&) override {
    shownIcon = icon;
    return true;
  }
  void SetMenu(std::vector<platform::TrayMenuItem> items) override { menu = std::move(items); }
  void PopUpMenu() override {}
  void SetTitle(const QString&) override {}
  void Remove() override {
    shownIcon.clear();
    menu.clear();
  }
  // The callback is discarded, so no tray event ever reaches the application from this fake.
  platform::Registration Watch(std::function<void(const QString&)>) override { return {}; }
  QString shownIcon;
  std::vector<platform::TrayMenuItem> menu;
};

class FakeLinkLauncher final : public platform::LinkLauncherService {
 public:
  QString implementation() const override { return "fake"; }
  bool Open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<QUrl> opened;
};

}  // namespace lumaro::test
