// The shared library KestrelClient: everything lives in kestrel_core; this file
// runs the library's load-time set-up and its unload-time tear-down.
#include "Source/Utils/environment.h"

namespace {

// The tear-down is the destructor of a static made right after the set-up, which
// brings the logging library's registry into being. Static destructors run in the
// reverse order of construction, both when the library is closed and when the
// process exits with the library still loaded, so the registry is still there when
// the tear-down drops our loggers from it. (An unload hook of its own would run at
// process exit only after the registry has been destroyed.)
struct TearDown {
  TearDown() = default;
  TearDown(const TearDown&) = delete;
  TearDown& operator=(const TearDown&) = delete;
  ~TearDown() { kestrel::utils::FinalizeLibrary(); }
};

[[gnu::constructor]] void LoadKestrelClient() {
  kestrel::utils::InitializeLibrary();
  static TearDown tearDown;
}

}  // namespace
