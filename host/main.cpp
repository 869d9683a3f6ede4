/*
 * Passes the command line to RunHost and returns its result as the exit code.
 */
#include "host/host_main.h"

int main(int argc, char** argv) { return lumaro::host::RunHost(argc, argv); }
