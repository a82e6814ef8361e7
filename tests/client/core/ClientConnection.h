// The connection of a test process's client to the control server, made on
// its main thread without the connect command's pop-up, questions and
// retries: the controller's steps and the loading of the server's
// preferences between states 1 and 2. A failure disconnects and is logged
// under "Connect To Server".
#pragma once

#include "Exception_Unit.h"
#include "TClientPreferencesManager_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TDusklaneApplication_Unit.h"

inline void ConnectClientToServer() {
  TDusklaneApplication* app = DusklaneApplication();
  if (!app || !app->Controller) return;
  TCOMOstrik& controller = *app->Controller;
  controller.SetState(SERVER_STATE_CONNECTING);
  try {
    controller.Connect();
    controller.ConnectInterfaces();
    controller.InitializeSinks();
    if (TClientPreferencesManager* preferences = ClientPreferencesManager()) preferences->LoadServerGroups();
    controller.SetState(SERVER_STATE_CONNECTED);
  } catch (...) {
    const QString message = CurrentExceptionMessage();
    try {
      controller.Disconnect();
    } catch (...) {
    }
    if (app->LogManager) app->LogManager->LogError(QStringLiteral("Connect To Server"), message);
  }
}
