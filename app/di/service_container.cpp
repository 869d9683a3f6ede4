/*
 * Keeps one entry per registered type and answers lookups from it, building the instance on demand
 * unless one is already stored.
 */
#include "app/di/service_container.h"

ServiceContainer::Entry& ServiceContainer::add(const std::type_info& type, RegistrationKind kind) {
  // try_emplace leaves an existing entry untouched, so a refused second registration does not
  // disturb the first.
  auto [it, inserted] = entries_.try_emplace(std::type_index(type));
  if (!inserted) throw std::logic_error(readableTypeName(type) + " is already registered");
  it->second.kind = kind;
  return it->second;
}

RegistrationKind ServiceContainer::kindOf(const std::type_info& type) const {
  auto it = entries_.find(std::type_index(type));
  if (it == entries_.end()) throw ServiceNotRegisteredError(readableTypeName(type) + " is not registered");
  return it->second.kind;
}

std::shared_ptr<void> ServiceContainer::resolve(const std::type_info& type) {
  auto it = entries_.find(std::type_index(type));
  if (it == entries_.end()) throw ServiceNotRegisteredError(readableTypeName(type) + " is not registered");
  // A reference to an unordered_map element survives a rehash, so it stays valid when the build
  // below registers further types.
  Entry& entry = it->second;
  // A lazy singleton that was built ends here; a factory's entry never gets an instance, so it
  // goes on to build each time.
  if (entry.kind == RegistrationKind::singleton || entry.instance) return entry.instance;
  std::shared_ptr<void> made = guardedBuild(entry.create, entry.creating, type);
  if (entry.kind == RegistrationKind::lazySingleton) entry.instance = made;
  return made;
}
