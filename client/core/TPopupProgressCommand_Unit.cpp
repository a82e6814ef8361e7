/*
 * Wraps a command's work in a progress pop-up. ExecuteWithPopup runs on the command's thread:
 * through Synchronize it asks the main thread to show the pop-up, runs the work, and asks the main
 * thread again to close the pop-up, on success and on failure alike. Each command base keeps its
 * pop-up in Form and hands the work to ShowProgressPopup and CloseProgressPopup.
 */
#include "TPopupProgressCommand_Unit.h"

#include <QCoreApplication>

#include <cxxabi.h>

#include "Exception_Unit.h"
#include "PopupProgressCommand_Form.h"
#include "TBaseUIApplication_Unit.h"
#include "WindowUtils_Unit.h"

namespace {

void OnMainThread(TAbstractCommand* Command, void (IPopupProgressCommand::*Step)()) {
  Command->Synchronize(
      [Command, Step](void*) -> DWORD {
        // A command that is not a pop-up command is passed over; pending events are still
        // processed.
        if (auto* popup = dynamic_cast<IPopupProgressCommand*>(Command)) (popup->*Step)();
        // The window paints (or goes) at once, not when the loop next runs.
        QCoreApplication::processEvents();
        return 0;
      },
      nullptr);
}

}  // namespace

FORCED_UNWIND_PASSES TCMDResult* ExecuteWithPopup(TAbstractCommand* Command, const std::function<TCMDResult*()>& Work) {
  OnMainThread(Command, &IPopupProgressCommand::ShowPopup);
  TCMDResult* result = nullptr;
  try {
    result = Work();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // On an ordinary failure the pop-up is closed first, then the same exception goes on.
    OnMainThread(Command, &IPopupProgressCommand::ClosePopup);
    throw;
  }
  try {
    OnMainThread(Command, &IPopupProgressCommand::ClosePopup);
  } catch (...) {
    // If closing fails, Work's result would be lost, so it is freed here unless it is a shared
    // result.
    if (!IsSharedResult(result)) delete result;
    throw;
  }
  return result;
}

TPopupProgressCommandForm* ShowProgressPopup(TAbstractCommand* Command) {
  TBaseUIApplication* app = UIApplication();
  auto* form = new TPopupProgressCommandForm(Command, app ? app->UITimer.get() : nullptr, GetMainForm());
  CenterOnMainForm(form);
  form->show();
  form->raise();
  return form;
}

void CloseProgressPopup(TPopupProgressCommandForm*& Form) {
  if (!Form) return;
  Form->ClosePopup();
  delete Form;
  Form = nullptr;
}

// --- TAbstractPopupProgressCommand ---

TCMDResult* TAbstractPopupProgressCommand::DoExecute() {
  return ExecuteWithPopup(this, [this] { return DoPopupExecute(); });
}

void TAbstractPopupProgressCommand::ShowPopup() {
  // Any earlier pop-up is closed and freed first, so showing twice never leaves a second window
  // behind.
  CloseProgressPopup(Form);
  Form = ShowProgressPopup(this);
}

void TAbstractPopupProgressCommand::ClosePopup() { CloseProgressPopup(Form); }

// --- TCompositePopupProgressCommand ---

TCMDResult* TCompositePopupProgressCommand::DoExecute() {
  return ExecuteWithPopup(this, [this] { return TCompositeCommand::DoExecute(); });
}

void TCompositePopupProgressCommand::ShowPopup() {
  CloseProgressPopup(Form);
  Form = ShowProgressPopup(this);
}

void TCompositePopupProgressCommand::ClosePopup() { CloseProgressPopup(Form); }
