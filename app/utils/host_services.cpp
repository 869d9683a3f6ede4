/*
 * Holds one pointer for the whole process, null until set; the registry is not owned.
 */
#include "app/utils/host_services.h"

namespace {
const LumaroServiceRegistry* registry_ = nullptr;
}  // namespace

void setHostServices(const LumaroServiceRegistry* registry) { registry_ = registry; }

const LumaroServiceRegistry* hostServices() { return registry_; }
