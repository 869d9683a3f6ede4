/*
 * Finds objects by type along a chain of scopes, building each on first read and recording the
 * order so that closing can run backwards. Replacing or renewing providers closes the old objects
 * first and then tells the watchers, who share one list across all scopes.
 */
#include "app/core/provider_scope.h"

#include <QtGlobal>

#include <algorithm>

namespace {

ListenerList<std::type_index>& providerChanges() {
  static ListenerList<std::type_index> changes;
  return changes;
}

}  // namespace

Subscription ProviderScope::watchProviders(std::function<void(const std::type_index&)> changed) {
  return providerChanges().add(std::move(changed));
}

void ProviderScope::notifyReplaced(const std::type_index& type) { providerChanges().notify("provider watcher", type); }

ProviderScope::Entry& ProviderScope::replaceEntry(const std::type_info& type) {
  if (closed_) throw std::logic_error("provider scope is closed: cannot provide " + readableTypeName(type));
  auto key = std::type_index(type);
  if (auto it = entries_.find(key); it != entries_.end()) {
    // Taken out of the map before closing, so a close() that reads this type no longer finds the
    // old entry here.
    Entry old = std::move(it->second);
    std::erase(buildOrder_, key);
    entries_.erase(it);
    closeEntry(old);
  }
  return entries_[key];
}

bool ProviderScope::provides(const std::type_info& type) const {
  const auto key = std::type_index(type);
  for (const ProviderScope* scope = this; scope; scope = scope->parent_.get()) {
    if (scope->entries_.contains(key)) return true;
  }
  return false;
}

std::shared_ptr<void> ProviderScope::lookup(const std::type_info& type) {
  auto key = std::type_index(type);
  for (ProviderScope* scope = this; scope; scope = scope->parent_.get()) {
    auto it = scope->entries_.find(key);
    if (it == scope->entries_.end()) continue;
    // Only a closed scope that has the type stops the search; one without it is passed over to its
    // parent.
    if (scope->closed_) throw std::logic_error("provider scope is closed: " + readableTypeName(type));
    if (!it->second.instance) scope->build(it->second, key);
    return it->second.instance;
  }
  throw ProviderNotFoundError("no provider of " + readableTypeName(type) + " in scope");
}

void ProviderScope::build(Entry& entry, const std::type_index& type) {
  auto made = guardedBuild(entry.create, entry.building, type);
  // The factory may have replaced providers of this scope; keep the result only when
  // its entry is still there.
  auto it = entries_.find(type);
  if (it == entries_.end() || &it->second != &entry) return;
  entry.instance = std::move(made);
  buildOrder_.push_back(type);
}

void ProviderScope::closeEntry(Entry& entry) {
  if (!entry.instance) return;
  // Emptying the entry first makes a nested close of it return early, while the local owner keeps
  // the object alive through its close().
  auto instance = std::move(entry.instance);
  if (!entry.owned || !entry.close) return;
  try {
    entry.close(instance.get());
  } catch (const std::exception& e) {
    qWarning("provider scope: closing an object failed: %s", e.what());
  }
}

void ProviderScope::closeBuilt() {
  // With A built before B, B closes first. The list is swapped out because a close() may build or
  // replace entries, hence also the fresh lookup per type.
  auto order = std::exchange(buildOrder_, {});
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (auto entry = entries_.find(*it); entry != entries_.end()) closeEntry(entry->second);
  }
}

void ProviderScope::renew() {
  if (closed_) return;
  closeBuilt();
  std::vector<std::type_index> types;
  for (auto& [type, entry] : entries_) {
    if (entry.owned) types.push_back(type);
  }
  for (auto& [type, entry] : entries_) {
    if (entry.owned && entry.eager && !entry.instance) build(entry, type);
  }
  // Told last, from a copied list: watchers that read again get new objects and may change the
  // entries.
  for (const auto& type : types) notifyReplaced(type);
}

void ProviderScope::close() {
  if (closed_) return;
  // Set before closing, so an object that reads from this scope in its close() gets an exception,
  // not a new build.
  closed_ = true;
  closeBuilt();
  for (auto& [type, entry] : entries_) entry.instance.reset();  // values offered by others
}
