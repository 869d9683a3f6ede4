/*
 * Turns a failure into text: the kind picks the prefix, and an HTTP kind without details falls
 * back to message.
 */
#include "app/api/service/api_error.h"

namespace api {

QString ApiError::toString() const {
  switch (kind) {
    case Kind::http: return http ? http->toString() : message;
    case Kind::type: return QStringLiteral("Type error: ") + message;
    case Kind::nullValue: return QStringLiteral("Null value error: ") + message;
  }
  return message;
}

}  // namespace api
