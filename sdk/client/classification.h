#pragma once

#include <memory>

#include "Include/Core/export.h"

namespace kestrel::client {

class ClassificationPrivate;
class Session;
class SessionPrivate;

// Base of every classifier handle. The session owns the implementation;
// destroying the handle removes it from the session, and a handle whose session
// is gone throws InvalidApiException from everything but IsValid.
class KESTREL_EXPORT Classification {
 public:
  virtual ~Classification();
  Classification(Classification&& other) noexcept;
  // Removes the classifier this handle held from its session, then takes over the other's.
  Classification& operator=(Classification&& other) noexcept;
  Classification(const Classification&) = delete;
  Classification& operator=(const Classification&) = delete;

  bool IsValid() const { return impl_ != nullptr; }

 protected:
  // Stores the implementation and hands it to its session (at the end of its list).
  explicit Classification(std::unique_ptr<ClassificationPrivate> impl);
  // The session of a handle, checked: throws InvalidApiException when it is detached.
  static SessionPrivate& SessionOf(const Session& session);
  void CheckValid() const;

  ClassificationPrivate* impl_;

 private:
  friend class ClassificationPrivate;
};

}  // namespace kestrel::client
