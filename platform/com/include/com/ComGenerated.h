// What the code that comgen makes stands on: the registry of described
// interfaces, proxies and argument conversions. Not for hand-written code.
#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <vector>

#include "com/ComIdl.h"
#include "com/ComRuntime.h"
#include "com/OleVariant.h"

class ComProxyCore;
class ComProxyPart;

// One method call on a real object; the arguments in C++ parameter order,
// outputs written back into their slots.
using ComInvoker = HRESULT (*)(IUnknown* Object, int Method, QVariantList& Args);
using ComProxyFactory = ComProxyPart* (*)(ComProxyCore* Core);

struct ComInterfaceInfo {
  const ComInterfaceDesc* Desc = nullptr;
  const ComLibraryDesc* Library = nullptr;
  ComInvoker Invoke = nullptr;
  ComProxyFactory MakeProxy = nullptr;
};

struct ComGeneratedInterface {
  GUID Iid;
  ComInvoker Invoke;
  ComProxyFactory MakeProxy;
};

// Registers a description and its generated code; the infos in the order given.
std::vector<const ComInterfaceInfo*> ComRegisterDescription(const unsigned char* Xml, std::size_t Length,
                                                            std::initializer_list<ComGeneratedInterface> Code);
const ComInterfaceInfo* ComFindInterfaceInfo(REFIID Iid);
const ComInterfaceInfo* ComFindInterfaceInfo(const QString& DBusName);

// The remote object one proxy stands for: identity, interface set (read once
// from the object's introspection) and the calls.
class ComProxyCore {
 public:
  ComProxyCore(const QString& Peer, const QString& Path);
  ~ComProxyCore();
  HRESULT QueryInterface(REFIID riid, void** ppv);
  ULONG AddRef();
  ULONG Release();
  HRESULT Call(const ComInterfaceInfo* Info, int Method, QVariantList& Args);

  const QString Peer;  // unique name of the owner
  const QString Path;
  IUnknown* Identity();

 private:
  HRESULT LoadInterfaces();
  QAtomicInt FRefCount{0};
  QMutex FLock;
  bool FInterfacesLoaded = false;
  QSet<QString> FInterfaces;
  QHash<GUID, ComProxyPart*> FParts;
  std::vector<std::unique_ptr<ComProxyPart>> FOwned;
  ComProxyPart* FIdentity = nullptr;

 public:
  // For the global interface table: the interface set already known.
  void CopyInterfacesFrom(ComProxyCore& Other);
};

class ComProxyPart {
 public:
  explicit ComProxyPart(ComProxyCore* Core) : Core(Core) {}
  virtual ~ComProxyPart() = default;
  virtual IUnknown* Interface() = 0;
  ComProxyCore* ProxyCore() const { return Core; }

 protected:
  HRESULT CoreQueryInterface(REFIID riid, void** ppv) { return Core->QueryInterface(riid, ppv); }
  ULONG CoreAddRef() { return Core->AddRef(); }
  ULONG CoreRelease() { return Core->Release(); }
  // IDispatch stays local: a proxy does not dispatch by name.
  HRESULT ProxyGetTypeInfoCount(UINT* Count) {
    if (Count) *Count = 0;
    return S_OK;
  }
  HRESULT ProxyGetTypeInfo(UINT, LCID, ITypeInfo** Info) {
    if (Info) *Info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT ProxyGetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) { return E_NOTIMPL; }
  HRESULT ProxyInvoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }
  ComProxyCore* Core;
};

inline LONG ComArgLong(const QVariant& v) { return v.toInt(); }
inline DATE ComArgDate(const QVariant& v) {
  return v.typeId() == qMetaTypeId<OleDate>() ? v.value<OleDate>().Value : v.toDouble();
}
template <typename T>
ComPtr<T> ComArgInterface(const QVariant& v) {
  ComPtr<T> result;
  if (const ComUnknownPtr unk = VarToUnknown(v)) unk->QueryInterface(T::Iid, reinterpret_cast<void**>(&result));
  return result;
}
