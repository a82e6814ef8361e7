// The main window's listeners of the local databases and of the client's
// operations queue. The databases tell their listeners through two
// interfaces with the same operations; each gets an object of its own.
#pragma once

#include "ShutdownMain_Form.h"
#include "TClientDatabaseManager_Unit.h"
#include "TOperationsManager_Unit.h"

class TMainWindowDatabaseListeners : public IOperationsStateListener {
 public:
  explicit TMainWindowDatabaseListeners(TShutdownMainForm5* Form) : System(Form), Data(Form), FForm(Form) {}

  void OperationsStateChanged(bool Busy) override { FForm->LocalOperationsStateChanged(Busy); }

  struct TSystem : ISystemDBListener {
    explicit TSystem(TShutdownMainForm5* Form) : Form(Form) {}
    void DatabaseOpened(TAbstractAppDataBase*) override { Form->SystemDBOpened(); }
    void DatabaseClosed() override { Form->SystemDBClosed(); }
    TShutdownMainForm5* Form;
  } System;
  struct TData : IDataDBListener {
    explicit TData(TShutdownMainForm5* Form) : Form(Form) {}
    void DatabaseOpened(TAbstractAppDataBase*) override { Form->DataDBOpened(); }
    void DatabaseClosed() override { Form->DataDBClosed(); }
    TShutdownMainForm5* Form;
  } Data;

 private:
  TShutdownMainForm5* FForm;
};
