// The host program: prepares the process, opens the host window with the
// application module and runs the event loop.
#pragma once

#include "host/program_version.h"

namespace lumaro::host {

inline constexpr const char* kWindowTitle = "Lumaro BCI";
inline constexpr const char* kProgramVersion = LUMARO_PROGRAM_VERSION;

// Returns the exit code: 0 after the window was closed, 1 when the window, its
// view or the application module cannot be made.
int RunHost(int argc, char** argv);

}  // namespace lumaro::host
