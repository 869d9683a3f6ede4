// A module without the application's entry point.
extern "C" __attribute__((visibility("default"))) int lumaro_something_else() { return 0; }
