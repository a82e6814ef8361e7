/*
 * Loads a type library stored as an XML blob in a named section of an ELF64 little-endian file and
 * exposes it through reference-counted ITypeLib and ITypeInfo objects. LoadTypeLibEx finds the
 * section, checks the blob's magic, version and CRC, parses the XML into a ComLibraryDesc, and
 * wraps that in a TypeLib. The library description is held by shared_ptr, so every TypeInfo handed
 * out keeps it alive after the TypeLib is released. TypeInfo flattens an interface and its base
 * chain into one member list, resolves dispatch names and ids against it, and invokes through the
 * interface info found by IID.
 */
#include "com/ComTypeLib.h"

#include <QFile>

#include <zlib.h>

#include <atomic>
#include <memory>

#include "com/ComErrors.h"
#include "com/ComGenerated.h"

namespace {

constexpr char kSection[] = ".dusklane.typelib";
constexpr char kMagic[] = "DUSKLANE.TYPELIB";
// Header layout: 16 bytes of magic, then little-endian 4-byte version, XML length and CRC-32, 28
// bytes in all.
constexpr std::size_t kBlobHeader = 28;

// The count starts at zero: each creator calls AddRef once right after new, and Release deletes at
// zero; the protected destructor keeps deletion inside Release.
template <typename... Intfs>
class RefCounted : public Intfs... {
 public:
  ULONG AddRef() override { return ++FCount; }
  ULONG Release() override {
    const ULONG count = --FCount;
    if (count == 0) delete this;
    return count;
  }

 protected:
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> FCount{0};
};

// Index is the method's position in its own interface's Methods, which is what the interface
// info's Invoke takes, not its position in the flattened list.
struct Member {
  const ComInterfaceDesc* Owner;
  int Index;
  const ComMethodDesc* Method;
};

// The member name a dispatch client uses: properties without get_/put_.
QString DispName(const QString& Method) {
  if (Method.startsWith(QLatin1String("get_")) || Method.startsWith(QLatin1String("put_"))) return Method.mid(4);
  return Method;
}

WORD InvKind(const QString& Method) {
  if (Method.startsWith(QLatin1String("get_"))) return DISPATCH_PROPERTYGET;
  if (Method.startsWith(QLatin1String("put_"))) return DISPATCH_PROPERTYPUT;
  return DISPATCH_METHOD;
}

class TypeInfo final : public RefCounted<ITypeInfo> {
 public:
  TypeInfo(std::shared_ptr<const ComLibraryDesc> Library, const ComInterfaceDesc* Desc)
      : FLibrary(std::move(Library)), FDesc(Desc) {
    // Walks from the described interface up through Find(Base) until no base is found; prepending
    // each level puts base members first. Example: a base with 2 methods and a derived interface
    // with 3 give base0, base1, then the derived three.
    for (const ComInterfaceDesc* i = FDesc; i; i = FLibrary->Find(i->Base)) {
      QList<Member> own;
      for (int m = 0; m < i->Methods.size(); ++m) own << Member{i, m, &i->Methods[m]};
      FMembers = own + FMembers;
    }
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComQueryTable<ITypeInfo>(this, riid, ppv); }
  HRESULT GetGuid(GUID* Guid) override {
    *Guid = FDesc->Iid;
    return S_OK;
  }
  HRESULT GetName(QString* Name) override {
    *Name = FDesc->Name;
    return S_OK;
  }
  HRESULT GetFuncCount(UINT* Count) override {
    *Count = static_cast<UINT>(FMembers.size());
    return S_OK;
  }
  HRESULT GetFuncDesc(UINT Index, FUNCDESC* Desc) override {
    if (Index >= static_cast<UINT>(FMembers.size())) return DISP_E_BADINDEX;
    const ComMethodDesc* m = FMembers[Index].Method;
    Desc->memid = m->DispId;
    Desc->Name = DispName(m->Name);
    Desc->invkind = InvKind(m->Name);
    return S_OK;
  }
  HRESULT GetIDsOfNames(const QStringList& Names, DISPID* Ids) override {
    if (Names.isEmpty() || !Ids) return E_INVALIDARG;
    // Every slot is cleared first, and only the first name, the member, is resolved: any further
    // names leave DISP_E_UNKNOWNNAME with Ids[0] set. The match ignores case and get_/put_, so the
    // first of a getter or setter pair in list order answers.
    for (int i = 0; i < Names.size(); ++i) Ids[i] = DISPID_UNKNOWN;
    for (const Member& m : FMembers)
      if (DispName(m.Method->Name).compare(Names[0], Qt::CaseInsensitive) == 0) {
        Ids[0] = m.Method->DispId;
        return Names.size() == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT Invoke(IUnknown* Instance, DISPID Id, WORD Flags, DISPPARAMS* Params, QVariant* Result,
                 EXCEPINFO* ExcepInfo, UINT* ArgErr) override {
    const Member* target = nullptr;
    for (const Member& m : FMembers) {
      if (m.Method->DispId != Id) continue;
      const WORD kind = InvKind(m.Method->Name);
      // Put flags select only put_ members; otherwise the member kind must share a bit with Flags,
      // so METHOD|PROPERTYGET accepts either a method or a getter with this id. The first match in
      // list order wins.
      if (((Flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && kind == DISPATCH_PROPERTYPUT) ||
          (!(Flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && (kind & Flags))) {
        target = &m;
        break;
      }
    }
    if (!target) return DISP_E_MEMBERNOTFOUND;
    const ComInterfaceInfo* info = ComFindInterfaceInfo(target->Owner->Iid);
    if (!info) return E_NOTIMPL;
    const QList<ComParamDesc>& params = target->Method->Params;
    // A trailing Retval parameter is not passed by the caller. Example: 3 params, the last Retval,
    // means the caller passes 2 and an empty slot is appended to receive the result.
    const bool hasRetval = !params.isEmpty() && params.last().Retval;
    const int expected = static_cast<int>(params.size()) - (hasRetval ? 1 : 0);
    QVariantList args = Params ? Params->Args : QVariantList();
    if (args.size() != expected) return DISP_E_BADPARAMCOUNT;
    if (hasRetval) args << QVariant();
    HRESULT hr;
    try {
      // Exceptions thrown by the implementation become an HRESULT here rather than crossing the
      // dispatch boundary.
      hr = info->Invoke(Instance, target->Index, args);
    } catch (...) {
      hr = HandleSafeCallException(std::current_exception());
    }
    if (FAILED(hr)) {
      TErrorInfo error;
      // Exception details are filled only when the caller gave ExcepInfo and error info is
      // available; Scode carries the failing HRESULT.
      if (ExcepInfo && GetErrorInfo(error) == S_OK) {
        ExcepInfo->Description = error.Description;
        ExcepInfo->Source = error.Source;
        ExcepInfo->HelpContext = error.HelpContext;
        ExcepInfo->Scode = hr;
      }
      if (ArgErr) *ArgErr = 0;
      return hr;
    }
    // Out parameters are copied back by position into the caller's argument list, and the appended
    // retval slot into Result.
    if (Params)
      for (int i = 0; i < expected; ++i)
        if (params[i].IsOut()) Params->Args[i] = args[i];
    if (hasRetval && Result) *Result = args.last();
    return S_OK;
  }

 private:
  std::shared_ptr<const ComLibraryDesc> FLibrary;
  const ComInterfaceDesc* FDesc;
  QList<Member> FMembers;
};

class TypeLib final : public RefCounted<ITypeLib> {
 public:
  explicit TypeLib(std::shared_ptr<const ComLibraryDesc> Library) : FLibrary(std::move(Library)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComQueryTable<ITypeLib>(this, riid, ppv); }
  UINT GetTypeInfoCount() override { return static_cast<UINT>(FLibrary->Interfaces.size()); }
  HRESULT GetTypeInfo(UINT Index, ITypeInfo** Info) override {
    if (!Info) return E_POINTER;
    *Info = nullptr;
    if (Index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
    return Make(&FLibrary->Interfaces[Index], Info);
  }
  HRESULT GetTypeInfoOfGuid(REFIID Guid, ITypeInfo** Info) override {
    if (!Info) return E_POINTER;
    *Info = nullptr;
    for (const auto& i : FLibrary->Interfaces)
      if (i.Iid == Guid) return Make(&i, Info);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR* Attr) override {
    Attr->guid = FLibrary->LibId;
    Attr->lcid = FLibrary->Lcid;
    Attr->wMajorVerNum = FLibrary->Major;
    Attr->wMinorVerNum = FLibrary->Minor;
    return S_OK;
  }
  HRESULT GetName(QString* Name) override {
    *Name = FLibrary->Name;
    return S_OK;
  }
  const ComLibraryDesc& Description() const { return *FLibrary; }

 private:
  // Each call builds a fresh TypeInfo with one reference owned by the caller, sharing this
  // library's description.
  HRESULT Make(const ComInterfaceDesc* Desc, ITypeInfo** Info) {
    *Info = new TypeInfo(FLibrary, Desc);
    (*Info)->AddRef();
    return S_OK;
  }
  std::shared_ptr<const ComLibraryDesc> FLibrary;
};

// Reads Size bytes at At as a little-endian value: bytes 34 12 give 0x1234. The caller keeps
// At+Size inside Bytes.
quint64 Le(const QByteArray& Bytes, qint64 At, int Size) {
  quint64 value = 0;
  for (int i = Size - 1; i >= 0; --i) value = (value << 8) | static_cast<uchar>(Bytes[At + i]);
  return value;
}

// Reads Count bytes at Offset, or nothing when the file does not hold them.
bool ReadAt(QFile& File, quint64 Offset, quint64 Count, QByteArray& Out) {
  const auto size = static_cast<quint64>(File.size());
  // Comparing Count with size - Offset avoids overflow of Offset + Count; reads are capped at 1
  // GiB.
  if (Offset > size || Count > size - Offset || Count > (1u << 30)) return false;
  if (!File.seek(static_cast<qint64>(Offset))) return false;
  Out = File.read(static_cast<qint64>(Count));
  return static_cast<quint64>(Out.size()) == Count;
}

// The bytes of the typelib section of an ELF64 little-endian file.
bool FindSection(QFile& File, QByteArray& Section) {
  QByteArray header;
  // ELF identification: magic, class 2 (64-bit) and data 1 (little-endian); then e_shoff,
  // e_shentsize, e_shnum and e_shstrndx at their ELF64 offsets.
  if (!ReadAt(File, 0, 64, header) || !header.startsWith("\x7F" "ELF") || header[4] != 2 || header[5] != 1) return false;
  const quint64 shoff = Le(header, 0x28, 8);
  const quint64 entsize = Le(header, 0x3A, 2);
  const quint64 shnum = Le(header, 0x3C, 2);
  const quint64 shstrndx = Le(header, 0x3E, 2);
  // Entries of at least 64 bytes hold every field read below.
  if (entsize < 64 || shnum == 0 || shstrndx >= shnum) return false;
  QByteArray table;
  // The table is capped at 1 MiB; dividing rather than multiplying keeps the check free of
  // overflow.
  if (shnum > (1u << 20) / entsize || !ReadAt(File, shoff, shnum * entsize, table)) return false;
  // Section header fields: 0x00 name offset, 0x04 type, 0x18 file offset, 0x20 size.
  auto field = [&](quint64 Index, int At, int Size) { return Le(table, static_cast<qint64>(Index * entsize + At), Size); };
  QByteArray names;
  if (!ReadAt(File, field(shstrndx, 0x18, 8), field(shstrndx, 0x20, 8), names)) return false;
  // The trailing NUL makes a longer name that merely starts with the section name fail to match.
  const QByteArray wanted = QByteArray(kSection) + '\0';
  for (quint64 i = 0; i < shnum; ++i) {
    const quint64 name = field(i, 0x00, 4);
    if (field(i, 0x04, 4) == 8) continue;  // SHT_NOBITS holds no bytes
    if (name >= static_cast<quint64>(names.size()) ||
        names.mid(static_cast<qsizetype>(name), wanted.size()) != wanted)
      continue;
    // The first section with the name decides; a failed read there is not retried on later
    // sections.
    return ReadAt(File, field(i, 0x18, 8), field(i, 0x20, 8), Section);
  }
  return false;
}

bool ParseBlob(const QByteArray& Section, ComLibraryDesc& Library) {
  if (static_cast<std::size_t>(Section.size()) < kBlobHeader || !Section.startsWith(QByteArray(kMagic, 16))) return false;
  if (Le(Section, 16, 4) != 1) return false;
  const quint64 length = Le(Section, 20, 4);
  const quint64 crc = Le(Section, 24, 4);
  // Section holds at least kBlobHeader bytes here, so the subtraction cannot wrap.
  if (length > static_cast<quint64>(Section.size()) - kBlobHeader) return false;
  const QByteArray xml = Section.mid(kBlobHeader, static_cast<qsizetype>(length));
  // The CRC covers only the XML bytes, not the header.
  if (crc32(0L, reinterpret_cast<const Bytef*>(xml.constData()), static_cast<uInt>(xml.size())) != crc) return false;
  return ParseComIdl(xml, Library);
}

}  // namespace

bool TypeLibDescription(ITypeLib* Lib, ComLibraryDesc& Description) {
  // Only libraries made by this file carry a description; any other ITypeLib answers false. The
  // description is returned by assignment.
  const auto* lib = dynamic_cast<TypeLib*>(Lib);
  if (!lib) return false;
  Description = lib->Description();
  return true;
}

HRESULT CreateTypeLibFromDescription(const ComLibraryDesc& Description, ITypeLib** Lib) {
  if (!Lib) return E_POINTER;
  *Lib = new TypeLib(std::make_shared<const ComLibraryDesc>(Description));
  (*Lib)->AddRef();
  return S_OK;
}

HRESULT LoadTypeLibEx(const QString& File, REGKIND, ITypeLib** Lib) {
  if (!Lib) return E_POINTER;
  *Lib = nullptr;
  QFile file(File);
  QByteArray section;
  ComLibraryDesc library;
  // Any failure to open, locate or parse yields TYPE_E_CANTLOADLIBRARY with *Lib left null; the
  // registration kind is not used.
  if (!file.open(QIODevice::ReadOnly) || !FindSection(file, section) || !ParseBlob(section, library))
    return TYPE_E_CANTLOADLIBRARY;
  return CreateTypeLibFromDescription(library, Lib);
}
