#pragma once

// The application's process-wide registrations (screen factory, scheduler, service
// container, router key, language, device binding and the other replaceable services)
// go back to the state the process started with after every test, so that tests pass in
// any order inside one process as they do one per process. Installed by the app tests'
// main.

namespace lumaro::test {

// Records the start state now and restores it after each test from then on.
void restoreProcessGlobalsAfterEachTest();

}  // namespace lumaro::test
