// The interface description: one D-Bus introspection XML whose interfaces
// (com.quorlin.Dusklane.<name>) carry the COM attributes as annotations, and
// whose interface com.quorlin.Dusklane.TypeLib, which nothing implements,
// describes the library (name, LIBID, version, locale, coclasses).
//
// Argument types: i (long), s (BSTR), d (DATE), b (boolean), v (VARIANT),
// o (interface pointer, named by the Interface annotation). A parameter may
// carry Type (the library's type, "GUID" over s) and Default; a method
// NoReply (sent without waiting); the library CoClassHelpString
// ("Name text"). An "out" argument
// with the name of an earlier "in" argument makes that parameter in,out; an
// argument annotated Retval is the last parameter.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "com/ComTypes.h"

inline constexpr char kComNamePrefix[] = "com.quorlin.Dusklane.";
inline constexpr char kComTypeLibInterface[] = "com.quorlin.Dusklane.TypeLib";

enum class ComParamDir { In, Out, InOut };

struct ComParamDesc {
  QString Name;
  char Type = 'i';
  ComParamDir Dir = ComParamDir::In;
  bool Retval = false;
  QString Interface;  // for 'o': the short interface name
  QString TypeName;   // the library's type when the wire type is not it ("GUID" for 's')
  QString Default;    // the default value of an optional in parameter
  bool IsIn() const { return Dir != ComParamDir::Out; }
  bool IsOut() const { return Dir != ComParamDir::In; }
};

struct ComMethodDesc {
  QString Name;
  DISPID DispId = DISPID_UNKNOWN;
  QString HelpString;
  QList<ComParamDesc> Params;  // in C++ order
  QString InSignature;          // D-Bus signature of the call
  QString OutSignature;         // D-Bus signature of the reply
  bool NoReply = false;         // sent without waiting (no out parameters)
};

struct ComInterfaceDesc {
  QString Name;      // short name, "ITestServer"
  QString DBusName;  // "com.quorlin.Dusklane.ITestServer"
  GUID Iid;
  QString Base;      // "IUnknown", "IDispatch" or another interface's short name
  bool Dual = false;
  QString HelpString;
  QList<ComMethodDesc> Methods;  // own methods only
};

struct ComCoClassDesc {
  QString Name;
  GUID Clsid;
  QString HelpString;
  QStringList Interfaces;  // the first is the default
};

struct ComLibraryDesc {
  QString Name;
  GUID LibId;
  WORD Major = 0;
  WORD Minor = 0;
  LCID Lcid = 0;
  QString HelpString;
  QList<ComInterfaceDesc> Interfaces;
  QList<ComCoClassDesc> CoClasses;

  const ComInterfaceDesc* Find(const QString& ShortName) const;
};

// False with a reason for a description that is not well-formed or breaks
// the rules above.
bool ParseComIdl(const QByteArray& Xml, ComLibraryDesc& Library, QString* Error = nullptr);

// The introspection data of an object that implements Interfaces, with the
// names of the nodes below it.
QString ComIntrospectionXml(const QList<const ComInterfaceDesc*>& Interfaces, const QStringList& Children = {});
