/*
 * A modal dialog asks whether an action on a recurring event applies to one occurrence or to the
 * whole series. The helper in the anonymous namespace picks the title, the question and two radio
 * captions for the mode. The constructor builds a plain-text question, the two radio buttons with
 * the occurrence one preselected, and an OK/Cancel box wired to accept and reject. Answer reads
 * the result after the dialog closes, and Ask combines construction, exec and Answer into one
 * blocking call.
 */
#include "widgets/SchedulerRecurrenceSelection.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Latin-1 texts for one mode: Question holds a %1 placeholder for the event caption, and & in the
// radio captions marks the mnemonic letter.
struct TModeTexts {
  const char* Title;
  const char* Question;
  const char* Occurrence;
  const char* Series;
};

// Any mode other than Delete or Change gets the Open texts through the default label, including a
// value outside the enum.
TModeTexts Texts(TRecurrenceSelectionMode Mode) {
  switch (Mode) {
    case TRecurrenceSelectionMode::Delete:
      return {"Confirm Delete", "\"%1\" is a recurring event. Do you want to delete only this occurrence or the series?",
              "Delete this &occurrence", "Delete the &series"};
    case TRecurrenceSelectionMode::Change:
      return {"Change Recurring Item",
              "\"%1\" is a recurring event. Do you want to change only this occurrence or the series?",
              "Change this &occurrence", "Change the &series"};
    case TRecurrenceSelectionMode::Open:
    default:
      return {"Open Recurring Item",
              "\"%1\" is a recurring event. Do you want to open only this occurrence or the series?",
              "Open this &occurrence", "Open the &series"};
  }
}

}  // namespace

TSchedulerRecurrenceSelectionDialog::TSchedulerRecurrenceSelectionDialog(TRecurrenceSelectionMode Mode,
                                                                         const QString& EventCaption, QWidget* Parent)
    : QDialog(Parent) {
  const TModeTexts T = Texts(Mode);
  setWindowTitle(QString::fromLatin1(T.Title));
  setObjectName(QStringLiteral("RecurrenceSelectionDialog"));
  auto* Layout = new QVBoxLayout(this);
  auto* Question = new QLabel(QString::fromLatin1(T.Question).arg(EventCaption), this);
  Question->setObjectName(QStringLiteral("lbQuestion"));
  // Plain text keeps a caption that looks like markup from being rendered as rich text.
  Question->setTextFormat(Qt::PlainText);
  Question->setWordWrap(true);
  Layout->addWidget(Question);
  FOccurrence = new QRadioButton(QString::fromLatin1(T.Occurrence), this);
  FOccurrence->setObjectName(QStringLiteral("rbOccurrence"));
  FSeries = new QRadioButton(QString::fromLatin1(T.Series), this);
  FSeries->setObjectName(QStringLiteral("rbSeries"));
  // Accepting without touching the buttons answers Occurrence. The two buttons share a parent, so
  // Qt makes them exclusive.
  FOccurrence->setChecked(true);
  Layout->addWidget(FOccurrence);
  Layout->addWidget(FSeries);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
}

TRecurrenceSelectionAnswer TSchedulerRecurrenceSelectionDialog::Answer() const {
  // Cancel, Escape or closing the window all leave the result other than Accepted. So does calling
  // Answer before the dialog has run.
  if (result() != QDialog::Accepted) return TRecurrenceSelectionAnswer::Cancel;
  return FSeries->isChecked() ? TRecurrenceSelectionAnswer::Series : TRecurrenceSelectionAnswer::Occurrence;
}

TRecurrenceSelectionAnswer TSchedulerRecurrenceSelectionDialog::Ask(TRecurrenceSelectionMode Mode,
                                                                     const QString& EventCaption, QWidget* Parent) {
  // The dialog lives on the stack and is destroyed when Ask returns, so Answer has to be read
  // before that, as it is here.
  TSchedulerRecurrenceSelectionDialog Dialog(Mode, EventCaption, Parent);
  Dialog.exec();
  return Dialog.Answer();
}
