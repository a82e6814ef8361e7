// The diagnostic window of desktop mode: the paths of the open databases
// with open and close buttons, the ids of the connected clients, the self
// test and the cancel of all operations. Closing it stops the server.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <mutex>
#include <vector>

#include "win/WinTypes.h"

class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class TButtonEdit;

class TControlServerUI : public QWidget {
 public:
  // FormCreate: builds the form and registers it as listener of the client
  // connections and of both databases (which report their state at once).
  TControlServerUI();
  // FormDestroy: unregisters the three listeners.
  ~TControlServerUI() override;

  // Terminates the server thread and waits, processing messages, until it
  // has stopped; then the close goes ahead.
  void FormCloseQuery(bool& CanClose);

  // Button index 0 browses for a folder, 1 opens, 2 closes that database.
  void edSystemDBPathPropertiesButtonClick(int Index);
  void edDataDBPathPropertiesButtonClick(int Index);
  void aiOpenSystemDBExecute();
  void aiCloseSystemDBExecute();
  void aiOpenDataDBExecute();
  void aiCloseDataDBExecute();
  // "Run Test" and "Stop All Operations".
  void Button6Click();
  void Button7Click();
  // Only after a change: the rows of the connected clients, then both edits.
  void RefreshTimerTimer();

  // The listener calls (any thread).
  void ConnectionOpened(LONG Id);
  void ConnectionClosed(LONG Id);
  void DataDatabaseChanged(const QString& Path);
  void SystemDatabaseChanged(const QString& Path);

  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;
  TButtonEdit* edSystemDBPath;
  TButtonEdit* edDataDBPath;
  QGroupBox* GroupBox2;
  QTreeWidget* tlConnectedClients;
  QPushButton* Button6;
  QPushButton* Button7;
  QAction* aiOpenSystemDB;
  QAction* aiCloseSystemDB;
  QAction* aiOpenDataDB;
  QAction* aiCloseDataDB;
  QTimer* RefreshTimer;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  class TListeners;
  void PropertiesButtonClick(TButtonEdit* Edit, int Index, QAction* Open, QAction* Close);

  std::mutex FLock;
  std::vector<LONG> FConnectionIDs;
  QString FDataDBPath;
  QString FSystemDBPath;
  bool FChanged = false;
  std::unique_ptr<TListeners> FListeners;
};
