#pragma once

// Ties provider scopes to the widget tree: a widget that carries a scope offers it to
// every widget below it, so a screen finds its state holders by walking up its parents.
// The scope of a widget is owned by a small child object of that widget: destroying
// the widget closes the scope and what it built.
//
//   provide<LoginCubit>(this, [] { return std::make_shared<LoginCubit>(); });
//   auto auth = readProvided<AuthCubit>(this);   // a shared owner
//
// Lookups follow the widget tree as it is when they run, so a screen made before it is
// pushed finds the scopes above its route once it is shown. UI thread only.

#include <QObject>
#include <QWidget>

#include <memory>

#include "app/core/provider_scope.h"

// The child object of a widget that owns the widget's scope.
class WidgetScopeOwner : public QObject {
  Q_OBJECT

 public:
  explicit WidgetScopeOwner(QWidget* widget);
  ~WidgetScopeOwner() override;  // closes the scope
  const std::shared_ptr<ProviderScope>& scope() const { return scope_; }

 private:
  std::shared_ptr<ProviderScope> scope_;
};

// The widget's own scope, made at the first call.
ProviderScope& providerScope(QWidget* widget);

// The scope of `widget` itself, or nullptr when it carries none.
std::shared_ptr<ProviderScope> ownScopeOf(const QWidget* widget);

// The scope of the nearest widget from `widget` upwards that provides `type`, or nullptr.
std::shared_ptr<ProviderScope> scopeProviding(const QWidget* widget, const std::type_info& type);

template <typename T>
void provide(QWidget* widget, std::function<std::shared_ptr<T>()> create, Laziness laziness = Laziness::lazy) {
  providerScope(widget).provide<T>(std::move(create), laziness);
}

// The T of the nearest scope from `widget` upwards; empty when none provides it.
template <typename T>
std::shared_ptr<T> maybeReadProvided(const QWidget* widget) {
  auto scope = scopeProviding(widget, typeid(T));
  return scope ? scope->read<T>() : nullptr;
}

// Like maybeReadProvided, but throws ProviderNotFoundError when no scope provides T.
template <typename T>
std::shared_ptr<T> readProvided(const QWidget* widget) {
  auto scope = scopeProviding(widget, typeid(T));
  if (!scope) throw ProviderNotFoundError("no provider scope above the widget provides " + readableTypeName(typeid(T)));
  return scope->read<T>();
}
