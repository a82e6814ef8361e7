// The process of an in-process test of the client: the QApplication (its
// main thread is the client's main thread), the client's class
// registrations, COM on the main thread and the server's type library.
#pragma once

#include <QString>

#include "ClientRegistrations_Unit.h"
#include "TCOMClient_Unit.h"
#include "TestApplication.h"
#include "com/ComRuntime.h"

namespace test {

// What of the client's process a test starts besides the QApplication: all
// of it unless the test says otherwise.
struct ClientProcessParts {
  bool Classes = true;    // RegisterClientClasses()
  bool Apartment = true;  // the main thread an apartment of its own
#ifdef TARNHUB_EXE
  const char* TypeLibrary = TARNHUB_EXE;  // the program whose type library is loaded; none when null
#else
  const char* TypeLibrary = nullptr;
#endif
};

// Starts the parts once per process.
inline void StartClientProcess(ClientProcessParts Parts = {}) {
  static const bool started = [&] {
    App();
    if (Parts.Classes) RegisterClientClasses();
    if (Parts.Apartment) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (Parts.TypeLibrary) COMClient()->LoadTypeLibrary(QString::fromUtf8(Parts.TypeLibrary));
    return true;
  }();
  (void)started;
}

}  // namespace test
