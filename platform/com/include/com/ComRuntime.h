// COM between the processes of a machine, over the machine's private bus.
//
// One bus connection per process, opened on first use (and again after a
// loss) at the address of DUSKLANE_MACHINE_ROOT. Objects handed out are
// exported at /com/quorlin/Dusklane/Objects/<n>; the running object at
// /com/quorlin/Dusklane/ActiveObject under the name
// com.quorlin.Dusklane.CLSID_<hex groups>. Calls never time out.
#pragma once

#include <QString>

#include "com/ComErrors.h"
#include "com/ComObject.h"
#include "com/ComTypes.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD ACTIVEOBJECT_STRONG = 0x0;
constexpr DWORD ACTIVEOBJECT_WEAK = 0x1;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

// COINIT_APARTMENTTHREADED marks the calling thread: objects created on it
// receive their calls on it, and its own calls wait in a local event loop
// that runs incoming calls but no user input. Every other thread blocks
// plainly and its objects are called on the call pool. Both answer S_OK.
HRESULT CoInitializeEx(void* Reserved, DWORD CoInit);
HRESULT CoUninitialize();

// Installs the access-control object asked before every incoming call.
// Without one, root and the machine's admin group pass.
HRESULT CoInitializeSecurity(IAccessControl* Access);

HRESULT RegisterActiveObject(IUnknown* Unk, REFCLSID Clsid, DWORD Flags, DWORD* Register);
HRESULT RevokeActiveObject(DWORD Register, void* Reserved);
HRESULT GetActiveObject(REFCLSID Clsid, void* Reserved, IUnknown** Unk);
// Withdraws an object from the bus; calls that reach it later fail.
HRESULT CoDisconnectObject(IUnknown* Unk, DWORD Reserved);
// Knows only the global interface table.
HRESULT CoCreateInstance(REFCLSID Clsid, IUnknown* Outer, DWORD ClsContext, REFIID riid, void** ppv);

// The user id of the caller whose call runs on this thread, or -1.
LONG CoGetCallerUid();
// The bus name of a running object's class.
QString ActiveObjectBusName(REFCLSID Clsid);
// Where an object of this process is exported ("" when it is not).
QString ComObjectPath(IUnknown* Unk);
// This process's unique name on the bus ("" without a connection).
QString ComUniqueName();
