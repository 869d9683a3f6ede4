/*
 * Logs which widget class and holder type met when a binding found no provider.
 */
#include "app/gui/bind.h"

#include <QtGlobal>

namespace bind_detail {

// A widget class without Q_OBJECT appears under its nearest base that has it.
void reportMissingProvider(const QWidget* widget, const std::type_index& type) {
  qWarning("bind: no scope above %s provides %s", widget->metaObject()->className(), readableTypeName(type).c_str());
}

}  // namespace bind_detail
