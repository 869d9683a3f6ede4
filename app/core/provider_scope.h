#pragma once

// A provider scope offers objects by type to everything below it. Scopes form a tree:
// read<T>() looks in this scope first and then outwards through the parents.
//
// - provide<T>(create): the scope builds the object with `create` the first time it is
//   read (or at once with Laziness::eager) and closes it when the scope closes.
// - provideValue<T>(object): offers an object that someone else owns; never closed here.
// - read<T>() hands out a shared owner: an object stays valid for its reader after its
//   provider was replaced or its scope closed (it is closed then, not destroyed).
// - Providing T again replaces the provider (closing what the old one built), and
//   renew() closes everything the scope built while keeping its providers; both tell
//   the watchers of the types concerned (watchProviders), so readers can read again.
// - close() (and the destructor) closes what this scope built, in reverse order of
//   building: an object with a close() member gets it called, then the scope lets go
//   of it. Objects that were never read were never built and are not closed.
//
// A child scope keeps its parent alive. UI thread only.

#include "app/core/guarded_build.h"
#include "app/core/listener_list.h"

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
  explicit ProviderScope(std::shared_ptr<ProviderScope> parent = nullptr) : parent_(std::move(parent)) {}
  ProviderScope(const ProviderScope&) = delete;
  ProviderScope& operator=(const ProviderScope&) = delete;
  ~ProviderScope() { close(); }

  ProviderScope* parent() const { return parent_.get(); }
  bool isClosed() const { return closed_; }

  // Registers the provider of T in this scope; a second provider of T here replaces the
  // first (closing what the first one built) and tells T's watchers. Throws when
  // `create` fails for an eager one.
  template <typename T>
  void provide(std::function<std::shared_ptr<T>()> create, Laziness laziness = Laziness::lazy) {
    const bool replacing = entries_.contains(std::type_index(typeid(T)));
    auto& entry = replaceEntry(typeid(T));
    entry.create = [create = std::move(create)]() -> std::shared_ptr<void> { return create(); };
    entry.close = [](void* object) {
      if constexpr (requires(T & t) { t.close(); }) static_cast<T*>(object)->close();
    };
    entry.owned = true;
    entry.eager = laziness == Laziness::eager;
    if (entry.eager) build(entry, typeid(T));
    if (replacing) notifyReplaced(typeid(T));
  }

  template <typename T>
  void provideValue(std::shared_ptr<T> object) {
    const bool replacing = entries_.contains(std::type_index(typeid(T)));
    auto& entry = replaceEntry(typeid(T));
    entry.instance = std::move(object);
    entry.owned = false;
    if (replacing) notifyReplaced(typeid(T));
  }

  // The object of type T of the nearest scope that provides it, built now if needed.
  // Throws ProviderNotFoundError when no scope up to the root provides T, and
  // std::logic_error when the nearest provider is being built (a cycle) or closed.
  template <typename T>
  std::shared_ptr<T> read() {
    return std::static_pointer_cast<T>(lookup(typeid(T)));
  }

  // Like read() but empty when no scope provides T.
  template <typename T>
  std::shared_ptr<T> maybeRead() {
    return provides(typeid(T)) ? read<T>() : nullptr;
  }

  // True when this scope or a parent has a provider of T.
  bool provides(const std::type_info& type) const;

  // True when this scope (not a parent) has built its T.
  template <typename T>
  bool isBuilt() const {
    auto it = entries_.find(std::type_index(typeid(T)));
    return it != entries_.end() && it->second.instance != nullptr;
  }

  // Closes everything this scope built (in reverse order of building) and lets go of it,
  // keeping the providers: the next read builds anew, eager providers build at once.
  // The watchers of every type provided here hear of it. Values offered by others stay.
  void renew();

  void close();

  // Calls `changed` with the type whose provider was replaced or renewed in any scope.
  // Readers that keep what they read watch for their type and read again.
  [[nodiscard]] static Subscription watchProviders(std::function<void(const std::type_index&)> changed);

 private:
  struct Entry {
    std::function<std::shared_ptr<void>()> create;
    std::function<void(void*)> close;
    std::shared_ptr<void> instance;
    bool owned = false;
    bool eager = false;
    bool building = false;
  };

  Entry& replaceEntry(const std::type_info& type);
  std::shared_ptr<void> lookup(const std::type_info& type);
  void build(Entry& entry, const std::type_index& type);
  void closeEntry(Entry& entry);
  void closeBuilt();
  static void notifyReplaced(const std::type_index& type);

  std::shared_ptr<ProviderScope> parent_;
  bool closed_ = false;
  std::unordered_map<std::type_index, Entry> entries_;
  std::vector<std::type_index> buildOrder_;
};
