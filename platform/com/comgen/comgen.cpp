// comgen: makes the C++ side of an interface description.
//
//   comgen DESCRIPTION.xml OUTDIR BASENAME
//
// writes OUTDIR/BASENAME.h (interfaces, IIDs, CLSIDs, the registration
// function), OUTDIR/BASENAME.cpp (proxies and adaptors) and
// OUTDIR/BASENAME_TypeLib.cpp (the description as the program file's
// .dusklane.typelib section, for the server program only).
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <zlib.h>

#include <cstdio>

#include "com/ComIdl.h"

namespace {

QString GuidInit(const GUID& g) {
  QString s = QStringLiteral("{0x%1, 0x%2, 0x%3, {")
                  .arg(g.Data1, 8, 16, QLatin1Char('0'))
                  .arg(g.Data2, 4, 16, QLatin1Char('0'))
                  .arg(g.Data3, 4, 16, QLatin1Char('0'));
  for (int i = 0; i < 8; ++i) {
    if (i) s += QStringLiteral(", ");
    s += QStringLiteral("0x%1").arg(g.Data4[i], 2, 16, QLatin1Char('0'));
  }
  return s + QStringLiteral("}}");
}

QString InType(const ComParamDesc& p) {
  switch (p.Type) {
    case 'i': return QStringLiteral("LONG");
    case 's': return QStringLiteral("const QString&");
    case 'd': return QStringLiteral("DATE");
    case 'b': return QStringLiteral("bool");
    case 'v': return QStringLiteral("const QVariant&");
    default: return p.Interface + QStringLiteral("*");
  }
}

QString ValueType(const ComParamDesc& p) {
  switch (p.Type) {
    case 'i': return QStringLiteral("LONG");
    case 's': return QStringLiteral("QString");
    case 'd': return QStringLiteral("DATE");
    case 'b': return QStringLiteral("bool");
    case 'v': return QStringLiteral("QVariant");
    default: return p.Interface + QStringLiteral("*");
  }
}

QString ParamType(const ComParamDesc& p) { return p.IsOut() ? ValueType(p) + QStringLiteral("*") : InType(p); }

// A QVariant argument slot read as the parameter's C++ value.
QString FromSlot(const ComParamDesc& p, const QString& slot) {
  switch (p.Type) {
    case 'i': return QStringLiteral("ComArgLong(%1)").arg(slot);
    case 's': return QStringLiteral("%1.toString()").arg(slot);
    case 'd': return QStringLiteral("ComArgDate(%1)").arg(slot);
    case 'b': return QStringLiteral("%1.toBool()").arg(slot);
    case 'v': return slot;
    default: return QStringLiteral("ComArgInterface<%1>(%2)").arg(p.Interface, slot);
  }
}

QString ToSlot(const ComParamDesc& p, const QString& value) {
  switch (p.Type) {
    case 'i': return QStringLiteral("QVariant::fromValue<int>(%1)").arg(value);
    case 's': return QStringLiteral("QVariant(%1)").arg(value);
    case 'd': return QStringLiteral("QVariant::fromValue<double>(%1)").arg(value);
    case 'b': return QStringLiteral("QVariant(%1)").arg(value);
    case 'v': return value;
    default: return QStringLiteral("VarFromUnknown(%1)").arg(value);
  }
}

QString Signature(const ComMethodDesc& m) {
  QStringList params;
  for (const auto& p : m.Params) params << ParamType(p) + QLatin1Char(' ') + p.Name;
  return QStringLiteral("HRESULT %1(%2)").arg(m.Name, params.join(QStringLiteral(", ")));
}

// Interfaces in an order where every base comes before the interfaces on it.
QList<const ComInterfaceDesc*> Ordered(const ComLibraryDesc& lib) {
  QList<const ComInterfaceDesc*> order;
  std::function<void(const ComInterfaceDesc*)> add = [&](const ComInterfaceDesc* i) {
    if (order.contains(i)) return;
    if (const auto* base = lib.Find(i->Base)) add(base);
    order << i;
  };
  for (const auto& i : lib.Interfaces) add(&i);
  return order;
}

// Own methods of an interface and of every interface below it, base first,
// with the interface that declares each.
QList<QPair<const ComInterfaceDesc*, int>> AllMethods(const ComLibraryDesc& lib, const ComInterfaceDesc* i) {
  QList<QPair<const ComInterfaceDesc*, int>> all;
  if (const auto* base = lib.Find(i->Base)) all = AllMethods(lib, base);
  for (int m = 0; m < i->Methods.size(); ++m) all.append({i, m});
  return all;
}

bool RootIsDispatch(const ComLibraryDesc& lib, const ComInterfaceDesc* i) {
  while (const auto* base = lib.Find(i->Base)) i = base;
  return i->Base == QLatin1String("IDispatch");
}

QString ByteArray(const QByteArray& bytes) {
  QString out;
  for (int i = 0; i < bytes.size(); ++i) {
    out += QStringLiteral("0x%1,").arg(static_cast<uchar>(bytes[i]), 2, 16, QLatin1Char('0'));
    if (i % 16 == 15) out += QLatin1Char('\n');
  }
  return out;
}

bool Write(const QString& path, const QString& text) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(text.toUtf8());
  return f.commit();
}

void AppendLe32(QByteArray& out, quint32 v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: comgen DESCRIPTION.xml OUTDIR BASENAME\n");
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "comgen: cannot read %s\n", argv[1]);
    return 1;
  }
  const QByteArray xml = in.readAll();
  ComLibraryDesc lib;
  QString error;
  if (!ParseComIdl(xml, lib, &error)) {
    std::fprintf(stderr, "comgen: %s: %s\n", argv[1], qPrintable(error));
    return 1;
  }
  for (const auto& i : lib.Interfaces)
    for (const auto& m : i.Methods)
      for (const auto& p : m.Params)
        if (p.Type == 'o' && p.Dir == ComParamDir::InOut) {
          std::fprintf(stderr, "comgen: %s.%s: in,out interface pointers are not supported\n", qPrintable(i.Name),
                       qPrintable(m.Name));
          return 1;
        }
  const QString outDir = QString::fromLocal8Bit(argv[2]);
  const QString base = QString::fromLocal8Bit(argv[3]);
  const auto order = Ordered(lib);

  // The header.
  QString h;
  h += QStringLiteral("// Made by comgen from %1; do not edit.\n#pragma once\n\n#include \"com/ComGenerated.h\"\n\n")
           .arg(QString::fromLocal8Bit(argv[1]).section(QLatin1Char('/'), -1));
  h += QStringLiteral("inline constexpr GUID LIBID_%1%2;\n").arg(lib.Name, GuidInit(lib.LibId));
  for (const auto& c : lib.CoClasses)
    h += QStringLiteral("inline constexpr GUID CLSID_%1%2;\n").arg(c.Name, GuidInit(c.Clsid));
  h += QLatin1Char('\n');
  for (const auto* i : order) h += QStringLiteral("struct %1;\n").arg(i->Name);
  for (const auto* i : order) {
    h += QStringLiteral("\n");
    if (!i->HelpString.isEmpty()) h += QStringLiteral("// %1\n").arg(i->HelpString);
    h += QStringLiteral("struct %1 : %2 {\n  using ComBase = %2;\n  static constexpr GUID Iid%3;\n").arg(i->Name, i->Base, GuidInit(i->Iid));
    for (const auto& m : i->Methods) {
      if (!m.HelpString.isEmpty()) h += QStringLiteral("  // %1\n").arg(m.HelpString);
      h += QStringLiteral("  virtual %1 = 0;\n").arg(Signature(m));
    }
    h += QStringLiteral("};\ninline constexpr const GUID& IID_%1 = %1::Iid;\n").arg(i->Name);
  }
  h += QStringLiteral("\n// Makes the proxies and adaptors of these interfaces known to COM; call once at start.\n");
  h += QStringLiteral("void Register%1();\n").arg(base);

  // Proxies and adaptors.
  QString c;
  c += QStringLiteral("// Made by comgen; do not edit.\n#include \"%1.h\"\n\nnamespace {\n\n").arg(base);
  c += QStringLiteral("const unsigned char kDescription[] = {\n%1};\n\n").arg(ByteArray(xml));
  for (const auto* i : order) c += QStringLiteral("const ComInterfaceInfo* g_%1 = nullptr;\n").arg(i->Name);
  for (const auto* i : order) {
    // Adaptor: one method call on a real object, arguments in C++ order.
    c += QStringLiteral("\nHRESULT Invoke_%1(IUnknown* Object, int Method, QVariantList& a) {\n").arg(i->Name);
    c += QStringLiteral("  ComPtr<%1> p;\n  HRESULT hr = Object->QueryInterface(%1::Iid, reinterpret_cast<void**>(&p));\n"
                        "  if (FAILED(hr)) return hr;\n  (void)a;\n  switch (Method) {\n")
             .arg(i->Name);
    for (int mi = 0; mi < i->Methods.size(); ++mi) {
      const auto& m = i->Methods[mi];
      c += QStringLiteral("    case %1: {\n").arg(mi);
      QStringList callArgs;
      for (int k = 0; k < m.Params.size(); ++k) {
        const auto& p = m.Params[k];
        const QString slot = QStringLiteral("a[%1]").arg(k);
        if (!p.IsOut()) {
          if (p.Type == 'o') {
            c += QStringLiteral("      const auto in%1 = %2;\n").arg(k).arg(FromSlot(p, slot));
            callArgs << QStringLiteral("in%1.Get()").arg(k);
          } else {
            callArgs << FromSlot(p, slot);
          }
        } else if (p.IsIn()) {
          c += QStringLiteral("      %1 v%2 = %3;\n").arg(ValueType(p)).arg(k).arg(FromSlot(p, slot));
          callArgs << QStringLiteral("&v%1").arg(k);
        } else {
          c += QStringLiteral("      %1 v%2{};\n").arg(ValueType(p)).arg(k);
          callArgs << QStringLiteral("&v%1").arg(k);
        }
      }
      c += QStringLiteral("      hr = p->%1(%2);\n").arg(m.Name, callArgs.join(QStringLiteral(", ")));
      for (int k = 0; k < m.Params.size(); ++k) {
        const auto& p = m.Params[k];
        if (!p.IsOut()) continue;
        c += QStringLiteral("      a[%1] = %2;\n").arg(k).arg(ToSlot(p, QStringLiteral("v%1").arg(k)));
        if (p.Type == 'o') c += QStringLiteral("      if (v%1) v%1->Release();\n").arg(k);
      }
      c += QStringLiteral("      return hr;\n    }\n");
    }
    c += QStringLiteral("  }\n  return DISP_E_MEMBERNOTFOUND;\n}\n");

    // Proxy: every method down to IUnknown, each through its own interface.
    c += QStringLiteral("\nclass %1_Proxy final : public %1, public ComProxyPart {\n public:\n"
                        "  explicit %1_Proxy(ComProxyCore* Core) : ComProxyPart(Core) {}\n"
                        "  IUnknown* Interface() override { return static_cast<%1*>(this); }\n"
                        "  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CoreQueryInterface(riid, ppv); }\n"
                        "  ULONG AddRef() override { return CoreAddRef(); }\n"
                        "  ULONG Release() override { return CoreRelease(); }\n")
             .arg(i->Name);
    if (RootIsDispatch(lib, i))
      c += QStringLiteral(
          "  HRESULT GetTypeInfoCount(UINT* Count) override { return ProxyGetTypeInfoCount(Count); }\n"
          "  HRESULT GetTypeInfo(UINT Index, LCID Lcid, ITypeInfo** Info) override { return ProxyGetTypeInfo(Index, Lcid, Info); }\n"
          "  HRESULT GetIDsOfNames(REFIID riid, const QStringList& Names, LCID Lcid, DISPID* Ids) override {\n"
          "    return ProxyGetIDsOfNames(riid, Names, Lcid, Ids);\n  }\n"
          "  HRESULT Invoke(DISPID Id, REFIID riid, LCID Lcid, WORD Flags, DISPPARAMS* Params, QVariant* Result,\n"
          "                 EXCEPINFO* ExcepInfo, UINT* ArgErr) override {\n"
          "    return ProxyInvoke(Id, riid, Lcid, Flags, Params, Result, ExcepInfo, ArgErr);\n  }\n");
    for (const auto& [owner, mi] : AllMethods(lib, i)) {
      const auto& m = owner->Methods[mi];
      c += QStringLiteral("  %1 override {\n    QVariantList a_;\n").arg(Signature(m));
      for (const auto& p : m.Params) {
        if (!p.IsOut()) c += QStringLiteral("    a_ << %1;\n").arg(ToSlot(p, p.Name));
        else if (p.IsIn())
          c += QStringLiteral("    if (!%1) return E_POINTER;\n    a_ << %2;\n").arg(p.Name, ToSlot(p, QLatin1Char('*') + p.Name));
        else
          c += QStringLiteral("    a_ << QVariant();\n");
      }
      c += QStringLiteral("    const HRESULT hr_ = Core->Call(g_%1, %2, a_);\n    if (FAILED(hr_)) return hr_;\n").arg(owner->Name).arg(mi);
      for (int k = 0; k < m.Params.size(); ++k) {
        const auto& p = m.Params[k];
        if (!p.IsOut()) continue;
        if (p.Type == 'o')
          c += QStringLiteral("    if (%1) *%1 = %2.Detach();\n").arg(p.Name, FromSlot(p, QStringLiteral("a_[%1]").arg(k)));
        else
          c += QStringLiteral("    if (%1) *%1 = %2;\n").arg(p.Name, FromSlot(p, QStringLiteral("a_[%1]").arg(k)));
      }
      c += QStringLiteral("    return hr_;\n  }\n");
    }
    c += QStringLiteral("};\n");
  }
  c += QStringLiteral("\n}  // namespace\n\nvoid Register%1() {\n  static const bool done = [] {\n"
                      "    const auto infos = ComRegisterDescription(kDescription, sizeof kDescription, {\n")
           .arg(base);
  for (const auto* i : order)
    c += QStringLiteral("        {%1::Iid, &Invoke_%1, [](ComProxyCore* Core) -> ComProxyPart* { return new %1_Proxy(Core); }},\n")
             .arg(i->Name);
  c += QStringLiteral("    });\n");
  for (int k = 0; k < order.size(); ++k) c += QStringLiteral("    g_%1 = infos[%2];\n").arg(order[k]->Name).arg(k);
  c += QStringLiteral("    return true;\n  }();\n  (void)done;\n}\n");

  // The type library blob.
  QByteArray blob("DUSKLANE.TYPELIB", 16);
  AppendLe32(blob, 1);
  AppendLe32(blob, static_cast<quint32>(xml.size()));
  AppendLe32(blob, static_cast<quint32>(crc32(0L, reinterpret_cast<const Bytef*>(xml.constData()), xml.size())));
  blob += xml;
  QString t;
  t += QStringLiteral("// Made by comgen; do not edit. The interface description as a section of the\n"
                      "// program file, where LoadTypeLibEx finds it.\n\n");
  t += QStringLiteral("extern \"C\" __attribute__((section(\".dusklane.typelib\"), used, retain))\n"
                      "const unsigned char %1_TypeLibBlob[] = {\n%2};\n")
           .arg(base, ByteArray(blob));

  if (!Write(outDir + QLatin1Char('/') + base + QStringLiteral(".h"), h) ||
      !Write(outDir + QLatin1Char('/') + base + QStringLiteral(".cpp"), c) ||
      !Write(outDir + QLatin1Char('/') + base + QStringLiteral("_TypeLib.cpp"), t)) {
    std::fprintf(stderr, "comgen: cannot write to %s\n", argv[2]);
    return 1;
  }
  return 0;
}
