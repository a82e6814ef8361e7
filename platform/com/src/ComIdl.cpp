/*
 * Reads and writes the D-Bus introspection XML that describes COM interfaces, and converts GUIDs
 * to and from braced text. ParseComIdl walks the XML as a stream, keeping pointers to the
 * interface, method and argument whose element is open so that annotations land on the innermost
 * one, and checks each method as its element closes. References between interfaces, bases and
 * coclasses are checked once the whole document is read, so their order in the XML does not
 * matter. ComIntrospectionXml writes the other direction for exported objects, listing in
 * arguments before out arguments as the signatures do.
 */
#include "com/ComIdl.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Each D-Bus name and annotation of this system starts with this prefix.
const QString kPrefix = QLatin1String(kComNamePrefix);

bool Fail(QString* Error, const QString& Reason) {
  if (Error) *Error = Reason;
  return false;
}

// An annotation without the prefix gives an empty key, and the parser ignores it.
QString Annotation(const QString& Name) { return Name.startsWith(kPrefix) ? Name.mid(kPrefix.size()) : QString(); }

bool ValidIdentifier(const QString& Name) {
  // A C identifier: a letter or underscore, then letters, digits or underscores; an empty name
  // fails.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return re.match(Name).hasMatch();
}

}  // namespace

QString GuidToString(const GUID& g) {
  // Each field is zero-padded to its width, for example Data1 0x1A gives 0000001A, and the whole
  // result is upper-cased.
  return QStringLiteral("{%1-%2-%3-%4%5-%6%7%8%9%10%11}")
      .arg(g.Data1, 8, 16, QLatin1Char('0'))
      .arg(g.Data2, 4, 16, QLatin1Char('0'))
      .arg(g.Data3, 4, 16, QLatin1Char('0'))
      .arg(g.Data4[0], 2, 16, QLatin1Char('0'))
      .arg(g.Data4[1], 2, 16, QLatin1Char('0'))
      .arg(g.Data4[2], 2, 16, QLatin1Char('0'))
      .arg(g.Data4[3], 2, 16, QLatin1Char('0'))
      .arg(g.Data4[4], 2, 16, QLatin1Char('0'))
      .arg(g.Data4[5], 2, 16, QLatin1Char('0'))
      .arg(g.Data4[6], 2, 16, QLatin1Char('0'))
      .arg(g.Data4[7], 2, 16, QLatin1Char('0'))
      .toUpper();
}

bool StringToGuid(const QString& Text, GUID& Guid) {
  static const QRegularExpression re(QStringLiteral(
      "^\\{([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})\\}$"));
  const auto m = re.match(Text);
  if (!m.hasMatch()) return false;
  GUID g;
  // Eight hex digits always fit in 32 bits, so the conversion cannot overflow.
  g.Data1 = m.captured(1).toUInt(nullptr, 16);
  g.Data2 = static_cast<std::uint16_t>(m.captured(2).toUInt(nullptr, 16));
  g.Data3 = static_cast<std::uint16_t>(m.captured(3).toUInt(nullptr, 16));
  // The 16 digits are cut into 8 pairs: digits 0 and 1 give Data4[0], digits 14 and 15 give
  // Data4[7].
  const QString tail = m.captured(4) + m.captured(5);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(tail.mid(2 * i, 2).toUInt(nullptr, 16));
  // Guid is written only on a match, so a failed parse leaves it as it was.
  Guid = g;
  return true;
}

// A linear search by short name, the name without prefix, giving null when none matches.
const ComInterfaceDesc* ComLibraryDesc::Find(const QString& ShortName) const {
  for (const auto& i : Interfaces)
    if (i.Name == ShortName) return &i;
  return nullptr;
}

bool ParseComIdl(const QByteArray& Xml, ComLibraryDesc& Library, QString* Error) {
  // Everything is built in a local copy that reaches Library only at the end, so a failing parse
  // leaves Library unchanged.
  ComLibraryDesc lib;
  bool haveLib = false;
  QXmlStreamReader xml(Xml);
  ComInterfaceDesc* iface = nullptr;
  bool inTypeLib = false;
  ComMethodDesc* method = nullptr;
  ComParamDesc* param = nullptr;
  bool haveIid = false;

  // Runs as each method element closes, once all its arguments are known.
  auto finishMethod = [&]() -> bool {
    // The retval parameter goes last; signatures in D-Bus order.
    int retval = -1;
    for (int i = 0; i < method->Params.size(); ++i)
      if (method->Params[i].Retval) {
        // A retval must be out only: an in or in,out retval, or a second retval, fails.
        if (retval >= 0 || !method->Params[i].IsOut() || method->Params[i].IsIn())
          return Fail(Error, QStringLiteral("method %1: a bad retval").arg(method->Name));
        retval = i;
      }
    // Example: a (in) then b (out, retval) passes; b (out, retval) then a (in) fails because b is
    // not last.
    if (retval >= 0 && retval != method->Params.size() - 1)
      return Fail(Error, QStringLiteral("method %1: the retval is not last").arg(method->Name));
    // A method without a reply cannot return anything, so no out or in,out parameter is allowed.
    if (method->NoReply)
      for (const auto& p : method->Params)
        if (p.IsOut()) return Fail(Error, QStringLiteral("method %1: no reply, yet an out parameter").arg(method->Name));
    // An in,out parameter adds its type to both signatures: x in 'i', y in,out 's', z out 'd' give
    // in signature "is" and out signature "sd".
    for (const auto& p : method->Params) {
      if (p.IsIn()) method->InSignature += QLatin1Char(p.Type);
      if (p.IsOut()) method->OutSignature += QLatin1Char(p.Type);
    }
    return true;
  };

  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const auto name = xml.name();
      const auto attrs = xml.attributes();
      // The root node carries nothing of its own; only its children are read.
      if (name == QLatin1String("node")) continue;
      if (name == QLatin1String("interface")) {
        const QString dbusName = attrs.value(QLatin1String("name")).toString();
        // The library's own description arrives as this special interface, whose annotations fill
        // the library fields instead of an interface.
        if (dbusName == QLatin1String(kComTypeLibInterface)) {
          inTypeLib = haveLib = true;
          continue;
        }
        if (!dbusName.startsWith(kPrefix) || !ValidIdentifier(dbusName.mid(kPrefix.size())))
          return Fail(Error, QStringLiteral("interface %1: not a name of this system").arg(dbusName));
        lib.Interfaces.append(ComInterfaceDesc{});
        // A new interface starts with IUnknown as its base and no IID; an IID annotation must come
        // before its element closes.
        iface = &lib.Interfaces.last();
        iface->DBusName = dbusName;
        iface->Name = dbusName.mid(kPrefix.size());
        iface->Base = QStringLiteral("IUnknown");
        haveIid = false;
      } else if (name == QLatin1String("method")) {
        if (!iface) return Fail(Error, QStringLiteral("a method outside an interface"));
        iface->Methods.append(ComMethodDesc{});
        method = &iface->Methods.last();
        method->Name = attrs.value(QLatin1String("name")).toString();
        if (!ValidIdentifier(method->Name)) return Fail(Error, QStringLiteral("a bad method name"));
      } else if (name == QLatin1String("arg")) {
        if (!method) return Fail(Error, QStringLiteral("an argument outside a method"));
        const QString argName = attrs.value(QLatin1String("name")).toString();
        const QString type = attrs.value(QLatin1String("type")).toString();
        const bool out = attrs.value(QLatin1String("direction")) == QLatin1String("out");
        if (!ValidIdentifier(argName))
          return Fail(Error, QStringLiteral("method %1: a bad argument name").arg(method->Name));
        // Only the D-Bus codes for int32, string, double, boolean, variant and object path are
        // accepted, one character per argument.
        if (type.size() != 1 || !QStringLiteral("isdbvo").contains(type))
          return Fail(Error, QStringLiteral("method %1: type %2 not supported").arg(method->Name, type));
        param = nullptr;
        // An out argument named like an earlier in argument merges into it as in,out and must keep
        // its type.
        if (out)
          for (auto& p : method->Params)
            if (p.Name == argName && p.Dir == ComParamDir::In) {
              if (p.Type != type[0].toLatin1())
                return Fail(Error, QStringLiteral("method %1: in,out %2 changes type").arg(method->Name, argName));
              p.Dir = ComParamDir::InOut;
              param = &p;
            }
        // Otherwise a repeated name fails, including an out argument after an out or in,out
        // argument of the same name.
        if (!param) {
          for (const auto& p : method->Params)
            if (p.Name == argName)
              return Fail(Error, QStringLiteral("method %1: argument %2 twice").arg(method->Name, argName));
          method->Params.append(ComParamDesc{});
          param = &method->Params.last();
          param->Name = argName;
          param->Type = type[0].toLatin1();
          param->Dir = out ? ComParamDir::Out : ComParamDir::In;
        }
      } else if (name == QLatin1String("annotation")) {
        const QString key = Annotation(attrs.value(QLatin1String("name")).toString());
        const QString value = attrs.value(QLatin1String("value")).toString();
        if (key.isEmpty()) continue;
        // An annotation goes to the innermost open element: argument, then method, then interface,
        // then library description; unknown keys are ignored.
        if (param) {
          if (key == QLatin1String("Interface")) param->Interface = value;
          else if (key == QLatin1String("Retval")) param->Retval = value == QLatin1String("true");
          else if (key == QLatin1String("Type")) param->TypeName = value;
          else if (key == QLatin1String("Default")) param->Default = value;
        } else if (method) {
          if (key == QLatin1String("DispId")) {
            bool ok = false;
            // Base 0 accepts decimal, hex with 0x, or octal with a leading 0.
            method->DispId = value.toInt(&ok, 0);
            if (!ok) return Fail(Error, QStringLiteral("method %1: a bad DispId").arg(method->Name));
          } else if (key == QLatin1String("HelpString")) {
            method->HelpString = value;
          } else if (key == QLatin1String("NoReply")) {
            method->NoReply = value == QLatin1String("true");
          }
        } else if (iface) {
          if (key == QLatin1String("IID")) {
            if (!StringToGuid(value, iface->Iid)) return Fail(Error, QStringLiteral("%1: a bad IID").arg(iface->Name));
            haveIid = true;
          } else if (key == QLatin1String("Base")) {
            iface->Base = value;
          } else if (key == QLatin1String("Dual")) {
            iface->Dual = value == QLatin1String("true");
          } else if (key == QLatin1String("HelpString")) {
            iface->HelpString = value;
          }
        } else if (inTypeLib) {
          if (key == QLatin1String("Library")) {
            lib.Name = value;
          } else if (key == QLatin1String("LibID")) {
            if (!StringToGuid(value, lib.LibId)) return Fail(Error, QStringLiteral("a bad LIBID"));
          } else if (key == QLatin1String("Version")) {
            // "1.2" gives Major 1 and Minor 2, and a missing part reads as 0.
            const QStringList parts = value.split(QLatin1Char('.'));
            lib.Major = static_cast<WORD>(parts.value(0).toUInt());
            lib.Minor = static_cast<WORD>(parts.value(1).toUInt());
          } else if (key == QLatin1String("Locale")) {
            lib.Lcid = value.toUInt(nullptr, 0);
          } else if (key == QLatin1String("HelpString")) {
            lib.HelpString = value;
          } else if (key == QLatin1String("CoClass")) {
            // "Name {CLSID} IDefault IOther ..."
            const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            ComCoClassDesc co;
            // At least a name, a braced CLSID and one interface are needed.
            if (parts.size() < 3 || !ValidIdentifier(parts[0]) || !StringToGuid(parts[1], co.Clsid))
              return Fail(Error, QStringLiteral("a bad coclass"));
            co.Name = parts[0];
            co.Interfaces = parts.mid(2);
            lib.CoClasses.append(co);
          } else if (key == QLatin1String("CoClassHelpString")) {
            // In "Name text", the text after the first space goes to the coclass of that name from
            // an earlier CoClass annotation; a coclass declared later gets none.
            const qsizetype space = value.indexOf(QLatin1Char(' '));
            for (auto& co : lib.CoClasses)
              if (space > 0 && co.Name == value.left(space)) co.HelpString = value.mid(space + 1);
          }
        }
      } else {
        // Unknown elements are skipped with all their children, so annotations nested there are
        // never read.
        xml.skipCurrentElement();
      }
    } else if (token == QXmlStreamReader::EndElement) {
      const auto name = xml.name();
      if (name == QLatin1String("arg")) {
        // Later annotations go to the method again.
        param = nullptr;
      } else if (name == QLatin1String("method")) {
        if (!finishMethod()) return false;
        method = nullptr;
      } else if (name == QLatin1String("interface")) {
        if (iface && !haveIid) return Fail(Error, QStringLiteral("%1: no IID").arg(iface->Name));
        iface = nullptr;
        // Closing any interface also ends the library description, which sets no iface and so
        // needs no IID.
        inTypeLib = false;
      }
    }
  }
  if (xml.hasError()) return Fail(Error, xml.errorString());
  // A document without the library interface, or without its Library annotation, is refused.
  if (!haveLib || lib.Name.isEmpty()) return Fail(Error, QStringLiteral("no library description"));

  for (const auto& i : lib.Interfaces) {
    // A base may be IUnknown, IDispatch or any interface in this library, whether it comes earlier
    // or later in the document.
    if (i.Base != QLatin1String("IUnknown") && i.Base != QLatin1String("IDispatch") && !lib.Find(i.Base))
      return Fail(Error, QStringLiteral("%1: unknown base %2").arg(i.Name, i.Base));
    for (const auto& m : i.Methods)
      for (const auto& p : m.Params)
        if (p.Type == 'o' && p.Interface != QLatin1String("IUnknown") && p.Interface != QLatin1String("IDispatch") &&
            !lib.Find(p.Interface))
          return Fail(Error, QStringLiteral("%1.%2: unknown interface of %3").arg(i.Name, m.Name, p.Name));
  }
  for (const auto& c : lib.CoClasses)
    for (const auto& name : c.Interfaces)
      if (!lib.Find(name)) return Fail(Error, QStringLiteral("coclass %1: unknown interface %2").arg(c.Name, name));
  Library = lib;
  return true;
}

QString ComIntrospectionXml(const QList<const ComInterfaceDesc*>& Interfaces, const QStringList& Children) {
  QString text;
  QXmlStreamWriter xml(&text);
  xml.writeStartElement(QStringLiteral("node"));
  // Every node first offers the standard Introspectable interface, whose Introspect method returns
  // this XML as a string.
  xml.writeStartElement(QStringLiteral("interface"));
  xml.writeAttribute(QStringLiteral("name"), QStringLiteral("org.freedesktop.DBus.Introspectable"));
  xml.writeStartElement(QStringLiteral("method"));
  xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Introspect"));
  xml.writeStartElement(QStringLiteral("arg"));
  xml.writeAttribute(QStringLiteral("name"), QStringLiteral("xml"));
  xml.writeAttribute(QStringLiteral("type"), QStringLiteral("s"));
  xml.writeAttribute(QStringLiteral("direction"), QStringLiteral("out"));
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndElement();
  for (const ComInterfaceDesc* i : Interfaces) {
    xml.writeStartElement(QStringLiteral("interface"));
    xml.writeAttribute(QStringLiteral("name"), i->DBusName);
    for (const auto& m : i->Methods) {
      xml.writeStartElement(QStringLiteral("method"));
      xml.writeAttribute(QStringLiteral("name"), m.Name);
      auto writeArg = [&](const ComParamDesc& p, const char* direction) {
        xml.writeStartElement(QStringLiteral("arg"));
        xml.writeAttribute(QStringLiteral("name"), p.Name);
        xml.writeAttribute(QStringLiteral("type"), QString(QLatin1Char(p.Type)));
        xml.writeAttribute(QStringLiteral("direction"), QLatin1String(direction));
        xml.writeEndElement();
      };
      // In parameters first, then out parameters, each in declaration order; an in,out parameter
      // appears in both lists.
      for (const auto& p : m.Params)
        if (p.IsIn()) writeArg(p, "in");
      for (const auto& p : m.Params)
        if (p.IsOut()) writeArg(p, "out");
      xml.writeEndElement();
    }
    xml.writeEndElement();
  }
  // Child object paths are listed as empty node elements by name.
  for (const QString& child : Children) {
    xml.writeStartElement(QStringLiteral("node"));
    xml.writeAttribute(QStringLiteral("name"), child);
    xml.writeEndElement();
  }
  xml.writeEndElement();
  return text;
}
