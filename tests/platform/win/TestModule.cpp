// A library for the run-time binding tests.
extern "C" __attribute__((visibility("default"))) int TestModuleAnswer() { return 42; }
