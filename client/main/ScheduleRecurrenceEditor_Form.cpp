#include "ScheduleRecurrenceEditor_Form.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "MessageBox_Form.h"
#include "SkinUtils_Unit.h"
#include "TDialogDecorator_Frame.h"

namespace {

// The form's colour, 0x00E6E6E6 as a colour value.
const QColor FormColor(0xE6, 0xE6, 0xE6);

// The body's ground: the form's light colour wherever the theme's content
// text reads on it, else (a theme with dark content) the content colour.
QColor BodyColor() {
  return SkinContrastRatio(GetContentTextColor(), FormColor) >= 4.5 ? FormColor : GetContentColor();
}

[[maybe_unused]] const bool Installed = [] {
  InstallScheduleRecurrenceEditor();
  return true;
}();

}  // namespace

TScheduleRecurrenceEditorForm::TScheduleRecurrenceEditorForm(TcxSchedulerEvent& Event, bool HasExceptions,
                                                             QWidget* Parent)
    : TSchedulerRecurrenceEditor(Event, HasExceptions, Parent) {
  setObjectName(QStringLiteral("ScheduleRecurrenceEditorForm"));
  setWindowTitle(QStringLiteral("Task Recurrence"));
  TimeGroup()->setTitle(QStringLiteral(" Task Time "));

  // The body's texts (labels, group titles, the pattern's and the range's
  // choices) take a colour that reads on its ground, not the frame's window
  // text: a dark frame's light text stood on the light ground.
  if (QWidget* Body = findChild<QWidget*>(QStringLiteral("pnlBody"))) ApplyContentColors(Body, BodyColor());

  FDecorator = new TDialogDecorator(this);
  FDecorator->SetLogo(QStringLiteral("SCHEDULER_Recurrence_48"));
  FDecorator->SetTitle(QStringLiteral("Recurrence Information"));
  FDecorator->SetDescription(QStringLiteral("Tasks in %1 can be executed automatically on a regular basis. Specify "
                                            "the condition to be used for forming recurrence settings for this Task.")
                                 .arg(QStringLiteral("Dusklane")));
  MainLayout()->insertWidget(0, FDecorator);
}

bool TScheduleRecurrenceEditorForm::ConfirmExceptionsLoss() {
  return TMessageBoxForm::ShowTypedMessageBox(ExceptionsLossQuestion(), windowTitle(), 2, {mbYes, mbNo},
                                              mbtConfirmation) == mrYes;
}

void TScheduleRecurrenceEditorForm::showEvent(QShowEvent* Event) {
  setWindowTitle(QStringLiteral("Edit Task Recurrence"));
  TSchedulerRecurrenceEditor::showEvent(Event);
  FDecorator->UpdateHeight();
}

void InstallScheduleRecurrenceEditor() {
  SetRecurrenceEditorFactory([](TcxSchedulerEvent& Event, bool HasExceptions, QWidget* Parent) {
    return std::make_unique<TScheduleRecurrenceEditorForm>(Event, HasExceptions, Parent);
  });
}
