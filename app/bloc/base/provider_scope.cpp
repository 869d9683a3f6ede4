/*
 * Builds, finds and closes the objects of a scope. A lookup walks outwards to the nearest scope
 * with an entry for the type and builds the object on first use; the recorded build order is what
 * close() follows backwards.
 */
#include "app/bloc/base/provider_scope.h"

#include <QtGlobal>

#include <algorithm>

ProviderScope::Entry& ProviderScope::replaceEntry(const std::type_info& type) {
  if (closed_)
    throw std::logic_error("provider scope is closed: cannot provide " + readableTypeName(type));
  auto key = std::type_index(type);
  if (auto it = entries_.find(key); it != entries_.end()) {
    closeEntry(it->second);
    std::erase(buildOrder_, key);
    entries_.erase(it);
  }
  return entries_[key];
}

void* ProviderScope::lookup(const std::type_info& type) {
  auto key = std::type_index(type);
  for (ProviderScope* scope = this; scope; scope = scope->parent_) {
    auto it = scope->entries_.find(key);
    if (it == scope->entries_.end()) continue;
    // A closed scope keeps its entries, so a read that finds one fails here instead of falling
    // through to a parent's provider.
    if (scope->closed_)
      throw std::logic_error("provider scope is closed: " + readableTypeName(type));
    Entry& entry = it->second;
    if (!entry.instance) scope->build(entry, type);
    return entry.instance.get();
  }
  throw ProviderNotFoundError("no provider of " + readableTypeName(type) + " in scope");
}

void ProviderScope::build(Entry& entry, const std::type_info& type) {
  entry.instance = guardedBuild(entry.create, entry.building, type);
  // Recorded only after the build returns, so an object first read inside create stands earlier in
  // the list and is closed later than the one that uses it.
  buildOrder_.push_back(std::type_index(type));
}

void ProviderScope::closeEntry(Entry& entry) {
  if (!entry.instance) return;
  auto instance = std::move(entry.instance);
  if (!entry.owned || !entry.close) return;
  // A std::exception from one object is logged here, so the remaining objects still get closed.
  try {
    entry.close(instance.get());
  } catch (const std::exception& e) {
    qWarning("provider scope: closing an object failed: %s", e.what());
  }
}

void ProviderScope::close() {
  if (closed_) return;
  closed_ = true;
  for (auto it = buildOrder_.rbegin(); it != buildOrder_.rend(); ++it) {
    if (auto entry = entries_.find(*it); entry != entries_.end()) closeEntry(entry->second);
  }
  buildOrder_.clear();
  for (auto& [type, entry] : entries_) entry.instance.reset();  // values offered by others
}
