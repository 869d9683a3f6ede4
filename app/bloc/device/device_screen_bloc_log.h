#pragma once

// The console lines of the device session holder's sources. Diagnostics only: no token
// ever reaches them.

#include <QDebug>
#include <QString>

#include <exception>
#include <stdexcept>

#include "app/generated/l10n.h"

namespace device_screen_bloc_detail {

inline void console(const QString& line) { qInfo().noquote() << line; }

inline QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Runs a library step whose failure is only written to the console.
template <typename Step>
void logged(Step&& step) {
  try {
    step();
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 %1").arg(errorText(error)));
  }
}

// A notification text in the current language; empty before a language is loaded.
inline QString notificationText(QString (S::*text)() const) {
  try {
    return (S::current().*text)();
  } catch (const std::logic_error&) {
    return {};
  }
}

}  // namespace device_screen_bloc_detail
