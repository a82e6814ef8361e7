// A three-page wizard for tests and screenshots: a start page, a page whose
// name must not be empty, and a last page with a note that commits when it
// loses the focus. Every hook the form runs is written to Log as
// "<page>:<hook>".
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QVBoxLayout>

#include <memory>

#include "TValidationManager_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "Validators_Unit.h"
#include "WizBasePage_Frame.h"
#include "WizStartPage_Frame.h"
#include "WizardTypes_Unit.h"

namespace test {

// Options for one wizard. The controller keeps its own copy. The last page copies lastCanFinish
// and lastCanGoNext once, when it is built, so changing them afterwards does not change that page.
struct WizardOptions {
  TWizardStyle style = wsStandard;
  bool nameFirst = false;    // the name page comes first
  bool lastCanFinish = true;
  bool lastCanGoNext = false;
};

// A null Log turns every hook into a no-op, so pages can be built without a log; the controller
// passes nullptr unless a log is given. Each entry is the page's object name, a colon and the
// hook, such as "name:first".
inline void LogHook(QStringList* Log, const QString& Page, const char* Hook) {
  if (Log) Log->append(Page + QLatin1Char(':') + QLatin1String(Hook));
}

class TestStartPage : public TWizStartPageFrame {
 public:
  // The object name "start" set here is the page part of every log entry this page writes.
  TestStartPage(IWizardForm* Wizard, QStringList* Log) : TWizStartPageFrame(Wizard), Log(Log) {
    setObjectName(QStringLiteral("start"));
    lbTitle->setText(QStringLiteral("Welcome to the Test Wizard"));
    lbDescription->setText(QStringLiteral("This wizard asks for a name and a note, and then does nothing with them."));
    lbNext->setText(QStringLiteral("To continue, click Next."));
  }
  // Returns the first page linked to this one through AddNextPage in the controller.
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  // The start page never blocks: both Next and Finish stay available whatever has been entered.
  bool CanGoNext() override { return true; }
  bool CanFinish() override { return true; }
  void WizardFinished() override { LogHook(Log, objectName(), "finished"); }
  void WizardCancelled() override { LogHook(Log, objectName(), "cancelled"); }
  void FirstActivate() override { LogHook(Log, objectName(), "first"); }
  QStringList* Log;
};

// The name page ties edName to an empty-text rule in the page's validation manager. Every text
// change revalidates with edName as the sender, and both Next and Finish follow the manager's
// error state.
class TestNamePage : public TWizBasePageFrame {
 public:
  TestNamePage(IWizardForm* Wizard, QStringList* Log) : TWizBasePageFrame(Wizard), Log(Log) {
    setObjectName(QStringLiteral("name"));
    Decorator->SetTitle(QStringLiteral("Name"));
    Decorator->SetDescription(QStringLiteral("Enter the name of the thing."));
    auto* label = new QLabel(QStringLiteral("Name:"), pnClient);
    edName = new QLineEdit(pnClient);
    edName->setObjectName(QStringLiteral("edName"));
    auto* layout = new QVBoxLayout(pnClient);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(label);
    layout->addWidget(edName);
    layout->addStretch(1);
    // The object validator names the field "Name", so its empty-text message reads "The 'Name'
    // field should be nonempty.". Ownership passes to the manager through the unique_ptr moves.
    auto validator = std::make_unique<TcxTextEditObjectValidator>(edName, QStringLiteral("Name"));
    validator->AddValidator(std::make_unique<TEmptyStringValidator>());
    ValidationManager()->AddValidator(std::move(validator));
    // Every keystroke revalidates with edName as the sender. The manager moves the sender's
    // validators to the front, so their message is the one shown.
    QObject::connect(edName, &QLineEdit::textChanged, this, [this] { DataChanged(edName); });
  }
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  // Only errors block. A warning leaves HasErrors false, so Next stays available.
  bool CanGoNext() override { return !ValidationManager()->HasErrors(); }
  bool CanFinish() override { return !ValidationManager()->HasErrors(); }
  void WizardFinished() override { LogHook(Log, objectName(), "finished"); }
  void WizardCancelled() override { LogHook(Log, objectName(), "cancelled"); }
  // The hook is logged before the base FirstActivate runs, so "name:first" comes before anything
  // the base class does.
  void FirstActivate() override {
    LogHook(Log, objectName(), "first");
    TWizBasePageFrame::FirstActivate();
  }
  QLineEdit* edName;
  QStringList* Log;
};

class TestLastPage : public TWizBasePageFrame {
 public:
  // The two flags are copied here and never read from Options again.
  TestLastPage(IWizardForm* Wizard, QStringList* Log, const WizardOptions& Options)
      : TWizBasePageFrame(Wizard), Log(Log), FinishAllowed(Options.lastCanFinish), NextAllowed(Options.lastCanGoNext) {
    setObjectName(QStringLiteral("last"));
    Decorator->SetTitle(QStringLiteral("Note"));
    Decorator->SetDescription(QStringLiteral("Add a note, then click Finish."));
    edNote = new QLineEdit(pnClient);
    edNote->setObjectName(QStringLiteral("edNote"));
    auto* layout = new QVBoxLayout(pnClient);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(new QLabel(QStringLiteral("Note:"), pnClient));
    layout->addWidget(edNote);
    layout->addStretch(1);
    // The note is taken only when its edit is done, as a grid cell would.
    QObject::connect(edNote, &QLineEdit::editingFinished, this, [this] { Note = edNote->text(); });
  }
  // No GetNextPage override: the controller links nothing after this page.
  bool CanGoNext() override { return NextAllowed; }
  bool CanFinish() override { return FinishAllowed; }
  // Note holds only what editingFinished last stored. Text typed but not yet committed by losing
  // the focus is missing, giving "last:finished " with an empty note. The temporary std::string
  // lives until the end of the full expression, so the c_str pointer stays valid during LogHook.
  void WizardFinished() override { LogHook(Log, objectName(), ("finished " + Note.toStdString()).c_str()); }
  void WizardCancelled() override { LogHook(Log, objectName(), "cancelled"); }
  QLineEdit* edNote;
  QStringList* Log;
  QString Note;
  bool FinishAllowed;
  bool NextAllowed;
};

class TestWizardController : public TBaseWizardController {
 public:
  // Options is copied by value. Log is only pointed to: the caller keeps it alive for as long as
  // the pages log.
  explicit TestWizardController(WizardOptions Options = {}, QStringList* Log = nullptr) : Options(Options), Log(Log) {}
  // All three pages are always created; only the order and the links differ. By default, start,
  // name and last are added in that order, linked start to name to last. With nameFirst, name,
  // start and last are added in that order and only name links to last, so no page links to start.
  void CreatePages(IWizardForm* Wizard) override {
    start = new TestStartPage(Wizard, Log);
    name = new TestNamePage(Wizard, Log);
    last = new TestLastPage(Wizard, Log, Options);
    if (Options.nameFirst) {
      AddPage(name);
      AddPage(start);
      name->AddNextPage(last);
    } else {
      AddPage(start);
      AddPage(name);
      start->AddNextPage(name);
      name->AddNextPage(last);
    }
    AddPage(last);
  }
  TWizardStyle GetWizardStyle() override { return Options.style; }
  WizardOptions Options;
  QStringList* Log;
  // These stay null until CreatePages runs. Tests use them to reach the pages directly.
  TestStartPage* start = nullptr;
  TestNamePage* name = nullptr;
  TestLastPage* last = nullptr;
};

}  // namespace test
