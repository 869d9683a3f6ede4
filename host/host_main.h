// The host program: prepares the process, opens the host window with the
// application module and runs the event loop.
#pragma once

namespace lumaro::host {

inline constexpr const char* kWindowTitle = "Lumaro BCI";
inline constexpr const char* kProgramVersion = "2.0.0+172";

// Returns the exit code: 0 after the window was closed, 1 when the window, its
// view or the application module cannot be made.
int RunHost(int argc, char** argv);

}  // namespace lumaro::host
