#pragma once

// The platform services that the host program published (host/platform_services.h), for
// the parts of the application that run far from the module's entry. The entry sets the
// registry once; until then, and in tests that set none, every lookup finds nothing.
// UI thread only.

#include "host/app_module.h"
#include "host/platform_services.h"

void setHostServices(const LumaroServiceRegistry* registry);
const LumaroServiceRegistry* hostServices();

// The published service of type S, or null.
template <typename S>
S* hostService() {
  return lumaro::platform::Find<S>(hostServices());
}
