// The shared library KestrelClient: everything lives in kestrel_core; this file
// runs the library's load-time set-up and its unload-time tear-down.
#include "Source/Utils/environment.h"

namespace {

[[gnu::constructor]] void LoadKestrelClient() { kestrel::utils::InitializeLibrary(); }

[[gnu::destructor]] void UnloadKestrelClient() { kestrel::utils::FinalizeLibrary(); }

}  // namespace
