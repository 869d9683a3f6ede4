/*
 * Shows one tray icon with a tooltip and a context menu, and passes activations to watchers as
 * event names. Create comes first: SetMenu and PopUpMenu do nothing without an icon. Watchers are
 * kept apart from the icon, so they stay registered when Remove or another Create takes it away.
 */
#include "host/tray_service_qt.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QSystemTrayIcon>
#include <map>

namespace lumaro::host {
namespace {

using platform::Registration;
using platform::TrayMenuItem;

class QtTrayService final : public platform::TrayService {
 public:
  QString implementation() const override { return QStringLiteral("QSystemTrayIcon"); }
  bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

  bool Create(const QString&, const QString& title, const QString& iconPath, const QString& toolTip) override {
    // Also drops the old menu, so SetMenu must be called again after each Create. When no tray is
    // available the former icon is gone too.
    Remove();
    if (!Available()) return false;
    icon_ = std::make_unique<QSystemTrayIcon>(QIcon(iconPath));
    toolTip_ = toolTip;
    title_ = title;
    icon_->setToolTip(TrayToolTip(toolTip_, title_));
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
    icon_->show();
    return true;
  }

  void SetMenu(std::vector<TrayMenuItem> items) override {
    if (!icon_) return;
    auto menu = BuildTrayMenu(items);
    // Qt does not take ownership of the menu, so menu_ must keep it alive while the icon uses it.
    icon_->setContextMenu(menu.get());
    menu_ = std::move(menu);  // the previous menu goes after the icon has let it go
  }

  void PopUpMenu() override {
    if (icon_ && menu_) menu_->popup(QCursor::pos());
  }

  void SetTitle(const QString& title) override {
    title_ = title;
    if (icon_) icon_->setToolTip(TrayToolTip(toolTip_, title_));
  }

  void Remove() override {
    if (icon_) icon_->hide();
    icon_.reset();
    menu_.reset();
  }

  Registration Watch(std::function<void(const QString&)> event) override {
    const int id = nextWatch_++;
    watches_->emplace(id, std::move(event));
    std::weak_ptr<Watches> watches = watches_;
    // The pointer is null, but the shared_ptr still runs its deleter when the last copy goes. The
    // weak pointer lets a registration outlive the service.
    return std::shared_ptr<void>(nullptr, [watches, id](void*) {
      if (auto held = watches.lock()) held->erase(id);
    });
  }

 private:
  using Watches = std::map<int, std::function<void(const QString&)>>;

  void Activated(QSystemTrayIcon::ActivationReason reason) {
    QString name;
    switch (reason) {
      case QSystemTrayIcon::Trigger: name = QStringLiteral("click"); break;
      case QSystemTrayIcon::Context: name = QStringLiteral("right-click"); break;
      case QSystemTrayIcon::DoubleClick: name = QStringLiteral("double-click"); break;
      default: return;
    }
    // The copy keeps iteration valid; a watcher removed during the round still gets this event.
    const Watches watches = *watches_;  // a watcher may end its registration
    for (const auto& [id, watch] : watches)
      if (watch) watch(name);
  }

  // Declared before icon_ so that it is destroyed after it.
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QString toolTip_;
  QString title_;
  std::shared_ptr<Watches> watches_ = std::make_shared<Watches>();
  int nextWatch_ = 1;
};

}  // namespace

std::unique_ptr<platform::TrayService> MakeQtTrayService() { return std::make_unique<QtTrayService>(); }

std::unique_ptr<QMenu> BuildTrayMenu(const std::vector<TrayMenuItem>& items) {
  auto menu = std::make_unique<QMenu>();
  for (const auto& item : items) {
    if (item.kind == TrayMenuItem::Kind::separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(item.text);
    action->setEnabled(item.enabled);
    if (item.enabled && item.chosen) {
      // The callback is copied into the connection, so the menu does not depend on the items
      // afterwards.
      QObject::connect(action, &QAction::triggered, action, [chosen = item.chosen] { chosen(); });
    }
  }
  return menu;
}

QString TrayToolTip(const QString& toolTip, const QString& title) {
  return title.isEmpty() ? toolTip : toolTip + QLatin1Char('\n') + title;
}

}  // namespace lumaro::host
