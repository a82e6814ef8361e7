// The COM library helpers of the control server and the client: the global
// interface table, the registry entries of the server's application
// identity (AppID) and its access-control list.
#pragma once

#include <QString>

#include "com/ComSecurity.h"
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

// The system access-control object (CLSID_DCOMAccessControl) granting
// COM_RIGHTS_EXECUTE to the Administrators group (S-1-5-32-544); when that
// SID cannot be made, the object keeps its empty list and the creation's
// result is returned.
HRESULT CreateAdminAccessControl(ComPtr<IAccessControl>& AccessControl);
