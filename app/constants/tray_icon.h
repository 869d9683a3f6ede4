#pragma once

// The tray icon, read by path: it has no vector wrapper, and the tray, which shows no
// widget, reads it without the picture catalogue.

#include <QString>

namespace Assets {
inline const QString trayIconIco = QStringLiteral("assets/svg/tray_icon_ico.ico");
}  // namespace Assets
