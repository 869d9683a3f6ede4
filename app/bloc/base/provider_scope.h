#pragma once

// A provider scope offers objects by type to everything below it. Scopes form a tree:
// read<T>() looks in this scope first and then outwards through the parents.
//
// - provide<T>(create): the scope builds the object with `create` the first time it is
//   read (or at once with Laziness::eager) and closes it when the scope closes.
// - provideValue<T>(object): offers an object that someone else owns; never closed here.
// - close() (and the destructor) closes what this scope built, in reverse order of
//   building: an object with a close() member gets it called, then the scope lets go
//   of it. Objects that were never read were never built and are not closed.
//
// A scope does not own its children; close inner scopes before their parents.
// UI thread only.

#include "app/bloc/base/guarded_build.h"

#include <concepts>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

enum class Laziness { lazy, eager };

class ProviderNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProviderScope {
 public:
  explicit ProviderScope(ProviderScope* parent = nullptr) : parent_(parent) {}
  ProviderScope(const ProviderScope&) = delete;
  ProviderScope& operator=(const ProviderScope&) = delete;
  ~ProviderScope() { close(); }

  ProviderScope* parent() const { return parent_; }
  bool isClosed() const { return closed_; }

  // Registers the provider of T in this scope; a second provider of T here replaces the
  // first (closing what the first one built). Throws when `create` fails for an eager one.
  template <typename T>
  void provide(std::function<std::shared_ptr<T>()> create, Laziness laziness = Laziness::lazy) {
    auto& entry = replaceEntry(typeid(T));
    entry.create = [create = std::move(create)]() -> std::shared_ptr<void> { return create(); };
    entry.close = [](void* object) {
      if constexpr (requires(T & t) { t.close(); }) static_cast<T*>(object)->close();
    };
    entry.owned = true;
    if (laziness == Laziness::eager) build(entry, typeid(T));
  }

  template <typename T>
  void provideValue(std::shared_ptr<T> object) {
    auto& entry = replaceEntry(typeid(T));
    entry.instance = std::move(object);
    entry.owned = false;
  }

  // The object of type T of the nearest scope that provides it, built now if needed.
  // Throws ProviderNotFoundError when no scope up to the root provides T, and
  // std::logic_error when the nearest provider is being built (a cycle) or closed.
  template <typename T>
  T& read() {
    return *static_cast<T*>(lookup(typeid(T)));
  }

  // Like read() but nullptr when no scope provides T.
  template <typename T>
  T* maybeRead() {
    for (ProviderScope* scope = this; scope; scope = scope->parent_) {
      if (scope->entries_.contains(std::type_index(typeid(T)))) return &scope->read<T>();
    }
    return nullptr;
  }

  // True when this scope (not a parent) has built its T.
  template <typename T>
  bool isBuilt() const {
    auto it = entries_.find(std::type_index(typeid(T)));
    return it != entries_.end() && it->second.instance != nullptr;
  }

  void close();

 private:
  struct Entry {
    std::function<std::shared_ptr<void>()> create;
    std::function<void(void*)> close;
    std::shared_ptr<void> instance;
    bool owned = false;
    bool building = false;
  };

  Entry& replaceEntry(const std::type_info& type);
  void* lookup(const std::type_info& type);
  void build(Entry& entry, const std::type_info& type);
  void closeEntry(Entry& entry);

  ProviderScope* parent_;
  bool closed_ = false;
  std::unordered_map<std::type_index, Entry> entries_;
  std::vector<std::type_index> buildOrder_;
};
