#pragma once

// Ties provider scopes to the widget tree: a widget that carries a scope offers it to
// every widget below it, so a screen finds its state holders by walking up its parents.

#include <QWidget>

#include "app/bloc/base/provider_scope.h"

// Makes `scope` the scope of `widget`; the widget does not own it.
void attachProviderScope(QWidget* widget, ProviderScope* scope);

// The scope of the nearest widget from `widget` upwards that carries one, or nullptr.
ProviderScope* providerScopeOf(const QWidget* widget);

// read<T>() from the nearest scope; throws ProviderNotFoundError when there is none.
template <typename T>
T& readProvided(const QWidget* widget) {
  ProviderScope* scope = providerScopeOf(widget);
  if (!scope)
    throw ProviderNotFoundError("no provider scope above the widget for " +
                                readableTypeName(typeid(T)));
  return scope->read<T>();
}
