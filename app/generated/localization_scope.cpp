/*
 * Attaches an `S` instance to a root object and finds it among that object's children.
 */
#include "app/generated/localization_scope.h"

LocalizationScope::LocalizationScope(std::shared_ptr<const S> instance, QObject* root)
    : QObject(root), instance_(std::move(instance)) {}

const LocalizationScope* LocalizationScope::of(const QObject* object) {
  // A scope deeper down must not answer for this object.
  return object->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly);
}
