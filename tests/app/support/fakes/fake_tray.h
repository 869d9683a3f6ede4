#pragma once

// A recording system tray: it keeps the icon, its menu, its title and every call, and
// lets a test raise the icon's events and choose menu entries. While installed (the
// constructor puts it in place of the application's tray; the destructor restores the
// host's) every SystemTray without a tray of its own uses it.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/utils/tray.h"

namespace lumaro::test {

class FakeTray final : public lumaro::platform::TrayService {
 public:
  // `available` false stands for a desktop without a tray: Create makes no icon.
  explicit FakeTray(bool available = true) : available_(available) { setAppTray(this); }
  ~FakeTray() override { setAppTray(nullptr); }

  QString implementation() const override { return QStringLiteral("fake"); }
  bool Available() const override { return available_; }
  bool Create(const QString& newId, const QString& newTitle, const QString& iconPath,
              const QString& newToolTip) override {
    calls.push_back(QStringLiteral("create"));
    if (!available_) return false;
    shown = true;
    id = newId;
    title = newTitle;
    icon = iconPath;
    toolTip = newToolTip;
    ids.push_back(newId);
    return true;
  }
  void SetMenu(std::vector<lumaro::platform::TrayMenuItem> items) override {
    calls.push_back(QStringLiteral("menu"));
    menu = std::move(items);
  }
  void PopUpMenu() override { calls.push_back(QStringLiteral("popUp")); }
  void SetTitle(const QString& newTitle) override {
    calls.push_back(QStringLiteral("title"));
    title = newTitle;
    titles.push_back(newTitle);
  }
  void Remove() override {
    calls.push_back(QStringLiteral("remove"));
    shown = false;
    menu.clear();
    title.clear();
  }
  lumaro::platform::Registration Watch(std::function<void(const QString&)> event) override {
    const int key = nextWatch_++;
    watches_->emplace(key, std::move(event));
    std::weak_ptr<Watches> watches = watches_;
    return std::shared_ptr<void>(nullptr, [watches, key](void*) {
      if (auto held = watches.lock()) held->erase(key);
    });
  }

  // Raises an event of the icon ("click", ...).
  void raise(const QString& event) {
    const Watches copy = *watches_;
    for (const auto& [key, watch] : copy) watch(event);
  }
  std::size_t watchCount() const { return watches_->size(); }

  // The menu as text: labels as they read ("-" for a separator, "(off)" after a disabled
  // label).
  QStringList menuText() const {
    QStringList lines;
    for (const auto& item : menu) {
      if (item.kind == lumaro::platform::TrayMenuItem::Kind::separator)
        lines << QStringLiteral("-");
      else
        lines << item.text + (item.enabled ? QString() : QStringLiteral(" (off)"));
    }
    return lines;
  }
  // Chooses the enabled entry with this text; false when there is none.
  bool choose(const QString& text) {
    for (const auto& item : menu) {
      if (item.kind == lumaro::platform::TrayMenuItem::Kind::label && item.text == text && item.enabled &&
          item.chosen) {
        auto chosen = item.chosen;
        chosen();
        return true;
      }
    }
    return false;
  }

  bool shown = false;
  QString id;
  QString title;
  QString icon;
  QString toolTip;
  QStringList ids;
  QStringList titles;
  QStringList calls;
  std::vector<lumaro::platform::TrayMenuItem> menu;

 private:
  using Watches = std::map<int, std::function<void(const QString&)>>;
  bool available_;
  std::shared_ptr<Watches> watches_ = std::make_shared<Watches>();
  int nextWatch_ = 1;
};

}  // namespace lumaro::test
