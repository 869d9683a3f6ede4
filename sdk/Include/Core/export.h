#pragma once

// Marks what the shared library KestrelClient shows to its users; everything
// else is hidden.
#define KESTREL_EXPORT __attribute__((visibility("default")))
