/*
 * Builds the task wizard's e-mail page from two group boxes on the shared client panel: one for
 * whether mail is sent and which results it includes, one for the To, Cc and Bcc recipients. Every
 * editable control reports its edits through ControlChanged. The three address fields are also
 * registered with the validation manager, whose errors block Finish. UpdateControls enables each
 * control only when the checkboxes it depends on allow it. LoadData copies EditInfo->EmailParams
 * into the controls, and SaveData writes the two override flags always but every other value only
 * when UserChanged reports an edit.
 */
#include "TWizSetupEMailNotifications_Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "GraphicUtils_Unit.h"
#include "PrefGroupControls_Unit.h"
#include "Preferences_Form.h"
#include "TDialogDecorator_Frame.h"
#include "TShutdownTaskEditInfo_Unit.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"

TWizSetupEMailNotificationsFrame::TWizSetupEMailNotificationsFrame(IWizardForm* Wizard,
                                                                   TShutdownTaskEditInfo* EditInfo)
    : TWizBaseEventEditPageFrame(Wizard, EditInfo) {
  setObjectName(QStringLiteral("WizSetupEMailNotificationsFrame"));
  // Both group boxes must exist before CreateNotificationsGroup and CreateRecipientsGroup run,
  // since those parent their widgets and grid layouts to them.
  gbNotifications = new QGroupBox(pnClient);
  gbNotifications->setObjectName(QStringLiteral("gbNotifications"));
  gbRecipients = new QGroupBox(pnClient);
  gbRecipients->setObjectName(QStringLiteral("gbRecipients"));

  CreateNotificationsGroup();
  CreateRecipientsGroup();

  auto* layout = new QVBoxLayout(pnClient);
  layout->setContentsMargins(12, 4, 12, 4);
  layout->setSpacing(4);
  layout->addWidget(gbNotifications);
  layout->addWidget(gbRecipients);

  // Each address field gets an object validator named To, Cc or Bcc that holds an e-mail address
  // validator. Ownership of both moves to the validation manager, so the frame keeps no pointer to
  // them.
  for (auto [edit, name] : {std::pair{edSendTo, "To"}, {edSendCc, "Cc"}, {edSendBcc, "Bcc"}}) {
    auto validator = std::make_unique<TcxTextEditObjectValidator>(edit, QString::fromLatin1(name));
    validator->AddValidator(std::make_unique<TEMailAddressValidator>(true));
    ValidationManager()->AddValidator(std::move(validator));
    // A structured binding cannot be captured by a lambda before C++20, so the edit is copied into
    // a plain local that the lambda captures by value.
    QLineEdit* changed = edit;
    connect(edit, &QLineEdit::textChanged, this, [this, changed] { ControlChanged(changed); });
  }
  // All four checkboxes report each toggle to ControlChanged with themselves as the argument, as
  // the combo below does on each index change.
  for (QCheckBox* box : {cbOverrideNotifications, cbEnable, cbIncludeMachineResults, cbOverrideRecipients})
    connect(box, &QCheckBox::toggled, this, [this, box] { ControlChanged(box); });
  connect(cbMachineResultTypes, &QComboBox::currentIndexChanged, this,
          [this] { ControlChanged(cbMachineResultTypes); });
  // The two link labels only open the preferences at the named section; they change nothing on
  // this page or in EditInfo.
  connect(lblChangeNotifications, &QPushButton::clicked, this,
          [] { ShowPreferences(QStringLiteral("Email Notifications")); });
  connect(lblChangeRecipients, &QPushButton::clicked, this,
          [] { ShowPreferences(QStringLiteral("Mailbox Configuration")); });
  lblChangeNotifications->ApplyHyperLinkColor();
  lblChangeRecipients->ApplyHyperLinkColor();
}

// The notifications group: whether the task overrides the common
// configuration, sends mail, and with which machine results.
void TWizSetupEMailNotificationsFrame::CreateNotificationsGroup() {
  imgNotifications = CreatePagePicture(gbNotifications, "imgNotifications", 32);
  lblNotificationsDescription = CreateTextLabel(gbNotifications, "lblNotificationsDescription");
  cbOverrideNotifications = CreateCheckBox(gbNotifications, "cbOverrideNotifications",
                                           QStringLiteral("Override notifications configuration"));
  lblChangeNotifications =
      CreateLinkLabel(gbNotifications, "lblChangeNotifications", QStringLiteral("Change common configuration"));
  cbEnable = CreateCheckBox(gbNotifications, "cbEnable", QStringLiteral("Send e-mail notifications on task execution"));
  cbIncludeMachineResults = CreateCheckBox(gbNotifications, "cbIncludeMachineResults",
                                           QStringLiteral("Include per Machine results of the following type: "));
  // The item order is the stored number: LoadData selects params.MachineResultTypes as an index
  // and SaveData stores the index back. So index 0 is success, error and warning, 1 is error and
  // warning, and 2 is errors only. Inserting or reordering items changes what saved values mean.
  cbMachineResultTypes = CreateDropDownList(gbNotifications, "cbMachineResultTypes",
                                            {QStringLiteral("Success, Error and Warning results"),
                                             QStringLiteral("Error and Warning results"), QStringLiteral("Error results ")});
  // The wizard's size is fixed: the two groups keep their rows tight so
  // that both descriptions have their lines.
  auto* notifications = new QGridLayout(gbNotifications);
  notifications->setContentsMargins(6, 4, 6, 4);
  notifications->setVerticalSpacing(2);
  // Column 0 holds the picture across the description and override rows, and columns 1 to 3 hold
  // the controls; the stretch on column 2 gives the combo the spare width.
  notifications->addWidget(imgNotifications, 0, 0, 2, 1, Qt::AlignTop);
  notifications->addWidget(lblNotificationsDescription, 0, 1, 1, 3);
  notifications->addWidget(cbOverrideNotifications, 1, 1, 1, 2);
  notifications->addWidget(lblChangeNotifications, 1, 3, Qt::AlignRight);
  notifications->addWidget(cbEnable, 2, 1, 1, 3);
  notifications->addWidget(cbIncludeMachineResults, 3, 1);
  notifications->addWidget(cbMachineResultTypes, 3, 2, 1, 2);
  notifications->setColumnStretch(2, 1);
}

// The recipients group: whether the task overrides the common recipients,
// and its To, Cc and Bcc.
void TWizSetupEMailNotificationsFrame::CreateRecipientsGroup() {
  imgRecipients = CreatePagePicture(gbRecipients, "imgRecipients", 32);
  lblRecipientsDescription = CreateTextLabel(gbRecipients, "lblRecipientsDescription");
  cbOverrideRecipients =
      CreateCheckBox(gbRecipients, "cbOverrideRecipients", QStringLiteral("Override recipients configuration"));
  lblChangeRecipients =
      CreateLinkLabel(gbRecipients, "lblChangeRecipients", QStringLiteral("Change common configuration"));
  edSendTo = CreateEdit(gbRecipients, "edSendTo", 255);
  edSendCc = CreateEdit(gbRecipients, "edSendCc", 255);
  edSendBcc = CreateEdit(gbRecipients, "edSendBcc", 255);
  lblSendTo = CreateLabel(gbRecipients, QStringLiteral("To:"), edSendTo);
  lblSendCc = CreateLabel(gbRecipients, QStringLiteral("Cc:"), edSendCc);
  lblSendBcc = CreateLabel(gbRecipients, QStringLiteral("Bcc:"), edSendBcc);
  auto* recipients = new QGridLayout(gbRecipients);
  recipients->setContentsMargins(6, 4, 6, 4);
  recipients->setVerticalSpacing(2);
  recipients->addWidget(imgRecipients, 0, 0, 2, 1, Qt::AlignTop);
  recipients->addWidget(lblRecipientsDescription, 0, 1, 1, 2);
  recipients->addWidget(cbOverrideRecipients, 1, 1);
  recipients->addWidget(lblChangeRecipients, 1, 2, Qt::AlignRight);
  // The address lines take rows 2, 3 and 4, below the description and override rows. Each is a
  // label of at least 30 pixels beside an edit that takes the rest of columns 1 and 2, so the
  // edits line up while no label outgrows that width.
  int row = 2;
  for (auto [label, edit] : {std::pair{lblSendTo, edSendTo}, {lblSendCc, edSendCc}, {lblSendBcc, edSendBcc}}) {
    auto* line = new QHBoxLayout;
    label->setMinimumWidth(30);
    line->addWidget(label);
    line->addWidget(edit, 1);
    recipients->addLayout(line, row++, 1, 1, 2);
  }
  recipients->setColumnStretch(1, 1);
}

// The texts are set before the base InitPage, and UpdateControls runs last so the enabled states
// follow the checkbox values as they stand once the base has run.
void TWizSetupEMailNotificationsFrame::InitPage() {
  Decorator->SetTitle(QStringLiteral("E-mail Notifications"));
  Decorator->SetDescription(QStringLiteral("%1 can send notification messages just after task execution regarding the "
                                           "mailbox configuration and specified settings.")
                                .arg(QStringLiteral("Dusklane")));
  Decorator->SetLogo(QStringLiteral("BASEAPP_MailNotificationsConfigHeader_48"));
  gbNotifications->setTitle(QStringLiteral("Mail Notifications"));
  gbRecipients->setTitle(QStringLiteral("Recipients"));
  lblNotificationsDescription->setText(
      QStringLiteral("Specify if you would like the application to send notifications e-mails and if the per Machine "
                     "results are included into these messages."));
  lblRecipientsDescription->setText(
      QStringLiteral("Specify the mail recipients for e-mail notifications sent by the application. Blind carbon "
                     "copying (BCC) is a useful way to let others see an e-mail you sent without the main recipient's "
                     "knowing."));
  LoadImageFromResource(imgNotifications, QStringLiteral("BASEAPP_MailNotificationsConfigCustom_32"));
  LoadImageFromResource(imgRecipients, QStringLiteral("BASEAPP_MailBox_32"));
  TWizBaseEventEditPageFrame::InitPage();
  UpdateControls();
}

void TWizSetupEMailNotificationsFrame::UpdateControls() {
  // Each step tests the enabled state of the step above as well as its check, so clearing the
  // override turns off the whole chain. For example, with the override off and cbEnable checked,
  // cbEnable is disabled, so cbIncludeMachineResults and then the combo are disabled too.
  cbEnable->setEnabled(cbOverrideNotifications->isChecked());
  cbIncludeMachineResults->setEnabled(cbEnable->isEnabled() && cbEnable->isChecked());
  cbMachineResultTypes->setEnabled(cbIncludeMachineResults->isEnabled() && cbIncludeMachineResults->isChecked());
  // The six recipient labels and edits follow the recipients override alone.
  const bool recipients = cbOverrideRecipients->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{lblSendTo, lblSendCc, lblSendBcc, edSendTo, edSendCc,
                                                          edSendBcc})
    control->setEnabled(recipients);
}

// Finish is blocked while any registered validator, such as those on the three address fields,
// reports an error.
bool TWizSetupEMailNotificationsFrame::CanFinish() { return !ValidationManager()->HasErrors(); }

void TWizSetupEMailNotificationsFrame::LoadData() {
  const TEmailParams& params = EditInfo->EmailParams;
  cbOverrideNotifications->setChecked(params.OverrideNotifications);
  cbEnable->setChecked(params.Enable);
  cbIncludeMachineResults->setChecked(params.IncludeMachineResults);
  cbMachineResultTypes->setCurrentIndex(params.MachineResultTypes);
  cbOverrideRecipients->setChecked(params.OverrideRecipients);
  edSendTo->setText(params.SendTo);
  edSendCc->setText(params.SendCc);
  edSendBcc->setText(params.SendBcc);
}

void TWizSetupEMailNotificationsFrame::SaveData() {
  TEmailParams& params = EditInfo->EmailParams;
  // The override flags are written whether or not the user touched them. The remaining values are
  // written only when UserChanged holds for their control; otherwise EditInfo keeps its earlier
  // value.
  params.OverrideNotifications = cbOverrideNotifications->isChecked();
  params.OverrideRecipients = cbOverrideRecipients->isChecked();
  if (UserChanged(cbEnable)) params.Enable = cbEnable->isChecked();
  if (UserChanged(cbIncludeMachineResults)) params.IncludeMachineResults = cbIncludeMachineResults->isChecked();
  if (UserChanged(cbMachineResultTypes))
    params.MachineResultTypes = static_cast<std::uint8_t>(std::max(0, cbMachineResultTypes->currentIndex()));
  if (UserChanged(edSendTo)) params.SendTo = edSendTo->text();
  if (UserChanged(edSendCc)) params.SendCc = edSendCc->text();
  if (UserChanged(edSendBcc)) params.SendBcc = edSendBcc->text();
}
