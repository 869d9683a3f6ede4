/*
 * Ties a public classifier handle to an implementation that its session owns. The two point at
 * each other, and whichever goes first clears the other's pointer, so neither is left dangling.
 * Moving a handle redirects the implementation to the new address. Outgoing messages pass through
 * SendData, which turns an inactive session or an exception into false.
 */
#include "client/classification.h"

#include "Source/Session/protocol.h"
#include "client/classification_private.h"
#include "client/classification_wire.h"
#include "client/client_exceptions.h"
#include "client/session.h"
#include "client/session_private.h"

namespace kestrel::client {

ClassificationPrivate::ClassificationPrivate(SessionPrivate& session, Classification* handle)
    : CorePrivate<Classification>(handle), session_(session) {}

ClassificationPrivate::~ClassificationPrivate() {
  if (handle_ != nullptr) {
    handle_->impl_ = nullptr;
  }
}

bool ClassificationPrivate::SendData(zmq::multipart_t&& message) {
  if (!session_.IsActive()) {
    return false;
  }
  // push adds at the front, so the interface ID precedes the frames the caller built.
  message.push(transport::MakeInt32Frame(static_cast<std::int32_t>(GetID())));
  try {
    return session_.SendOnChannel(message);
  } catch (const std::exception&) {
    return false;
  }
}

void Initialize(ClassificationPrivate& classifier) { SendEmptyCommand(classifier, 0); }

// The raw pointer is taken before ownership moves to the session.
Classification::Classification(std::unique_ptr<ClassificationPrivate> impl) : impl_(impl.get()) {
  impl->GetSession().AddClassifier(std::move(impl));
}

Classification::~Classification() {
  if (impl_ != nullptr) {
    // Both links are cut before the removal, so the implementation's destructor finds no handle
    // and does not write into this half-destroyed object.
    auto* impl = impl_;
    impl_ = nullptr;
    impl->SetHandle(nullptr);
    impl->GetSession().RemoveClassifier(*impl);
  }
}

Classification::Classification(Classification&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
  if (impl_ != nullptr) {
    // Without this, events would still be delivered to the address of the moved-from handle.
    impl_->SetHandle(this);
  }
}

Classification& Classification::operator=(Classification&& other) noexcept {
  if (this != &other) {
    if (impl_ != nullptr) {
      auto* previous = impl_;
      impl_ = nullptr;
      previous->SetHandle(nullptr);
      previous->GetSession().RemoveClassifier(*previous);
    }
    impl_ = other.impl_;
    other.impl_ = nullptr;
    if (impl_ != nullptr) {
      impl_->SetHandle(this);
    }
  }
  return *this;
}

SessionPrivate& Classification::SessionOf(const Session& session) {
  if (session.GetImpl() == nullptr) {
    throw InvalidApiException("Session has been detached", "Session");
  }
  return *session.GetImpl();
}

void Classification::CheckValid() const {
  if (impl_ == nullptr) {
    throw InvalidApiException("Classification has been detached", "Classification");
  }
}

}  // namespace kestrel::client
