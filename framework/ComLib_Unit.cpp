/*
 * Writes and removes the HKEY_CLASSES_ROOT keys that tie a COM server's class and program file to
 * its AppID, fetches the process's global interface table, and builds a DCOM access-control
 * object. WriteKey is the one writer behind both registration functions, so every failed create or
 * set becomes EOleRegistrationError carrying the Windows status. Registration writes three keys in
 * turn, and a failure in a later one leaves the earlier ones in place.
 */
#include "ComLib_Unit.h"

#include <string>

#include "SecurityUtils_Unit.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"
#include "win/KnownFolders.h"
#include "win/WinError.h"
#include "win/Registry.h"

namespace {

[[noreturn]] void RaiseRegistrationError(LSTATUS Code) {
  // The LSTATUS goes into the exception unchanged, cast to HRESULT, and -1 is the help context.
  throw EOleRegistrationError(QStringLiteral("Error creating system registry entry"), static_cast<HRESULT>(Code), -1);
}

// Creates or opens HKCR\Key and sets its values; the first failure raises.
void WriteKey(const QString& Key, const QList<QPair<QString, QVariant>>& Values) {
  const std::u16string key = Key.toStdU16String();
  HKEY handle = nullptr;
  // An existing key is opened rather than refused, so registering again just overwrites the
  // values.
  LSTATUS rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (rc != ERROR_SUCCESS) RaiseRegistrationError(rc);
  for (const auto& [name, value] : Values) {
    const std::u16string valueName = name.toStdU16String();
    // Only a QVariant whose type is exactly UInt becomes REG_DWORD, as QVariant(1u) for ROTFlags
    // does; any other type, int included, is stored as its string form in REG_SZ.
    if (value.typeId() == QMetaType::UInt) {
      const DWORD data = value.toUInt();
      rc = RegSetValueExW(handle, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    } else {
      const std::u16string data = value.toString().toStdU16String();
      // The byte count includes the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
      rc = RegSetValueExW(handle, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    }
    // The loop stops at the first failed value so the handle is still closed before raising.
    if (rc != ERROR_SUCCESS) break;
  }
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) RaiseRegistrationError(rc);
}

// Only the file name, no folder, so the key becomes "AppID\<name>".
QString ProgramFileName() { return QString::fromStdString(ProgramFilePath().filename().string()); }

}  // namespace

ComPtr<IGlobalInterfaceTable> GetGlobalInterfaceTable() {
  ComPtr<IGlobalInterfaceTable> table;
  const HRESULT hr =
      CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr,
                       CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER, IGlobalInterfaceTable::Iid,
                       reinterpret_cast<void**>(&table));
  // OleCheck turns a failing HRESULT into an exception, so the caller gets a table only when the
  // creation succeeded.
  OleCheck(hr);
  return table;
}

void RegisterComServerAppID(REFIID AppID, REFCLSID CLSID, const QString& Title, bool Register) {
  const QString appId = GuidToString(AppID);
  const QString appKey = QStringLiteral("AppID\\") + appId;
  const QString clsidKey = QStringLiteral("CLSID\\") + GuidToString(CLSID);
  const QString fileKey = QStringLiteral("AppID\\") + ProgramFileName();
  if (Register) {
    // The empty value name is the key's default value, which holds Title.
    WriteKey(appKey, {{QString(), Title}, {QStringLiteral("ROTFlags"), QVariant(1u)}});
    WriteKey(clsidKey, {{QStringLiteral("AppID"), appId}});
    WriteKey(fileKey, {{QStringLiteral("AppID"), appId}});
  } else {
    // Each delete's result is ignored, so a key that is already gone is skipped and the others are
    // still tried.
    for (const QString& key : {appKey, clsidKey, fileKey}) RegDeleteKeyW(HKEY_CLASSES_ROOT, key.toStdU16String().c_str());
  }
}

void RegisterAppIDLocalService(const QString& ServiceName, REFIID AppID) {
  WriteKey(QStringLiteral("AppID\\") + GuidToString(AppID), {{QStringLiteral("LocalService"), ServiceName}});
}

HRESULT CreateAdminAccessControl(ComPtr<IAccessControl>& AccessControl) {
  // Reset first, so a failed creation leaves the caller holding no object.
  AccessControl.Reset();
  HRESULT Result = CoCreateInstance(CLSID_DCOMAccessControl, nullptr,
                                    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                    IAccessControl::Iid, reinterpret_cast<void**>(&AccessControl));
  if (FAILED(Result)) return Result;
  PSID AdminSID = nullptr;
  // When the SID cannot be made the object stays as created with no entries, and the successful
  // creation result is returned.
  if (!CreateWellKnownSID(1, AdminSID)) return Result;
  ACTRL_ACCESS_ENTRYW Entry;
  Entry.Trustee.pMultipleTrustee = nullptr;
  Entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  Entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  Entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  Entry.Trustee.ptstrName = static_cast<LPWSTR>(AdminSID);
  Entry.fAccessFlags = ACTRL_ACCESS_ALLOWED;
  Entry.Access = COM_RIGHTS_EXECUTE;
  Entry.ProvSpecificAccess = 0;
  Entry.Inheritance = 0;
  Entry.lpInheritProperty = nullptr;
  // One entry in one list under one property; the null property name applies the list to the
  // object as a whole.
  ACTRL_ACCESS_ENTRY_LISTW EntryList{1, &Entry};
  ACTRL_PROPERTY_ENTRYW Property{nullptr, &EntryList, 0};
  ACTRL_ACCESSW AccessList{1, &Property};
  Result = AccessControl->SetAccessRights(&AccessList);
  // The SID is freed only after SetAccessRights, since the entry points into it.
  FreeSid(AdminSID);
  return Result;
}
