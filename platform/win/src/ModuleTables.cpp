#include "ModuleTables.h"

#include <dlfcn.h>
#include <link.h>

namespace {

// Whether the handle is one dlopen gave (a loaded object of the process);
// module handles of the built-in system libraries are not.
bool IsLoadedObject(HMODULE module) {
  void* self = dlopen(nullptr, RTLD_NOW);
  struct link_map* map = nullptr;
  bool found = false;
  if (self && dlinfo(self, RTLD_DI_LINKMAP, &map) == 0) {
    while (map && map->l_prev) map = map->l_prev;
    for (; map && !found; map = map->l_next) found = map == module;
  }
  if (self) dlclose(self);
  return found;
}

}  // namespace

const void* FindOwnModuleSymbol(HMODULE module, const char* symbol) {
  void* self = nullptr;
  if (!module) {
    self = dlopen(nullptr, RTLD_NOW);
    module = self;
  }
  const void* result = nullptr;
  if (module && IsLoadedObject(module)) {
    // dlsym also finds the symbol in the libraries a module depends on (for
    // the program: in every global library), so it must lie in the module.
    void* found = dlsym(module, symbol);
    struct link_map* own = nullptr;
    Dl_info info{};
    struct link_map* holder = nullptr;
    if (found && dlinfo(module, RTLD_DI_LINKMAP, &own) == 0 && own &&
        dladdr1(found, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) && holder == own)
      result = found;
  }
  if (self) dlclose(self);
  return result;
}
