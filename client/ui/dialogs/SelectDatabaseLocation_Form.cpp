/*
 * Asks for a new database folder after an open failed. The constructor builds a path panel
 * (wrapped failure text, a folder edit with a browse button and validators) and a hidden log panel
 * of fixed height, and puts a Show Log button into the decorated bottom panel. Prepare fills the
 * text, the log and the path; Execute runs the dialog and hands back the trimmed path. Whenever
 * the description or the font may change, UpdateHeight measures the height without the log;
 * toggling the log only adds or removes kLogHeight, and an event filter keeps the button on the
 * bottom panel's left edge.
 */
#include "SelectDatabaseLocation_Form.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "FSValidators_Unit.h"
#include "StringUtils_Unit.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"
#include "widgets/BrowseForFolder.h"
#include "widgets/Button.h"
#include "widgets/ButtonEdit.h"

namespace {

// Used both as the log panel's fixed height and as the height the form grows by when the log is
// shown, so the two always match.
constexpr int kLogHeight = 130;

}  // namespace

TSelectDatabaseLocationForm::TSelectDatabaseLocationForm(QWidget* Owner, bool ServerFolder)
    : TBaseDecoratedDialogForm(Owner) {
  setObjectName(QStringLiteral("SelectDatabaseLocationForm"));
  setWindowTitle(QStringLiteral("Select Database Location"));

  pnlPath = new QWidget(pnlClient);
  pnlPath->setObjectName(QStringLiteral("pnlPath"));
  lblFailDescription = new QLabel(pnlPath);
  lblFailDescription->setObjectName(QStringLiteral("lblFailDescription"));
  lblFailDescription->setTextFormat(Qt::PlainText);
  lblFailDescription->setWordWrap(true);
  lblDBPath = new QLabel(QStringLiteral("Location:"), pnlPath);
  lblDBPath->setObjectName(QStringLiteral("lblDBPath"));
  edDBPath = new TButtonEdit(pnlPath);
  edDBPath->setObjectName(QStringLiteral("edDBPath"));
  edDBPath->AddButton({TEditButtonKind::Ellipsis, QStringLiteral("Browse"), QIcon(), true});
  edDBPath->Edit()->setObjectName(QStringLiteral("edDBPathText"));
  lblDBPath->setBuddy(edDBPath->Edit());
  auto* pathLayout = new QGridLayout(pnlPath);
  pathLayout->setContentsMargins(12, 10, 12, 4);
  pathLayout->setHorizontalSpacing(8);
  pathLayout->setVerticalSpacing(10);
  pathLayout->addWidget(lblFailDescription, 0, 0, 1, 2);
  pathLayout->addWidget(lblDBPath, 1, 0);
  pathLayout->addWidget(edDBPath, 1, 1);

  pnlLog = new QWidget(pnlClient);
  pnlLog->setObjectName(QStringLiteral("pnlLog"));
  lblOpenDBLog = new QLabel(QStringLiteral("Open log:"), pnlLog);
  lblOpenDBLog->setObjectName(QStringLiteral("lblOpenDBLog"));
  memOpenDBLog = new QPlainTextEdit(pnlLog);
  memOpenDBLog->setObjectName(QStringLiteral("memOpenDBLog"));
  memOpenDBLog->setReadOnly(true);
  memOpenDBLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  lblOpenDBLog->setBuddy(memOpenDBLog);
  auto* logLayout = new QVBoxLayout(pnlLog);
  logLayout->setContentsMargins(12, 0, 12, 6);
  logLayout->setSpacing(4);
  logLayout->addWidget(lblOpenDBLog);
  logLayout->addWidget(memOpenDBLog, 1);
  pnlLog->setFixedHeight(kLogHeight);
  // Hidden at start to agree with FLogVisible being false.
  pnlLog->setVisible(false);

  auto* clientLayout = new QVBoxLayout(pnlClient);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  clientLayout->setSpacing(0);
  clientLayout->addWidget(pnlPath);
  clientLayout->addWidget(pnlLog);

  actShowLog = new QAction(QStringLiteral("Show Log"), this);
  actShowLog->setObjectName(QStringLiteral("actShowLog"));
  addAction(actShowLog);
  // One action drives both the button and any shortcut added to the form; each trigger flips the
  // current state.
  connect(actShowLog, &QAction::triggered, this, [this] { SetLogVisible(!FLogVisible); });
  btnShowLog = new TButton(actShowLog->text(), BottomPanel);
  btnShowLog->setObjectName(QStringLiteral("btnShowLog"));
  // Sized like the OK button so the two sit on one line at equal size.
  btnShowLog->resize(BottomPanel->btOk->size());
  connect(btnShowLog, &QPushButton::clicked, actShowLog, &QAction::trigger);
  // Follows the action's caption, which SetLogVisible switches between "Show Log" and "Hide Log".
  connect(actShowLog, &QAction::changed, btnShowLog, [this] { btnShowLog->setText(actShowLog->text()); });
  // The bottom panel lays out its own buttons; the filter repositions Show Log on each of its
  // resizes.
  BottomPanel->installEventFilter(this);

  // Browsing starts at the folder typed so far, and the edit changes only when the browser returns
  // true.
  edDBPath->OnButtonClick = [this](int) {
    QString folder = edDBPath->Text();
    if (BrowseForFolder(this, folder, true)) edDBPath->SetText(folder);
  };
  // The field name shown in validation messages comes from the "Location:" caption.
  auto validator = std::make_unique<TcxTextEditObjectValidator>(edDBPath, GetFieldNameFromCaption(lblDBPath->text()));
  validator->AddValidator(std::make_unique<TEmptyStringValidator>());
  validator->AddValidator(std::make_unique<TFSPathValidator>(false, !ServerFolder));
  AddValidator(std::move(validator));
  // Each edit is revalidated, so the OK state follows the text as it is typed.
  connect(edDBPath->Edit(), &QLineEdit::textChanged, this, [this] { ValidateControls(edDBPath); });

  // The width is fixed here; the height 0 is replaced at once by the measured height.
  resize(500, 0);
  UpdateHeight(true);
}

bool TSelectDatabaseLocationForm::Execute(const QString& Error, const QStringList& Log, QString& Path,
                                          bool ServerFolder) {
  TSelectDatabaseLocationForm form(nullptr, ServerFolder);
  form.Prepare(Error, Log, Path);
  // Anything but OK, including closing the window, leaves Path untouched and answers false.
  if (form.exec() != mrOk) return false;
  Path = form.Path();
  return true;
}

void TSelectDatabaseLocationForm::Prepare(const QString& Error, const QStringList& Log, const QString& Path) {
  edDBPath->SetText(Path);
  // The lines break at the line feeds alone: a carriage return would show as
  // a blank opening the next line.
  lblFailDescription->setText(
      QStringLiteral("Application database was not open due the following error:\n%1\n\nEnter the new location for "
                     "database:")
          .arg(EnsureTrailingDot(Error)));
  memOpenDBLog->setPlainText(Log.join(QLatin1Char('\n')));
  // Validated once after the text is set programmatically, so an empty or invalid path starts
  // flagged.
  ValidateControls(edDBPath);
  UpdateHeight(true);
}

QString TSelectDatabaseLocationForm::Path() const { return TrimText(edDBPath->Text()); }

void TSelectDatabaseLocationForm::SetLogVisible(bool Value) {
  FLogVisible = Value;
  pnlLog->setVisible(Value);
  actShowLog->setText(Value ? QStringLiteral("Hide Log") : QStringLiteral("Show Log"));
  // No remeasuring here: the stored folded height is reused, e.g. a folded height of 240 becomes
  // 370 with the log shown.
  UpdateHeight(false);
}

void TSelectDatabaseLocationForm::UpdateHeight(bool Measure) {
  // Folded: the header, the path panel with its description wrapped at the
  // dialog's width, the bottom panel (measured when the description changes
  // and again once the dialog is shown, in the font it is drawn in); the log
  // adds its 130 pixels.
  if (Measure) {
    QLayout* all = layout();
    all->invalidate();
    all->activate();
    // With word wrap the layout has a height for width, so the description is measured at the
    // dialog's current width rather than at its preferred one.
    const int total = all->hasHeightForWidth() ? all->totalHeightForWidth(width()) : all->totalSizeHint().height();
    // Taken without the log, so the stored value is the folded height whichever state the log is
    // in.
    FFoldedHeight = total - (FLogVisible ? kLogHeight : 0);
  }
  setFixedHeight(FFoldedHeight + (FLogVisible ? kLogHeight : 0));
}

void TSelectDatabaseLocationForm::showEvent(QShowEvent* Event) {
  TBaseDecoratedDialogForm::showEvent(Event);
  // Measured again once shown, when the real font and width are known.
  UpdateHeight(true);
}

void TSelectDatabaseLocationForm::PlaceShowLogButton() {
  // Filtered before the panel places its own buttons: the same bottom line.
  btnShowLog->move(8, BottomPanel->height() - 8 - btnShowLog->height());
}

bool TSelectDatabaseLocationForm::eventFilter(QObject* Watched, QEvent* Event) {
  // The event is only observed; the base class still decides whether it is consumed.
  if (Watched == BottomPanel && Event->type() == QEvent::Resize) PlaceShowLogButton();
  return TBaseDecoratedDialogForm::eventFilter(Watched, Event);
}

void TSelectDatabaseLocationForm::GetDialogDescription(QString& Text) {
  Text = QStringLiteral("Select folder to store application database in.");
}

void TSelectDatabaseLocationForm::GetDialogTitle(QString& Text) { Text = QStringLiteral("Select New Database Location"); }

void TSelectDatabaseLocationForm::GetDialogLogo(QString& ResName) { ResName = QStringLiteral("BASEAPP_OpenDatabase_48"); }
