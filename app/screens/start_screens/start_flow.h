#pragma once

// The way back to the start screen for screens that the start screen itself leads to, so
// they need not include its header. A typed appRouter call, defined beside the start
// screen's registration (start_screen.cpp). UI thread only.

struct StartScreenDependencies;

namespace start_flow {

// The start screen's dependencies as the service container holds them.
StartScreenDependencies startScreenDependencies();

// Makes the start screen the only route.
void startWithStart();

}  // namespace start_flow
