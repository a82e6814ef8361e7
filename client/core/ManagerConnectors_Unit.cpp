#include "ManagerConnectors_Unit.h"

void ClearApplicationManagerConnector(TCOMOstrik::TManagerKind Kind) {
  TDusklaneApplication* application = DusklaneApplication();
  if (!application || !application->Controller) return;
  application->Controller->SetManagerConnector(Kind, {});
  if (application->Controller->IsConnected()) {
    try {
      application->Controller->Disconnect();
    } catch (...) {
    }
  }
}
