// COM as the system's code sees it: GUIDs, IUnknown and the interfaces the
// platform itself provides, with their Windows names and result codes.
// Interfaces are abstract classes on IUnknown that carry their IID as `Iid`.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "win/WinTypes.h"

// Sixteen bytes with no padding between fields, so the comparisons below can treat a GUID as raw
// memory.
struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  // Orders by the raw bytes in memory, a strict total order for sorted containers that need not
  // match the order of GuidToString's text.
  friend bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
inline constexpr GUID GUID_NULL{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
QString GuidToString(const GUID& Guid);
// Accepts the braced form in either case; false for anything else.
bool StringToGuid(const QString& Text, GUID& Guid);

// Hashes the same sixteen bytes that operator== compares, so equal GUIDs hash alike in QHash and
// QSet.
inline std::size_t qHash(const GUID& g, std::size_t seed = 0) noexcept {
  return ::qHash(QByteArrayView(reinterpret_cast<const char*>(&g), sizeof g), seed);
}

using DISPID = LONG;
using LCID = DWORD;
using DATE = double;

constexpr HRESULT CLASS_E_NOAGGREGATION = MAKE_HRESULT_U(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MAKE_HRESULT_U(0x80040154u);
constexpr HRESULT MK_E_UNAVAILABLE = MAKE_HRESULT_U(0x800401E3u);
constexpr HRESULT CO_E_OBJISREG = MAKE_HRESULT_U(0x800401FBu);
constexpr HRESULT RPC_E_DISCONNECTED = MAKE_HRESULT_U(0x80010108u);
constexpr HRESULT RPC_E_SERVER_UNAVAILABLE = MAKE_HRESULT_U(0x800706BAu);
constexpr HRESULT DISP_E_UNKNOWNNAME = MAKE_HRESULT_U(0x80020006u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MAKE_HRESULT_U(0x80020003u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MAKE_HRESULT_U(0x8002000Eu);
constexpr HRESULT DISP_E_BADINDEX = MAKE_HRESULT_U(0x8002000Bu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MAKE_HRESULT_U(0x8002802Bu);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MAKE_HRESULT_U(0x80029C4Au);

// Each flag is its own bit, so a caller may combine them, as with DISPATCH_METHOD |
// DISPATCH_PROPERTYGET.
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 8;
// Also the member id a FUNCDESC keeps until it is filled in.
constexpr DISPID DISPID_UNKNOWN = -1;

// Lifetime goes only through AddRef and Release: the protected destructor keeps code from deleting
// an object through an interface pointer.
struct IUnknown {
  // Each interface repeats this static member, and ComPtr::As reads it as U::Iid to ask for that
  // interface.
  static constexpr GUID Iid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
inline constexpr const GUID& IID_IUnknown = IUnknown::Iid;

// An interface pointer that holds one reference.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds its own reference, so wrapping a pointer whose reference the caller already owns leaves
  // one extra; Attach takes such a pointer instead.
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  // Takes over the reference with no AddRef or Release and leaves the source empty.
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& o) {
    // Copy and swap: the new pointer is AddRef'ed before the temporary releases the old one, so
    // assigning a pointer to itself never drops its last reference.
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(T* p) {
    ComPtr(p).Swap(*this);
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    // The slot is emptied before Release, so code run by that Release sees no pointer here.
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For out parameters: releases what is held and gives the slot.
  T** operator&() {
    // Because of this overload, & on a ComPtr yields T** and drops the held reference;
    // std::addressof gives the ComPtr itself.
    Reset();
    return &p_;
  }
  // Takes over the caller's reference without AddRef.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // Hands the reference to the caller, who must Release it; nothing is released here.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  // QueryInterface into another smart pointer.
  template <typename U>
  HRESULT As(ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    // &out goes through ComPtr<U>::operator&, so whatever out held is released before
    // QueryInterface fills the slot.
    return p_->QueryInterface(U::Iid, reinterpret_cast<void**>(&out));
  }

  // Compares raw interface pointers, so two different interfaces of the same object compare
  // unequal.
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

using ComUnknownPtr = ComPtr<IUnknown>;
// Lets a QVariant hold a ComUnknownPtr; each copy of such a variant copies the smart pointer and
// with it a reference.
Q_DECLARE_METATYPE(ComUnknownPtr)

// The interface pointer a variant holds (none when it holds something else).
inline ComUnknownPtr VarToUnknown(const QVariant& Value) { return Value.value<ComUnknownPtr>(); }
// The variant's ComUnknownPtr adds its own reference, and the caller keeps the one it had.
inline QVariant VarFromUnknown(IUnknown* Value) { return QVariant::fromValue(ComUnknownPtr(Value)); }

// The dispatch parameters in declaration order (not reversed as on
// Windows); an interface pointer travels as a ComUnknownPtr.
struct DISPPARAMS {
  QVariantList Args;
};

struct EXCEPINFO {
  QString Source;
  QString Description;
  DWORD HelpContext = 0;
  // The failing HRESULT that the exception carries.
  HRESULT Scode = 0;
};

struct FUNCDESC {
  DISPID memid = DISPID_UNKNOWN;
  QString Name;
  // A plain method unless the type information marks it as a property accessor.
  WORD invkind = DISPATCH_METHOD;
};

struct TLIBATTR {
  GUID guid;
  LCID lcid = 0;
  WORD wMajorVerNum = 0;
  WORD wMinorVerNum = 0;
};

struct ITypeInfo : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetGuid(GUID* Guid) = 0;
  virtual HRESULT GetName(QString* Name) = 0;
  virtual HRESULT GetFuncCount(UINT* Count) = 0;
  virtual HRESULT GetFuncDesc(UINT Index, FUNCDESC* Desc) = 0;
  virtual HRESULT GetIDsOfNames(const QStringList& Names, DISPID* Ids) = 0;
  // Calls the member DispID of the interface this type describes on
  // Instance (a pointer to that interface).
  virtual HRESULT Invoke(IUnknown* Instance, DISPID Id, WORD Flags, DISPPARAMS* Params, QVariant* Result,
                         EXCEPINFO* ExcepInfo, UINT* ArgErr) = 0;
};

struct ITypeLib : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Returns the count directly, where IDispatch::GetTypeInfoCount returns it through a pointer.
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT Index, ITypeInfo** Info) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFIID Guid, ITypeInfo** Info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR* Attr) = 0;
  virtual HRESULT GetName(QString* Name) = 0;
};

struct IDispatch : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetTypeInfoCount(UINT* Count) = 0;
  virtual HRESULT GetTypeInfo(UINT Index, LCID LocaleID, ITypeInfo** Info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, const QStringList& Names, LCID LocaleID, DISPID* Ids) = 0;
  virtual HRESULT Invoke(DISPID Id, REFIID riid, LCID LocaleID, WORD Flags, DISPPARAMS* Params, QVariant* Result,
                         EXCEPINFO* ExcepInfo, UINT* ArgErr) = 0;
};
inline constexpr const GUID& IID_IDispatch = IDispatch::Iid;

struct ISupportErrorInfo : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

struct IGlobalInterfaceTable : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x00000146, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Cookie receives the key by which GetInterfaceFromGlobal and RevokeInterfaceFromGlobal later
  // find this registration.
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* Unk, REFIID riid, DWORD* Cookie) = 0;
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD Cookie) = 0;
  virtual HRESULT GetInterfaceFromGlobal(DWORD Cookie, REFIID riid, void** ppv) = 0;
};
inline constexpr GUID CLSID_StdGlobalInterfaceTable{0x00000323, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
