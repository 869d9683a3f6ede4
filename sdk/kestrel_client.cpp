// The shared library KestrelClient: everything lives in kestrel_core; this file
// runs the library's load-time set-up.
#include "Source/Utils/environment.h"

namespace {

[[gnu::constructor]] void LoadKestrelClient() { kestrel::utils::InitializeLibrary(); }

}  // namespace
