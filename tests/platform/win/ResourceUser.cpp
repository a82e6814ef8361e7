// A library without resources that depends on one with them: the resource
// calls must not hand it its dependency's table.
extern "C" int ResourceModuleMarker();
extern "C" __attribute__((visibility("default"))) int ResourceUserMarker() { return ResourceModuleMarker() + 1; }
