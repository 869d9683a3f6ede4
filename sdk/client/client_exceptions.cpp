/*
 * Composes the exception texts in the constructors, so what() only returns a pointer into the
 * object; the derived text extends the base's already prefixed one.
 */
#include "client/client_exceptions.h"

namespace kestrel::client {

ClientException::ClientException(const std::string& message)
    : std::runtime_error(message), text_("Client exception: " + message) {}

const char* ClientException::what() const noexcept { return text_.c_str(); }

InvalidApiException::InvalidApiException(const std::string& message, const std::string& source)
    : ClientException(message), text_(std::string(ClientException::what()) + "\nInvalid source: " + source) {}

const char* InvalidApiException::what() const noexcept { return text_.c_str(); }

}  // namespace kestrel::client
