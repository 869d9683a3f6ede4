#pragma once

// One choice of a list: its identifier and the title shown for it.

#include <QJsonObject>
#include <QString>

struct BciDropdownOption {
  QString uuid;
  QString title;

  bool operator==(const BciDropdownOption&) const = default;

  // "BciDropdownOption(uuid: <uuid>, title: <title>)".
  QString toString() const { return QStringLiteral("BciDropdownOption(uuid: %1, title: %2)").arg(uuid, title); }
  QJsonObject toJson() const { return {{"uuid", uuid}, {"title", title}}; }
};
