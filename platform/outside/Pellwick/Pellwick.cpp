// Low-level mouse and keyboard hook procedures. While they are installed
// every event of a non-negative code is swallowed (1) and none reaches the
// next hook; a negative code is not ours to handle and passes (0).
#include <cstdint>

#define PELLWICK_EXPORT extern "C" __attribute__((visibility("default")))

PELLWICK_EXPORT std::intptr_t MouseProc(int code, std::uintptr_t, std::intptr_t) { return code >= 0 ? 1 : 0; }

PELLWICK_EXPORT std::intptr_t KeybProc(int code, std::uintptr_t, std::intptr_t) { return code >= 0 ? 1 : 0; }
