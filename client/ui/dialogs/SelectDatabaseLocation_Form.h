// The dialog that asks for another database folder after an open failed:
// the failure in its description, the folder in an edit with a folder
// browser, and the open log in a panel that "Show Log" unfolds.
#pragma once

#include <QStringList>

#include "TBaseDecoratedDialog_Form.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class TButton;
class TButtonEdit;

class TSelectDatabaseLocationForm : public TBaseDecoratedDialogForm {
  Q_OBJECT

 public:
  // ServerFolder: the folder is one of the control server, which takes a
  // drive path alone; else a local folder of the console, which may also be
  // a POSIX path.
  explicit TSelectDatabaseLocationForm(QWidget* Owner = nullptr, bool ServerFolder = false);

  // Shows Error and Log and lets the administrator edit Path; OK answers
  // true with Path set to the folder entered (without surrounding blanks),
  // Cancel false. Main thread.
  static bool Execute(const QString& Error, const QStringList& Log, QString& Path, bool ServerFolder);
  // The same on this dialog (tests show it themselves).
  void Prepare(const QString& Error, const QStringList& Log, const QString& Path);

  bool LogVisible() const { return FLogVisible; }
  void SetLogVisible(bool Value);
  QString Path() const;

  QWidget* pnlPath;
  QLabel* lblFailDescription;
  QLabel* lblDBPath;
  TButtonEdit* edDBPath;
  QWidget* pnlLog;
  QLabel* lblOpenDBLog;
  QPlainTextEdit* memOpenDBLog;
  QAction* actShowLog;
  TButton* btnShowLog;

 protected:
  void GetDialogDescription(QString& Text) override;
  void GetDialogTitle(QString& Text) override;
  void GetDialogLogo(QString& ResName) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void UpdateHeight(bool Measure);
  void PlaceShowLogButton();

  bool FLogVisible = false;
  int FFoldedHeight = 0;
};
