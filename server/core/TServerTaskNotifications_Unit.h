// Where the task code's notifications go: the registered server object's
// schedule, results and tray notificators, or nowhere without one.
#pragma once

class TDusklaneServer;

// Called under the server-object lock when the object is registered (with
// it) and before it is revoked (with null).
void ConnectTaskNotifications(TDusklaneServer* Server);
