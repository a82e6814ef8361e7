// The command-line usage window: the program's switches, read-only, and OK.
#pragma once

#include <QDialog>

class QPushButton;
class QTextEdit;

class TCmdLineUsageForm : public QDialog {
  Q_OBJECT
 public:
  explicit TCmdLineUsageForm(QWidget* Parent = nullptr);

  // Creates the window with that size, shows it modally and frees it.
  static void ShowUsage(int Width, int Height);

 private:
  QTextEdit* FUsage;
  QPushButton* FOK;
};
