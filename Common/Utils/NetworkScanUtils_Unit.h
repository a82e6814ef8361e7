// The recursive walk of the network browse list and the error lookup of
// that walk.
#pragma once

#include "win/NetResources.h"

using TNetResourceCallback = void (*)(const NETRESOURCEW& Resource, void* ParentNode, void* Context);

// Calls back each domain and each server below Container (null: the whole
// network); network containers are entered recursively. 0 or a Windows
// error.
DWORD EnumerateNetResources(NETRESOURCEW* Container, void* ParentNode, TNetResourceCallback Callback,
                            void* Context);
// ERROR_EXTENDED_ERROR becomes the network provider's own code when it can
// be read.
void ResolveExtendedNetError(DWORD& Error);
