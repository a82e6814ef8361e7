/*
 * Builds the dialog that picks a server database to open or names a new one to create, together
 * with the two entry points that run it. Run passes the client's recent databases into the form,
 * or an empty list when there is no database manager. The form reduces those entries to their
 * distinct folders for the location box. In open mode each change of location refills the name
 * list with the databases found in that folder; in create mode the name is free text. Validators
 * check both fields and their joined length, and on OK Run copies the name and the joined path to
 * the caller.
 */
#include "SelectDataBase_Form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

#include "FSValidators_Unit.h"
#include "FileUtils_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TValidationManager_Unit.h"
#include "widgets/BrowseForFolder.h"
#include "widgets/ToolButton.h"

namespace {

// The longest text either combo box's edit field accepts.
constexpr int kMaxText = 255;
// The longest database folder the control server takes from a caller; the
// folder of a database is its location and its name joined.
constexpr int kMaxDatabasePath = 255;

// "C:\Data\Main" gives "C:\Data"; "/srv/db/Main" gives "/srv/db".
QString FolderOf(const QString& DatabasePath) {
  // Both separators count, so Windows-style and POSIX-style paths both split, at whichever
  // separator comes last.
  const int cut = std::max(DatabasePath.lastIndexOf(QLatin1Char('\\')), DatabasePath.lastIndexOf(QLatin1Char('/')));
  // A path with no separator gives an empty folder, which RecentFolders then drops.
  return cut < 0 ? QString() : ExcludeTrailingPathDelimiter(DatabasePath.left(cut + 1));
}

int Run(TSelectDatabaseForm::TMode Mode, QWidget* Owner, QString& Name, QString& Path) {
  TClientDatabaseManager* manager = ClientDatabaseManager();
  // Without a database manager the form starts with no recent folders.
  TSelectDatabaseForm form(Mode, manager ? manager->RecentDatabases : QStringList(), Owner);
  const int result = form.exec();
  // Name and Path change only on OK. The modal result is returned unchanged for the caller to
  // test.
  if (result == mrOk) {
    Name = form.DatabaseName();
    Path = form.DatabasePath();
  }
  return result;
}

// The distinct folders of the recent databases, in their order.
QStringList RecentFolders(const QStringList& RecentDatabases) {
  QStringList folders;
  for (const QString& entry : RecentDatabases) {
    const QString folder = FolderOf(entry);
    // Entries without a folder are skipped, and contains keeps only the first of any duplicates,
    // so ["/a/x", "/a/y", "/b/z"] gives ["/a", "/b"].
    if (!folder.isEmpty() && !folders.contains(folder)) folders << folder;
  }
  return folders;
}

}  // namespace

TValidationResult TNoDatabasesAvailableValidator::ValidateItems(const QStringList& Items, const QString&,
                                                                QString& Message) {
  // Passes as soon as the list holds any item; the typed text is never looked at.
  if (!Items.isEmpty()) return vrValid;
  Message = QStringLiteral("There are no databases available in specified location.");
  return vrError;
}

TSelectDatabaseForm::TSelectDatabaseForm(TMode Mode, const QStringList& RecentDatabases, QWidget* Owner)
    : TBaseDecoratedDialogForm(Owner), FMode(Mode) {
  setObjectName(QStringLiteral("SelectDatabaseForm"));
  setWindowTitle(Mode == smOpen ? QStringLiteral("Open Database") : QStringLiteral("Create Database"));

  lblDBLocation = new QLabel(QStringLiteral("Location:"), pnlClient);
  lblDBLocation->setObjectName(QStringLiteral("lblDBLocation"));
  edDBLocation = new QComboBox(pnlClient);
  edDBLocation->setObjectName(QStringLiteral("edDBLocation"));
  // Editable with NoInsert and no completer, so typed text stays in the edit field and is never
  // added to the list of folders.
  edDBLocation->setEditable(true);
  edDBLocation->setInsertPolicy(QComboBox::NoInsert);
  edDBLocation->setCompleter(nullptr);
  edDBLocation->lineEdit()->setMaxLength(kMaxText);
  lblDBLocation->setBuddy(edDBLocation);
  btnBrowse = new TToolButton(pnlClient);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse->setText(QStringLiteral("..."));
  btnBrowse->setToolTip(QStringLiteral("Browse"));
  btnBrowse->setFocusPolicy(Qt::NoFocus);

  lblDBName = new QLabel(QStringLiteral("Name:"), pnlClient);
  lblDBName->setObjectName(QStringLiteral("lblDBName"));
  edDBName = new QComboBox(pnlClient);
  edDBName->setObjectName(QStringLiteral("edDBName"));
  // Only create mode makes the name free text. In open mode the name box stays a plain drop-down
  // list that LocationChanged fills.
  if (Mode == smCreate) {
    // Free text, without a list to drop down.
    edDBName->setEditable(true);
    edDBName->setInsertPolicy(QComboBox::NoInsert);
    edDBName->setCompleter(nullptr);
    edDBName->lineEdit()->setMaxLength(kMaxText);
    // The style sheet hides the arrow and its area, so the combo box looks like a plain line edit.
    edDBName->setStyleSheet(
        QStringLiteral("QComboBox { border: 1px solid palette(mid); padding: 1px 2px; background: palette(base); } "
                       "QComboBox::drop-down { width: 0px; border: none; } "
                       "QComboBox::down-arrow { image: none; width: 0px; height: 0px; }"));
  }
  lblDBName->setBuddy(edDBName);

  auto* location = new QHBoxLayout();
  location->setSpacing(2);
  location->addWidget(edDBLocation, 1);
  location->addWidget(btnBrowse);
  auto* layout = new QGridLayout(pnlClient);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(10);
  layout->addWidget(lblDBLocation, 0, 0);
  layout->addLayout(location, 0, 1);
  layout->addWidget(lblDBName, 1, 0);
  layout->addWidget(edDBName, 1, 1);
  layout->setRowStretch(2, 1);

  // The validators are added after both combo boxes and both labels exist, because the validators
  // wrap those widgets and take their field names from the labels.
  AddValidators();

  // Browsing starts from the current text. The edit text changes only when the folder dialog is
  // accepted, and that change fires currentTextChanged, which refreshes the names.
  connect(btnBrowse, &QToolButton::clicked, this, [this] {
    QString folder = edDBLocation->currentText();
    if (BrowseForFolder(this, folder, true)) edDBLocation->setEditText(folder);
  });
  // LocationChanged refills the names first, then the location is validated.
  connect(edDBLocation, &QComboBox::currentTextChanged, this, [this] {
    LocationChanged();
    ValidateControls(edDBLocation);
  });
  connect(edDBName, &QComboBox::currentTextChanged, this, [this] { ValidateControls(edDBName); });

  const QStringList folders = RecentFolders(RecentDatabases);
  edDBLocation->addItems(folders);
  // With no recent folder the location starts empty. LocationChanged then returns at once, and the
  // name list stays empty.
  if (!folders.isEmpty())
    edDBLocation->setCurrentIndex(0);
  else
    edDBLocation->setEditText(QString());
  LocationChanged();
  ValidateControls(nullptr);
  // Sets the starting width to 460; a height of 0 is raised to the least the window allows.
  resize(460, 0);
}

void TSelectDatabaseForm::AddValidators() {
  // The location must be non-empty and a valid path.
  auto locationRules =
      std::make_unique<TcxComboBoxObjectValidator>(edDBLocation, GetFieldNameFromCaption(lblDBLocation->text()));
  locationRules->AddValidator(std::make_unique<TEmptyStringValidator>());
  locationRules->AddValidator(std::make_unique<TFSPathValidator>(false, false));
  auto nameRules = std::make_unique<TcxComboBoxObjectValidator>(edDBName, GetFieldNameFromCaption(lblDBName->text()));
  // Open mode needs only that the folder holds some database. Create mode needs a non-empty name
  // that is also a valid file-system name.
  if (FMode == smOpen) {
    nameRules->AddValidator(std::make_unique<TNoDatabasesAvailableValidator>());
  } else {
    nameRules->AddValidator(std::make_unique<TEmptyStringValidator>());
    nameRules->AddValidator(std::make_unique<TFSNameValidator>());
  }
  // The server refuses a longer folder; the dialog says so before sending.
  AddValidator(
      std::make_unique<TJoinedPathLengthValidator>(std::move(locationRules), std::move(nameRules), kMaxDatabasePath));
}

void TSelectDatabaseForm::LocationChanged() {
  // In create mode the typed name is kept. An empty trimmed location leaves the previous name list
  // in place.
  if (FMode != smOpen) return;
  const QString folder = TrimText(edDBLocation->currentText());
  if (folder.isEmpty()) return;
  QStringList names;
  TClientDatabaseManager::FindDatabasesInFolder(folder, names);
  // The list is cleared even when no database is found, so the names validator then reports that
  // the folder holds none.
  edDBName->clear();
  edDBName->addItems(names);
  if (!names.isEmpty()) edDBName->setCurrentIndex(0);
}

QString TSelectDatabaseForm::DatabaseName() const { return TrimText(edDBName->currentText()); }

QString TSelectDatabaseForm::DatabasePath() const {
  return JoinFolderAndName(edDBLocation->currentText(), edDBName->currentText());
}

void TSelectDatabaseForm::showEvent(QShowEvent* Event) {
  TBaseDecoratedDialogForm::showEvent(Event);
  // Only when the program shows the dialog, not when the window system restores it, and only when
  // a location is present, does the focus go straight to the name.
  if (!Event->spontaneous() && !edDBLocation->currentText().isEmpty()) edDBName->setFocus(Qt::OtherFocusReason);
}

void TSelectDatabaseForm::GetDialogDescription(QString& Text) {
  Text = FMode == smOpen ? QStringLiteral(
                               "Provide the location of the database storage and choose one of the databases available "
                               "in that storage.")
                         : QStringLiteral("Specify a location to be used to store a new database together with a new "
                                          "database name.");
}

void TSelectDatabaseForm::GetDialogTitle(QString& Text) {
  Text = FMode == smOpen ? QStringLiteral("Open Database") : QStringLiteral("Create Database");
}

void TSelectDatabaseForm::GetDialogLogo(QString& ResName) {
  ResName = FMode == smOpen ? QStringLiteral("BASEAPP_OpenDatabase_48") : QStringLiteral("BASEAPP_CreateDatabase_48");
}

// Both entry points share Run and differ only in the mode they pass.
int SelectDatabaseToOpen(QWidget* Owner, QString& Name, QString& Path) {
  return Run(TSelectDatabaseForm::smOpen, Owner, Name, Path);
}

int SelectDatabaseToCreate(QWidget* Owner, QString& Name, QString& Path) {
  return Run(TSelectDatabaseForm::smCreate, Owner, Name, Path);
}
