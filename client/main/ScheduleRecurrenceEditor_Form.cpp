#include "ScheduleRecurrenceEditor_Form.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "MessageBox_Form.h"
#include "SkinUtils_Unit.h"
#include "TDialogDecorator_Frame.h"

namespace {

// The form's colour, 0x00E6E6E6 as a colour value.
const QColor FormColor(0xE6, 0xE6, 0xE6);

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

  if (QWidget* Body = findChild<QWidget*>(QStringLiteral("pnlBody"))) {
    QPalette Palette = Body->palette();
    Palette.setColor(QPalette::Window, FormColor);
    Body->setPalette(Palette);
    Body->setAutoFillBackground(true);
    const QColor TextColor = TColorToQColor(GetSkinColor(QStringLiteral("ContentTextColor")));
    if (TextColor.isValid())
      for (QLabel* Label : Body->findChildren<QLabel*>()) {
        QPalette LabelPalette = Label->palette();
        LabelPalette.setColor(QPalette::WindowText, TextColor);
        Label->setPalette(LabelPalette);
      }
  }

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
