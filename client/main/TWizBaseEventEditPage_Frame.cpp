/*
 * Implements the load-then-save cycle of the task wizard's edit pages, plus two control helpers
 * they share. InitPage loads the data before it sets Initialized, so signals raised while the
 * controls fill neither mark the page modified nor enter FChanged. WizardFinished saves for a new
 * task or a modified page and folds the page's flag into EditInfo->Modified.
 */
#include "TWizBaseEventEditPage_Frame.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "TShutdownTaskEditInfo_Unit.h"

TWizBaseEventEditPageFrame::TWizBaseEventEditPageFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo)
    : TWizBasePageFrame(Wizard), EditInfo(EditInfo) {}

void TWizBaseEventEditPageFrame::InitPage() {
  TWizBasePageFrame::InitPage();
  LoadData();
  Initialized = true;
}

void TWizBaseEventEditPageFrame::WizardFinished() {
  if (EditInfo->IsNew || PageModified) SaveData();
  // OR, so a page left untouched never clears a flag that another page has set.
  EditInfo->Modified = EditInfo->Modified || PageModified;
}

void TWizBaseEventEditPageFrame::MarkModified() {
  if (Initialized) PageModified = true;
}

void TWizBaseEventEditPageFrame::ControlChanged(QWidget* Control) {
  if (Initialized) FChanged.insert(Control);
  MarkModified();
  UpdateControls();
  DataChanged(Control);
}

QPlainTextEdit* CreateMemo(QWidget* Parent, const char* Name, int MaxLength) {
  auto* memo = new QPlainTextEdit(Parent);
  memo->setObjectName(QString::fromLatin1(Name));
  memo->setTabChangesFocus(true);
  // Each edit past MaxLength cuts the text back: with MaxLength 255 and 260 characters pasted, the
  // last 5 are dropped and the cursor moves to the end. setPlainText fires textChanged again, and
  // that second call returns at once.
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, MaxLength] {
    const QString text = memo->toPlainText();
    if (text.size() <= MaxLength) return;
    memo->setPlainText(text.left(MaxLength));
    memo->moveCursor(QTextCursor::End);
  });
  return memo;
}

QLabel* CreatePagePicture(QWidget* Parent, const char* Name, int Size) {
  auto* image = new QLabel(Parent);
  image->setObjectName(QString::fromLatin1(Name));
  image->setFixedSize(Size, Size);
  return image;
}
