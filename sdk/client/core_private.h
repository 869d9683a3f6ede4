#pragma once

#include "Include/Core/export.h"

#include <functional>
#include <utility>

namespace kestrel::client {

// Base of every implementation object of the client classes: the pointer back
// to the handle that currently represents the object (null when none does, as
// for every object made through the flat functions).
template <class Handle>
class CorePrivate {
 public:
  explicit CorePrivate(Handle* handle = nullptr) : handle_(handle) {}
  virtual ~CorePrivate() = default;
  CorePrivate(const CorePrivate&) = delete;
  CorePrivate& operator=(const CorePrivate&) = delete;

  Handle* GetHandle() const { return handle_; }
  void SetHandle(Handle* handle) { handle_ = handle; }

 protected:
  Handle* handle_;
};

}  // namespace kestrel::client

namespace kestrel {

// Holds exactly one event handler; a new one replaces the old. Firing an event
// nobody installed a handler for does nothing. Fired on the thread that runs
// the client's update pump.
template <class Signature>
class Delegate;

template <class... Args>
class Delegate<void(Args...)> {
 public:
  using Handler = std::function<void(Args...)>;

  Delegate() : handler_(&Delegate::noop) {}

  // Replaces the handler; an empty function object stands for the no-op.
  void Set(Handler handler) { handler_ = handler ? std::move(handler) : Handler(&Delegate::noop); }
  Delegate& operator=(Handler handler) {
    Set(std::move(handler));
    return *this;
  }
  void Clear() { handler_ = &Delegate::noop; }
  void operator()(Args... args) const { handler_(std::forward<Args>(args)...); }

 private:
  // The handler of an event nobody installed one for; defined out of the class
  // so that it stays visible to the library's users.
  KESTREL_EXPORT static void noop(Args...);

  Handler handler_;
};

template <class... Args>
void Delegate<void(Args...)>::noop(Args...) {}

// A Delegate for a stream the server sends only on request: installing a
// handler runs the install hook first (the owner marks the stream as wanted);
// the owner removes the handler when the stream must end, which runs the
// remove hook (the owner switches a wanted stream off).
template <class Signature>
class PrePostDelegate;

template <class... Args>
class PrePostDelegate<void(Args...)> {
 public:
  using Handler = typename Delegate<void(Args...)>::Handler;

  void SetHooks(std::function<void()> install, std::function<void()> remove) {
    install_ = std::move(install);
    remove_ = std::move(remove);
  }
  // Runs the install hook, then stores the handler.
  void Set(Handler handler) {
    RunInstallHook();
    handler_.Set(std::move(handler));
  }
  PrePostDelegate& operator=(Handler handler) {
    Set(std::move(handler));
    return *this;
  }
  void RunInstallHook() {
    if (install_) {
      install_();
    }
  }
  // Clears the handler, then runs the remove hook.
  void Remove() {
    handler_.Clear();
    if (remove_) {
      remove_();
    }
  }
  void operator()(Args... args) const { handler_(std::forward<Args>(args)...); }

 private:
  Delegate<void(Args...)> handler_;
  std::function<void()> install_;
  std::function<void()> remove_;
};

}  // namespace kestrel

namespace kestrel::client {

// Points an implementation object's event at the handle-level event it holds:
// from then on firing it calls the handle-level event with the handle the
// object points back to at that moment (nothing while no handle represents it).
// Replaces whatever handler the implementation event had; for a PrePostDelegate
// the install hook runs.
template <class Private, class PrivateEvent, class PublicEvent>
void InstallForwarder(Private& impl, PrivateEvent Private::*privateEvent, PublicEvent Private::*publicEvent) {
  (impl.*privateEvent).Set([publicEvent](Private& object, auto&&... args) {
    if (auto* handle = object.GetHandle()) {
      (object.*publicEvent)(*handle, args...);
    }
  });
}

}  // namespace kestrel::client
