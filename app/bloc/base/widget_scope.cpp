/*
 * Keeps a scope as an untyped pointer in a dynamic property of the widget and finds it again by
 * walking up the parents.
 */
#include "app/bloc/base/widget_scope.h"

#include <QVariant>

namespace {
constexpr const char* kScopeProperty = "_lumaro_provider_scope";
}

void attachProviderScope(QWidget* widget, ProviderScope* scope) {
  widget->setProperty(kScopeProperty, QVariant::fromValue(static_cast<void*>(scope)));
}

ProviderScope* providerScopeOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant value = w->property(kScopeProperty);
    if (value.isValid()) {
      // A scope attached as nullptr is passed over, and the search goes on with the parent.
      if (auto* scope = static_cast<ProviderScope*>(value.value<void*>())) return scope;
    }
  }
  return nullptr;
}
