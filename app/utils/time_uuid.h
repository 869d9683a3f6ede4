#pragma once

// Time-based (version 1) UUIDs: the 60-bit count of 100 ns intervals since 1582-10-15,
// a clock sequence and a node id. The node id is random (multicast bit set), made once
// per process, so no hardware address leaves the machine.

#include <QString>

#include "app/utils/instant.h"

namespace app {

// A new version-1 UUID for `now`, as 36 lower-case characters. Two calls in the same
// 100 ns interval still give different values.
QString newTimeUuid(Instant now = currentInstant());

}  // namespace app
