// The question asked before an occurrence of a recurring event is opened,
// deleted or changed: this occurrence only, or the whole series. The
// occurrence is offered first and chosen by default.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QRadioButton;

enum class TRecurrenceSelectionMode { Open, Delete, Change };
enum class TRecurrenceSelectionAnswer { Occurrence, Series, Cancel };

class TSchedulerRecurrenceSelectionDialog : public QDialog {
  Q_OBJECT

 public:
  // EventCaption names the event in the question; it is shown as plain text.
  TSchedulerRecurrenceSelectionDialog(TRecurrenceSelectionMode Mode, const QString& EventCaption,
                                      QWidget* Parent = nullptr);

  // Runs the question modally.
  static TRecurrenceSelectionAnswer Ask(TRecurrenceSelectionMode Mode, const QString& EventCaption,
                                        QWidget* Parent = nullptr);

  // The answer the dialog's state gives: Cancel unless accepted.
  TRecurrenceSelectionAnswer Answer() const;

  QRadioButton* OccurrenceButton() const { return FOccurrence; }
  QRadioButton* SeriesButton() const { return FSeries; }

 private:
  QRadioButton* FOccurrence;
  QRadioButton* FSeries;
};
