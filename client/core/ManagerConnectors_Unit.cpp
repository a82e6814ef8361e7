/*
 * Clears Kind's connector on the application's controller, then disconnects; does nothing without
 * an application or controller.
 */
#include "ManagerConnectors_Unit.h"

void ClearApplicationManagerConnector(TCOMOstrik::TManagerKind Kind) {
  TDusklaneApplication* application = DusklaneApplication();
  if (!application || !application->Controller) return;
  application->Controller->SetManagerConnector(Kind, {});
  application->Controller->DisconnectIfConnected();
}
