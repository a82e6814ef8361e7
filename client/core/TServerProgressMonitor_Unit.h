// The local proxy of one operation that runs in the control server: it
// shows the server's caption, status text and percent in the progress
// views' "Server" scope and turns a cancel into a request to the server.
#pragma once

#include <QString>

#include <vector>

#include "TAbstractProgressMonitor_Unit.h"

inline const QString ServerScopeName = QStringLiteral("Server");

class TServerProgressMonitor : public TAbstractProgressMonitor {
 public:
  TServerProgressMonitor(int ServerID, int ServerParentID, int Percent, const QString& Caption,
                         const QString& Text);

  // The inherited data with the server's caption.
  void GetProgressData(TProgressData& Data) override;
  // Marks the monitor and its children canceled, then asks the client
  // progress manager to cancel them on the server.
  void Cancel() override;
  QString GetScopeName() override { return ServerScopeName; }
  // Links the child without touching this monitor's percent, which comes
  // from the server alone.
  void AddChild(TAbstractProgressMonitor* Child) override;
  // A server parent gets its percent from the server: a child's change
  // reaches only a parent of another kind.
  void NotifyParent(TAbstractProgressMonitor* Source, double Delta) override;

  // The server ids of this monitor and of its descendants, in child order,
  // that are marked canceled.
  void CollectCanceledIDs(std::vector<int>& IDs);
  // The server monitors below this one, depth first.
  void CollectDescendants(std::vector<TServerProgressMonitor*>& Descendants);
  // Whether a progress view still holds this monitor or one below it.
  bool IsTreeInUse();

  const int ServerID;
  const int ServerParentID;
  const QString Caption;
  // Set while the monitor is registered with its scope (main thread only).
  bool Registered = false;
};
