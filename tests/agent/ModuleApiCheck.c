/* The module API header compiles as C, with its layout checks. */
#include "values/ModuleApi.h"

size_t ModuleApiSizesSeenFromC(void) { return sizeof(MODULE_INFO) * 1000 + sizeof(MODULE_RESULT); }
