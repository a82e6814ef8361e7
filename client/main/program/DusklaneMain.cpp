// Dusklane.exe: the administrator's console of the control server.
#include <QApplication>

#include "ClientRegistrations_Unit.h"
#include "DusklaneStartup_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "com/ComRuntime.h"
#include "widgets/UiAutomation.h"
#include "win/Processes.h"

int main(int argc, char** argv) {
  // The application exists before the start-up code, as the program's
  // frame makes it; its thread is the client's main thread.
  QApplication application(argc, argv);
  // The test channel next, so that it sees every window of the start-up.
  InstallUiAutomation();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  RegisterClientClasses();
  RegisterClientScheduleManager();
  const int code = RunDusklane();
  // Worker threads may still wait on the bus: end without unwinding them.
  ExitProcess(static_cast<UINT>(code));
}
