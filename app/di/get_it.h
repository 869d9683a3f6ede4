#pragma once

// The application's process-wide service container. It lives until the process ends
// (it is never destroyed, so services that hold Qt objects never outlive the
// application object in a destructor).
//   auto tokens = getIt.get<TokenService>();

#include "app/di/service_container.h"

inline ServiceContainer& getIt = *new ServiceContainer;
