// The control server's fixed identities, shared with its clients.
#pragma once

#include <QString>

#include "Tarnhub_TLB.h"

// The server class's GUID is its AppID too.
inline constexpr GUID APPID_DusklaneServer = CLSID_DusklaneServer;

inline const QString kServerAppIDTitle = QStringLiteral("Dusklane Control Server");
inline const QString kServerServiceName = QStringLiteral("QuorlinDusklaneControlServer5");
inline const QString kServerEventSource = QStringLiteral("Quorlin Dusklane");
inline const QString kServerMessageFile = QStringLiteral("Tarnhub.Messages.dll");
inline const QString kServerSettingsFile = QStringLiteral("\\ServerAppRegistry.xml");
inline const QString kServerProductName = QStringLiteral("Quorlin Dusklane");
