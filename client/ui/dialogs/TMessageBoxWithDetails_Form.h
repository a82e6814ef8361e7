// A message box with a "Show Details" toggle at the left of its buttons that
// opens a read-only box of detail lines below the message.
#pragma once

#include <QStringList>

#include "MessageBox_Form.h"

class QAction;
class QPlainTextEdit;

class TMessageBoxWithDetailsForm : public TMessageBoxForm {
  Q_OBJECT

 public:
  explicit TMessageBoxWithDetailsForm(QWidget* Owner = nullptr);

  // Details may be null: the box then reads "No Details available.".
  static TModalResult ShowMessageBoxWithDetails(const QString& Message, const QString& Caption,
                                                const QStringList* Details, int DefaultButton,
                                                const TMsgBoxButtons& Buttons, const QString& IconResName);

  // Shows the details box and makes the form taller by its height, or hides
  // it and makes the form shorter again.
  void ToggleDetails();

 protected:
  void SetupCustomButton(TButton* Button, int CustomIndex) override;

 private:
  QStringList FDetails;
  QWidget* pnlDetails = nullptr;
  QPlainTextEdit* memDetails = nullptr;
  QAction* FToggleAction = nullptr;
};
