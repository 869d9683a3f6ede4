#pragma once

// Base fixture of the UI kit's tests: a manual clock for every animation and the
// English texts loaded.

#include <gtest/gtest.h>

#include "app/support/manual_scheduler.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {

class KitFixture : public testing::Test {
 protected:
  ManualScheduler scheduler;
  ScopedLanguage language{QStringLiteral("en")};
};

}  // namespace lumaro::test
