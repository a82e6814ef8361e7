// The COM library helpers of the control server: the global interface table
// and the registry entries of its application identity (AppID).
#pragma once

#include <QString>

#include "com/ComTypes.h"

// The process's global interface table; raises EOleSysError on failure.
ComPtr<IGlobalInterfaceTable> GetGlobalInterfaceTable();

// Register: under HKEY_CLASSES_ROOT, "AppID\{AppID}" (default value Title,
// "ROTFlags" = 1), "CLSID\{CLSID}" ("AppID" = {AppID}) and "AppID\<program
// file name>" ("AppID" = {AppID}), in this order; the first step that fails
// raises EOleRegistrationError "Error creating system registry entry" with
// the Windows error code and help context -1. Unregister deletes the three
// keys, ignoring failures.
void RegisterComServerAppID(REFIID AppID, REFCLSID CLSID, const QString& Title, bool Register);

// "AppID\{AppID}" value "LocalService" = ServiceName: COM starts the server
// as that service. Raises as above.
void RegisterAppIDLocalService(const QString& ServiceName, REFIID AppID);
