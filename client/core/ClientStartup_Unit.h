// The client's start-up steps that do not depend on its main window, which
// the program and its test hosts share: COM security, the server's type
// library, the application object and the state a driving test reads.
#pragma once

#include <QJsonObject>

#include <filesystem>
#include <functional>

class TDusklaneApplication;

// Who may call the client's objects (its sinks): the Administrators group.
// A failure is shown as an initialization error; false then.
bool InitializeClientSecurity();
// The server's type library from Tarnhub.exe in Folder (the program
// folder). A failure is shown as an initialization error; false then.
bool LoadServerTypeLibrary(const std::filesystem::path& Folder);
// The application object, made, initialized and with its command line
// processed; none when the start-up ends there, with ExitCode (0 after the
// usage window, else 1) and the object freed.
TDusklaneApplication* CreateClientApplication(bool AfterUpgrade, std::function<void()> ShowUsage, int& ExitCode);

// "client": {"server": {"state", "wasConnected", "busy", "connectionId"},
// "serverOperationsRunning", "updateChecks": {"running", "ended"}} (the id
// 0 while no connection is open).
void PublishClientState(QJsonObject& State);
