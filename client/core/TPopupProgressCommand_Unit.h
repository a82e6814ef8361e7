// Commands that block the administrator while they run: their work runs on
// the command's thread while a pop-up in front of the main form shows the
// command's name, progress and status. One base for a command whose work is
// one step, one for a composite whose children run in turn.
#pragma once

#include <functional>

#include "TAbstractCommand_Unit.h"

class TPopupProgressCommandForm;

// Main thread only, both.
class IPopupProgressCommand {
 public:
  virtual ~IPopupProgressCommand() = default;
  virtual void ShowPopup() = 0;
  virtual void ClosePopup() = 0;
};

class TAbstractPopupProgressCommand : public TAbstractCommand, public IPopupProgressCommand {
 public:
  using TAbstractCommand::TAbstractCommand;

  // DoPopupExecute while the pop-up shows; the pop-up closes also when it raises.
  TCMDResult* DoExecute() override;
  virtual TCMDResult* DoPopupExecute() = 0;
  void ShowPopup() override;
  void ClosePopup() override;

  // The pop-up while it is shown, else null.
  TPopupProgressCommandForm* Form = nullptr;
};

class TCompositePopupProgressCommand : public TCompositeCommand, public IPopupProgressCommand {
 public:
  using TCompositeCommand::TCompositeCommand;

  // The children in turn while the pop-up shows.
  TCMDResult* DoExecute() override;
  void ShowPopup() override;
  void ClosePopup() override;

  TPopupProgressCommandForm* Form = nullptr;
};

// The frame both bases share, on Command's thread: the pop-up shown on the
// main thread, Work, and the pop-up closed again whatever Work did.
TCMDResult* ExecuteWithPopup(TAbstractCommand* Command, const std::function<TCMDResult*()>& Work);
// Makes and shows the pop-up for Command in front of the main form; frees
// and closes it. Main thread.
TPopupProgressCommandForm* ShowProgressPopup(TAbstractCommand* Command);
void CloseProgressPopup(TPopupProgressCommandForm*& Form);
