#pragma once

// Lets code that calls out (to a listener, a handler, a continuation) find out
// afterwards whether the object it belongs to still exists.
//   class Holder { ... Lifetime lifetime_; };
//   auto token = lifetime_.token(); callOut(); if (!token.alive()) return;

#include <memory>
#include <utility>

// Tells whether the object that handed it out still exists. Checked after every call
// that may have destroyed that object (a listener, a handler).
class AliveToken {
 public:
  bool alive() const {
    auto flag = flag_.lock();
    return flag && *flag;
  }

 private:
  friend class Lifetime;
  explicit AliveToken(std::weak_ptr<bool> flag) : flag_(std::move(flag)) {}
  std::weak_ptr<bool> flag_;
};

// A member that marks its owner as gone when the owner is destroyed.
class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
  ~Lifetime() { *flag_ = false; }
  AliveToken token() const { return AliveToken(flag_); }

 private:
  std::shared_ptr<bool> flag_ = std::make_shared<bool>(true);
};
