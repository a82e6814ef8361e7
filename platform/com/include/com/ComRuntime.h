// COM between the processes of a machine, over the machine's private bus.
//
// One bus connection per process, opened on first use (and again after a
// loss) at the address of DUSKLANE_MACHINE_ROOT. Objects handed out are
// exported at /com/quorlin/Dusklane/Objects/<n>; the running object at
// /com/quorlin/Dusklane/ActiveObject under the name
// com.quorlin.Dusklane.CLSID_<hex groups>. Calls never time out.
#pragma once

#include <QString>

#include <functional>

#include "com/ComErrors.h"
#include "com/ComObject.h"
#include "com/ComSecurity.h"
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

// Installs the access-control object asked before every incoming call
// (com/ComSecurity.h). Without one, root and the machine's admin group pass.
HRESULT CoInitializeSecurity(IAccessControl* Access);

HRESULT RegisterActiveObject(IUnknown* Unk, REFCLSID Clsid, DWORD Flags, DWORD* Register);
HRESULT RevokeActiveObject(DWORD Register, void* Reserved);
HRESULT GetActiveObject(REFCLSID Clsid, void* Reserved, IUnknown** Unk);
// Withdraws an object from the bus; calls that reach it later fail.
HRESULT CoDisconnectObject(IUnknown* Unk, DWORD Reserved);
// Knows only the global interface table.
HRESULT CoCreateInstance(REFCLSID Clsid, IUnknown* Outer, DWORD ClsContext, REFIID riid, void** ppv);

// The running object table as the server registers itself: an item moniker
// "!" + braced CLSID names the class whose bus name the object owns.
constexpr HRESULT MK_E_SYNTAX = MAKE_HRESULT_U(0x800401E4u);
constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
constexpr DWORD ROTFLAGS_ALLOWANYCLIENT = 0x2;

struct IMoniker : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x0000000F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetDisplayName(QString* Name) = 0;
};

struct IRunningObjectTable : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x00000010, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // As RegisterActiveObject for the moniker's class: CO_E_OBJISREG when the
  // name is owned elsewhere.
  virtual HRESULT Register(DWORD Flags, IUnknown* Object, IMoniker* Name, DWORD* Register) = 0;
  virtual HRESULT Revoke(DWORD Register) = 0;
};

// Only the delimiter "!" and a braced CLSID; MK_E_SYNTAX otherwise.
HRESULT CreateItemMoniker(const QString& Delimiter, const QString& Item, IMoniker** Moniker);
HRESULT GetRunningObjectTable(DWORD Reserved, IRunningObjectTable** Table);
// Lock holds one reference of Unk, unlock drops one held before (E_INVALIDARG
// when none is held).
HRESULT CoLockObjectExternal(IUnknown* Unk, BOOL Lock, BOOL LastUnlockReleases);

// The user id of the caller whose call runs on this thread, or -1.
LONG CoGetCallerUid();
// The bus name of that caller ("" outside an incoming call).
QString CoGetCallerName();
// The bus name of a running object's class.
QString ActiveObjectBusName(REFCLSID Clsid);
// Where an object of this process is exported ("" when it is not).
QString ComObjectPath(IUnknown* Unk);
// This process's unique name on the bus ("" without a connection).
QString ComUniqueName();
// Watches the process that serves Unk, a proxy: Gone runs once when that
// process leaves the bus (it ended, crashed or closed its connection), also
// when it had left already. Gone runs on a thread of this library and must
// not wait for any other thread. Answers a cookie for ComUnwatchServer, or 0
// (nothing watched) for an object of this process or without a bus. Not to
// be called from a thread of this library.
DWORD ComWatchServer(IUnknown* Unk, std::function<void()> Gone);
// Ends a watch: once this returns, its Gone is not running and never runs.
// Not to be called from within that Gone.
void ComUnwatchServer(DWORD Cookie);
// Waits until everything this process has sent on its bus connection so far
// has reached the bus (a round trip to the bus daemon); false without a
// connection or when the round trip fails.
bool ComFlush();
