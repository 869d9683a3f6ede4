#pragma once

#include <stdexcept>
#include <string>

#include "Include/Core/export.h"

namespace kestrel::client {

// A failure of the client classes. The runtime error carries the message as
// given; what() gives "Client exception: " followed by it.
class KESTREL_EXPORT ClientException : public std::runtime_error {
 public:
  explicit ClientException(const std::string& message);
  const char* what() const noexcept override;

 private:
  std::string text_;
};

// A handle used after its object was destroyed. what() gives the client
// exception's text, a line feed, "Invalid source: " and the handle's class name.
class KESTREL_EXPORT InvalidApiException : public ClientException {
 public:
  InvalidApiException(const std::string& message, const std::string& source);
  const char* what() const noexcept override;

 private:
  std::string text_;
};

}  // namespace kestrel::client
