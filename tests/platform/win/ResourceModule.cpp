// A library with resources of its own, for the resource tests.
extern "C" __attribute__((visibility("default"))) int ResourceModuleMarker() { return 7; }
