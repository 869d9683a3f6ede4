#pragma once

// A screen held as a value: its route name and an argument. Holders keep screens this way
// (the help button's pages); the screen factory (screen_factory.h) builds the widget for
// one.

#include <QString>
#include <QVariant>

struct ScreenRequest {
  QString routeName;
  QVariant argument = {};
  bool operator==(const ScreenRequest&) const = default;
};
