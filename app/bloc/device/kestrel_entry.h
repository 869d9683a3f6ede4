#pragma once

// How a native entry reaches its wrapper: looks the handle up in the wrapper table and
// calls `call` when a wrapper of class W is registered there; drops the notification
// otherwise. No failure leaves the entry.

#include "app/bloc/device/kestrel_api.h"

template <typename W, typename Call>
void deliverToWrapper(const char* entry, const void* handle, Call&& call) {
  kestrelDispatch(entry, [&] {
    if (auto wrapper = KestrelAPI::obj().find<W>(kestrelHandle(handle))) call(*wrapper);
  });
}
