// The system tray over QSystemTrayIcon, with the context menu as a QMenu. The icon is
// made by Create only where the desktop has a tray; without one the calls go nowhere.
// UI thread only.
#pragma once

#include <QMenu>
#include <QString>
#include <memory>
#include <vector>

#include "host/platform_services.h"

namespace lumaro::host {

std::unique_ptr<platform::TrayService> MakeQtTrayService();

// The menu the service shows for `items`: labels as actions (disabled ones greyed, an
// enabled one runs its `chosen` when triggered) and separators.
std::unique_ptr<QMenu> BuildTrayMenu(const std::vector<platform::TrayMenuItem>& items);

// The tooltip with a title: the tooltip, and the title as its second line when not empty.
QString TrayToolTip(const QString& toolTip, const QString& title);

}  // namespace lumaro::host
