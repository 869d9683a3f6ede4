#pragma once

// The type-keyed service container behind getIt. Each type is registered once, as
//   - a singleton: the instance given at registration, returned by every lookup;
//   - a lazy singleton: built by the first lookup, then returned by every lookup;
//   - a factory: a new instance built by every lookup.
// A registration whose instance comes from an asynchronous step is resolved by the
// configuration before it registers (it awaits the step) and then behaves like its
// synchronous kind over the resolved instance; the container itself is synchronous.
// Nothing is ever unregistered. UI thread only.
//
// Who reads it: only the code that makes objects (the configuration, the holder makers,
// an area's registration and flow functions). Everything it makes is handed its
// services through its constructor, so a test builds the object with fakes and no
// container, and a reader sees what a class needs in its constructor.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "app/core/guarded_build.h"

enum class RegistrationKind { singleton, lazySingleton, factory };

class ServiceNotRegisteredError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ServiceContainer {
 public:
  ServiceContainer() = default;
  ServiceContainer(const ServiceContainer&) = delete;
  ServiceContainer& operator=(const ServiceContainer&) = delete;

  // Each throws std::logic_error when T is already registered or nothing is given.
  template <typename T>
  void registerSingleton(std::shared_ptr<T> instance) {
    if (!instance) throw std::logic_error("singleton of " + readableTypeName(typeid(T)) + " is empty");
    auto& entry = add(typeid(T), RegistrationKind::singleton);
    entry.instance = std::move(instance);
  }

  template <typename T>
  void registerLazySingleton(std::function<std::shared_ptr<T>()> create) {
    add(typeid(T), RegistrationKind::lazySingleton).create = wrap(std::move(create));
  }

  template <typename T>
  void registerFactory(std::function<std::shared_ptr<T>()> create) {
    add(typeid(T), RegistrationKind::factory).create = wrap(std::move(create));
  }

  // The instance for T according to its registration. Throws ServiceNotRegisteredError
  // for a type that is not registered; a failing lazy singleton is not kept, so the
  // next lookup tries again.
  template <typename T>
  std::shared_ptr<T> get() {
    return std::static_pointer_cast<T>(resolve(typeid(T)));
  }

  template <typename T>
  bool isRegistered() const {
    return entries_.contains(std::type_index(typeid(T)));
  }

  // Kind of T's registration; throws ServiceNotRegisteredError when there is none.
  RegistrationKind kindOf(const std::type_info& type) const;

  // Forgets every registration, so a test can configure the container again.
  void resetForTesting() { entries_.clear(); }

 private:
  struct Entry {
    RegistrationKind kind;
    std::function<std::shared_ptr<void>()> create;
    std::shared_ptr<void> instance;
    bool creating = false;
  };

  template <typename T>
  static std::function<std::shared_ptr<void>()> wrap(std::function<std::shared_ptr<T>()> create) {
    if (!create) throw std::logic_error("no factory given for " + readableTypeName(typeid(T)));
    return [create = std::move(create)]() -> std::shared_ptr<void> { return create(); };
  }

  Entry& add(const std::type_info& type, RegistrationKind kind);
  std::shared_ptr<void> resolve(const std::type_info& type);

  std::unordered_map<std::type_index, Entry> entries_;
};
