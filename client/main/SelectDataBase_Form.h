// The dialog that picks a data database of the server to open, or names a
// folder and a new database to create. It answers the database's name and
// its full path; opening it is the server's work.
#pragma once

#include <QStringList>

#include "TBaseDecoratedDialog_Form.h"
#include "Validators_Unit.h"

class QComboBox;
class QLabel;
class QToolButton;

// An error when the combo box lists nothing.
class TNoDatabasesAvailableValidator : public TAbstractItemsValidator {
 public:
  TValidationResult ValidateItems(const QStringList& Items, const QString& DisplayName, QString& Message) override;
};

class TSelectDatabaseForm : public TBaseDecoratedDialogForm {
  Q_OBJECT

 public:
  enum TMode { smOpen, smCreate };

  // The location offers the folders of RecentDatabases (full database
  // paths), each once, the first selected.
  TSelectDatabaseForm(TMode Mode, const QStringList& RecentDatabases, QWidget* Owner = nullptr);

  TMode Mode() const { return FMode; }
  // The trimmed name, and the trimmed location joined with it.
  QString DatabaseName() const;
  QString DatabasePath() const;

  QLabel* lblDBLocation;
  QComboBox* edDBLocation;
  QToolButton* btnBrowse;
  QLabel* lblDBName;
  QComboBox* edDBName;

 protected:
  void GetDialogDescription(QString& Text) override;
  void GetDialogTitle(QString& Text) override;
  void GetDialogLogo(QString& ResName) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void AddValidators();
  void LocationChanged();

  TMode FMode;
};

// Show the dialog in its mode over Owner with the client's recent
// databases; on OK Name and Path take the choice. The modal result.
int SelectDatabaseToOpen(QWidget* Owner, QString& Name, QString& Path);
int SelectDatabaseToCreate(QWidget* Owner, QString& Name, QString& Path);
