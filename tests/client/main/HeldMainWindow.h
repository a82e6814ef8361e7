// The console's main window made in a test's own process as the start-up
// makes it, but without its first connection: there is no server here; and
// the result cache opened as a connection opens it.
#pragma once

#include <QEvent>
#include <QObject>

#include <exception>

#include "ShutdownMain_Form.h"
#include "TAbstractAppDataBase_Unit.h"
#include "TClientDatabaseManager_Unit.h"

namespace test {

// Installed on the main window, it holds back the message that would start
// the first connection.
class THoldInitialization : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* Event) override {
    return Event->type() == TWindowMessageEvent::EventType(WM_INITIALIZE_APPLICATION);
  }
};

// Opens the result cache of a server data database as a connection opens
// it: its synchronization fails here (there is no server), so the
// listeners are told as the open tells them after it. True when it is open.
inline bool OpenResultCache() {
  TClientDatabaseManager* databases = ClientDatabaseManager();
  try {
    databases->ServerDataDatabaseOpened(
        QStringLiteral("Default"), QStringLiteral(R"(C:\ProgramData\Quorlin\Dusklane\v5\Data\Default)"),
        QStringLiteral("{6B0C2B7E-5D1A-4C55-9A43-0E3F0F6D8A11}"));
  } catch (const std::exception&) {
  }
  databases->NotifyDataDBOpened();
  return databases->GetCacheDatabase() && databases->GetCacheDatabase()->IsOpen();
}

}  // namespace test
