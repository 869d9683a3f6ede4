/*
 * Logs a listener's failure as a Qt warning; the stored exception is rethrown because only a catch
 * clause can reach its message.
 */
#include "app/core/listener_list.h"

#include <QtGlobal>

#include <stdexcept>

namespace listener_list_detail {

void reportError(const char* where, std::exception_ptr error) {
  if (!error) {
    qWarning("state holder: %s", where);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    qWarning("state holder: %s failed: %s", where, e.what());
  } catch (...) {
    qWarning("state holder: %s failed", where);
  }
}

}  // namespace listener_list_detail
