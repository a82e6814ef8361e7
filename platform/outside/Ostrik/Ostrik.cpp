// The library the client calls to manage the control server's service. Its
// five functions are its only exports; each answers 0 or a Win32 code.
#include "ServerControl.h"

#define OSTRIK_EXPORT extern "C" __attribute__((visibility("default")))

OSTRIK_EXPORT DWORD InstallControlServerW(const char16_t* exePath, const char16_t* user, const char16_t* password) {
  return ostrik::Install(exePath, user, password);
}

OSTRIK_EXPORT DWORD UninstallControlServer() { return ostrik::Uninstall(); }

OSTRIK_EXPORT DWORD StartControlServer() { return ostrik::Start(); }

OSTRIK_EXPORT DWORD StopControlServer() { return ostrik::Stop(); }

OSTRIK_EXPORT DWORD RestartControlServer() { return ostrik::Restart(); }
