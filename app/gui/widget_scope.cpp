/*
 * Stores a provider scope in a child object of its widget and finds scopes by walking up the
 * parents.
 */
#include "app/gui/widget_scope.h"

WidgetScopeOwner::WidgetScopeOwner(QWidget* widget) : QObject(widget), scope_(std::make_shared<ProviderScope>()) {}

WidgetScopeOwner::~WidgetScopeOwner() { scope_->close(); }

ProviderScope& providerScope(QWidget* widget) {
  if (auto scope = ownScopeOf(widget)) return *scope;
  return *(new WidgetScopeOwner(widget))->scope();
}

std::shared_ptr<ProviderScope> ownScopeOf(const QWidget* widget) {
  if (!widget) return nullptr;
  // Direct children only, or a scope belonging to a widget further down would be taken for this
  // one's.
  auto* owner = widget->findChild<WidgetScopeOwner*>(QString(), Qt::FindDirectChildrenOnly);
  return owner ? owner->scope() : nullptr;
}

std::shared_ptr<ProviderScope> scopeProviding(const QWidget* widget, const std::type_info& type) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    auto scope = ownScopeOf(w);
    // A closed scope is passed over and the search goes on above it.
    if (scope && !scope->isClosed() && scope->provides(type)) return scope;
  }
  return nullptr;
}
