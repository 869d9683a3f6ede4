#include "app/bloc/base/provider_scope.h"

#include <QtGlobal>
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

std::string readableTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

ProviderScope::Entry& ProviderScope::replaceEntry(const std::type_info& type) {
  if (closed_) throw std::logic_error("provider scope is closed: cannot provide " + readableTypeName(type));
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
    if (scope->closed_) throw std::logic_error("provider scope is closed: " + readableTypeName(type));
    Entry& entry = it->second;
    if (!entry.instance) scope->build(entry, type);
    return entry.instance.get();
  }
  throw ProviderNotFoundError("no provider of " + readableTypeName(type) + " in scope");
}

void ProviderScope::build(Entry& entry, const std::type_info& type) {
  if (entry.building) throw std::logic_error("provider of " + readableTypeName(type) + " reads itself");
  entry.building = true;
  std::shared_ptr<void> made;
  try {
    made = entry.create();
  } catch (...) {
    entry.building = false;
    throw;
  }
  entry.building = false;
  if (!made) throw std::logic_error("provider of " + readableTypeName(type) + " built nothing");
  entry.instance = std::move(made);
  buildOrder_.push_back(std::type_index(type));
}

void ProviderScope::closeEntry(Entry& entry) {
  if (!entry.instance) return;
  auto instance = std::move(entry.instance);
  if (!entry.owned || !entry.close) return;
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
