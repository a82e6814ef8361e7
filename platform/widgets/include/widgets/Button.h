// A push button that can close its dialog with a modal result. Return and
// Space press it while it has the focus; Enter in the dialog's other controls
// and Esc are the dialog's.
#pragma once

#include <QPushButton>

#include "widgets/ModalResult.h"

class TButton : public QPushButton {
 public:
  explicit TButton(QWidget* Parent = nullptr);
  TButton(const QString& Caption, QWidget* Parent);

  // A click with a result other than mrNone ends the dialog the button is in
  // with that result.
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }

 private:
  void Clicked();

  TModalResult FModalResult = mrNone;
};
