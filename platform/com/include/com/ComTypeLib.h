// Type libraries: the interface description a server program carries as its
// .dusklane.typelib section ("DUSKLANE.TYPELIB", format, XML length and
// CRC-32 of the XML as 32-bit little-endian values, then the XML in UTF-8).
#pragma once

#include <QString>

#include "com/ComIdl.h"
#include "com/ComTypes.h"

enum REGKIND { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 };

// Loads the type library of a program file. The file is untrusted: every
// offset and length is checked. TYPE_E_CANTLOADLIBRARY for a missing file,
// no section or a broken blob.
HRESULT LoadTypeLibEx(const QString& File, REGKIND RegKind, ITypeLib** Lib);

// The whole description behind a type library made here (coclasses,
// parameters); false for any other object.
bool TypeLibDescription(ITypeLib* Lib, ComLibraryDesc& Description);

// The type library of a description already in memory.
HRESULT CreateTypeLibFromDescription(const ComLibraryDesc& Description, ITypeLib** Lib);
