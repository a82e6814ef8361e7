/*
 * Builds and runs the wizard page that adds machines by hand to a group. The page takes a group
 * name plus one of three choices: a host name or address, a start and end IP, or a base-name
 * pattern with a From/To number range. The constructor must create the controls, lay them out, add
 * validators and connect signals in that order, because labels take the fields as buddies and
 * validators find those labels by object name. Each radio button enables only its own controls
 * through UpdateControls, and field changes report DataChanged so the wizard rechecks the page,
 * with CanFinish asking the validation manager. The number fields show a plain number while
 * focused and are reformatted to FDigits on leaving, and the getters hand trimmed or normalized
 * texts to the wizard.
 */
#include "WizAddManually_Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "IPUtils_Unit.h"
#include "NetworkWizardUtils_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "Validators_Unit.h"

namespace {

// Node kind InitPage looks for: a single starting node of this kind supplies the group name.
constexpr int kGroupKind = 1;

// The label is tied to its field, so its mnemonic focuses the field, and it is named so that
// AddValidators can find it and use its caption in messages.
QLabel* FieldLabel(const QString& Text, const char* Name, QWidget* Buddy, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(QString::fromLatin1(Name));
  label->setBuddy(Buddy);
  return label;
}

QLineEdit* IPEdit(const char* Name, QWidget* Parent) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->setInputMask(QStringLiteral("000.000.000.000; "));
  edit->setText(QStringLiteral("0.0.0.0"));
  edit->setFixedWidth(110);
  return edit;
}

// The number range counts only while its fields are enabled, as every other
// field of the page.
class TEnabledRangeValidator : public TFieldsRangeValidator {
 public:
  // The base range check gets one text-edit validator per field; the fields are also kept here so
  // their enabled state can be read.
  TEnabledRangeValidator(QLineEdit* From, const QString& FromName, QLineEdit* To, const QString& ToName)
      : TFieldsRangeValidator(std::make_unique<TcxTextEditObjectValidator>(From, FromName),
                              std::make_unique<TcxTextEditObjectValidator>(To, ToName)),
        FFrom(From),
        FTo(To) {}
  // With either field disabled the range passes with an empty message, so a bad range does not
  // block the single-machine or IP-range options; otherwise the base class checks the pair.
  TValidationResult Validate(QString& Message) override {
    if (!FFrom->isEnabled() || !FTo->isEnabled()) {
      Message.clear();
      return vrValid;
    }
    return TFieldsRangeValidator::Validate(Message);
  }

 private:
  // Read only for isEnabled; both are children of the page's client panel.
  QLineEdit* FFrom;
  QLineEdit* FTo;
};

// A dotted address as the field completes it must parse, each part 0 to 255.
class TIPAddressTextValidator : public TAbstractTextValidator {
 public:
  // The text goes through NormalizeIPText first, the same step StartIP and EndIP apply, so the
  // check sees what the wizard will read. The parsed address itself is thrown away.
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override {
    DWORD address = 0;
    if (StrToIP(NormalizeIPText(Text), address)) return vrValid;
    Message = QStringLiteral("'%1' should contain valid IP address.").arg(DisplayName);
    return vrError;
  }
};

// A name a host can carry: no blanks, and either a NetBIOS name or a DNS
// name (an address is one). A name with a dot is taken for a DNS name.
class THostNameValidator : public TAbstractTextValidator {
 public:
  // A text with blanks fails at once and keeps the whitespace validator's message. Because of ||,
  // the DNS check runs only when the NetBIOS check failed, so on failure both local messages are
  // filled and the dot picks one: "srv.lan" failing both reports the DNS message, and "srv?"
  // reports the NetBIOS message.
  TValidationResult ValidateText(const QString& Text, const QString& DisplayName, QString& Message) override {
    if (TWhiteSpacesValidator().ValidateText(Text, DisplayName, Message) != vrValid) return vrError;
    QString netBIOS, dns;
    if (TNetBIOSNameValidator().ValidateText(Text, DisplayName, netBIOS) == vrValid ||
        TDNSNameValidator().ValidateText(Text, DisplayName, dns) == vrValid)
      return vrValid;
    Message = TrimText(Text).contains(QLatin1Char('.')) ? dns : netBIOS;
    return vrError;
  }
};

// The field starts at "0", is right-aligned and accepts only digits. The pattern also matches the
// empty string, so the field can be cleared while typing; NumberEdited limits the length, not this
// validator.
QLineEdit* NumberEdit(const char* Name, QWidget* Parent) {
  auto* edit = new QLineEdit(QStringLiteral("0"), Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->setAlignment(Qt::AlignRight);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

}  // namespace

// CreateControls makes the fields that LayOutControls' labels take as buddies, and AddValidators
// looks those labels up. Connecting last means the initial settings made while building send no
// change notices to the page.
TWizAddManuallyFrame::TWizAddManuallyFrame(IWizardForm* Wizard, const QList<TWizardNode>& Nodes, QWidget* Parent)
    : TWizBasePageFrame(Wizard, Parent), FNodes(Nodes) {
  setObjectName(QStringLiteral("WizAddManuallyFrame"));
  CreateControls();
  LayOutControls();
  AddValidators();
  ConnectControls();
}

void TWizAddManuallyFrame::CreateControls() {
  cbGroupName = new QComboBox(pnClient);
  cbGroupName->setObjectName(QStringLiteral("cbGroupName"));
  // An editable box with NoInsert keeps a typed name only as edit text and never adds it to the
  // list.
  cbGroupName->setEditable(true);
  cbGroupName->setInsertPolicy(QComboBox::NoInsert);
  cbGroupName->lineEdit()->setMaxLength(80);

  rbSingleMachine = new QRadioButton(QStringLiteral("Single Machine"), pnClient);
  rbSingleMachine->setObjectName(QStringLiteral("rbSingleMachine"));
  // Single Machine starts checked, which is also what Option returns when no other button is
  // checked.
  rbSingleMachine->setChecked(true);
  edHostName = new QLineEdit(pnClient);
  edHostName->setObjectName(QStringLiteral("edHostName"));
  edHostName->setMaxLength(80);

  rbIPRange = new QRadioButton(QStringLiteral("IP Range"), pnClient);
  rbIPRange->setObjectName(QStringLiteral("rbIPRange"));
  edStartIP = IPEdit("edStartIP", pnClient);
  edEndIP = IPEdit("edEndIP", pnClient);

  rbGroupOfMachines = new QRadioButton(QStringLiteral("Group of Machines"), pnClient);
  rbGroupOfMachines->setObjectName(QStringLiteral("rbGroupOfMachines"));
  cbBaseName = new QComboBox(pnClient);
  cbBaseName->setObjectName(QStringLiteral("cbBaseName"));
  cbBaseName->setEditable(true);
  cbBaseName->setInsertPolicy(QComboBox::NoInsert);
  cbBaseName->lineEdit()->setMaxLength(73);
  // Each offered pattern contains the <NUMBER> placeholder that the base-name validator requires.
  cbBaseName->addItems({QStringLiteral("_NamePrefix_<NUMBER>"), QStringLiteral("<NUMBER>_NameSuffix_"),
                        QStringLiteral("_NamePrefix_<NUMBER>_NameSuffix_")});
  cbBaseName->setCurrentIndex(0);
  cbDigits = new QComboBox(pnClient);
  cbDigits->setObjectName(QStringLiteral("cbDigits"));
  // Digit counts 1 to 6, the same range SetDigits accepts.
  for (int digits = 1; digits <= 6; ++digits) cbDigits->addItem(QString::number(digits));
  // Index 2 is "3", matching the defaults FDigits 3 and FMaxNumber 999. It is set before
  // ConnectControls, so SetDigits does not run for it.
  cbDigits->setCurrentIndex(2);
  cbDigits->setFixedWidth(50);
  edFrom = NumberEdit("edFrom", pnClient);
  edTo = NumberEdit("edTo", pnClient);
  for (QLineEdit* edit : {edFrom, edTo}) edit->setFixedWidth(70);
  chbLeadingZeros = new QCheckBox(QStringLiteral("Add Leading Zeros"), pnClient);
  chbLeadingZeros->setObjectName(QStringLiteral("chbLeadingZeros"));
}

// Grid columns: 0 holds the option pictures, 1 is an indent of at least 24 pixels under each radio
// button, 2 holds the field labels, and 3 to 5 hold the fields, with column 5 taking spare width.
// Row 1 is a 6-pixel gap, and row 9 stretches to keep everything at the top.
void TWizAddManuallyFrame::LayOutControls() {
  QLabel* lbGroupName = FieldLabel(QStringLiteral("Group Name:"), "lbGroupName", cbGroupName, pnClient);
  QLabel* lbHostName = FieldLabel(QStringLiteral("Host Name or IP:"), "lbHostName", edHostName, pnClient);
  QLabel* lbStartIP = FieldLabel(QStringLiteral("Start IP:"), "lbStartIP", edStartIP, pnClient);
  QLabel* lbEndIP = FieldLabel(QStringLiteral("End IP:"), "lbEndIP", edEndIP, pnClient);
  QLabel* lbBaseName = FieldLabel(QStringLiteral("Base Name:"), "lbBaseName", cbBaseName, pnClient);
  QLabel* lbDigits = FieldLabel(QStringLiteral("Number of Digits:"), "lbDigits", cbDigits, pnClient);
  QLabel* lbFrom = FieldLabel(QStringLiteral("From:"), "lbFrom", edFrom, pnClient);
  QLabel* lbTo = FieldLabel(QStringLiteral("To:"), "lbTo", edTo, pnClient);

  auto* layout = new QGridLayout(pnClient);
  layout->setContentsMargins(16, 10, 16, 8);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(4);
  layout->setColumnMinimumWidth(1, 24);
  layout->setColumnStretch(5, 1);
  layout->addWidget(lbGroupName, 0, 0, 1, 3);
  layout->addWidget(cbGroupName, 0, 3, 1, 3);
  layout->setRowMinimumHeight(1, 6);

  // Each picture spans its option's radio row and field rows and is top-aligned. The group picture
  // spans three rows because that option has two rows of fields.
  layout->addWidget(OptionPicture(QStringLiteral("BASEAPP_Computer_32"), QStringLiteral("imgSingleMachine"), pnClient),
                    2, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(rbSingleMachine, 2, 1, 1, 5);
  layout->addWidget(lbHostName, 3, 2);
  layout->addWidget(edHostName, 3, 3, 1, 3);

  layout->addWidget(OptionPicture(QStringLiteral("BASEAPP_IPRange_32"), QStringLiteral("imgIPRange"), pnClient), 4, 0,
                    2, 1, Qt::AlignTop);
  layout->addWidget(rbIPRange, 4, 1, 1, 5);
  layout->addWidget(lbStartIP, 5, 2);
  // The start field, a gap, the end label and the end field share one cell span, and the end field
  // takes the spare width.
  auto* range = new QHBoxLayout();
  range->setSpacing(8);
  range->addWidget(edStartIP);
  range->addSpacing(12);
  range->addWidget(lbEndIP);
  range->addWidget(edEndIP, 1);
  layout->addLayout(range, 5, 3, 1, 3);

  layout->addWidget(
      OptionPicture(QStringLiteral("BASEAPP_GroupOfMachines_32"), QStringLiteral("imgGroupOfMachines"), pnClient), 6, 0,
      3, 1, Qt::AlignTop);
  layout->addWidget(rbGroupOfMachines, 6, 1, 1, 5);
  layout->addWidget(lbBaseName, 7, 2);
  auto* base = new QHBoxLayout();
  base->setSpacing(8);
  base->addWidget(cbBaseName, 1);
  base->addSpacing(12);
  base->addWidget(lbDigits);
  base->addWidget(cbDigits);
  layout->addLayout(base, 7, 3, 1, 3);
  layout->addWidget(lbFrom, 8, 2);
  auto* numbers = new QHBoxLayout();
  numbers->setSpacing(8);
  numbers->addWidget(edFrom);
  numbers->addSpacing(12);
  numbers->addWidget(lbTo);
  numbers->addWidget(edTo);
  numbers->addSpacing(12);
  numbers->addWidget(chbLeadingZeros);
  numbers->addStretch(1);
  layout->addLayout(numbers, 8, 3, 1, 3);
  layout->setRowStretch(9, 1);

  // UpdateControls enables or disables each list as a whole. The labels are included so they grey
  // out along with their fields.
  FSingleControls = {lbHostName, edHostName};
  FRangeControls = {lbStartIP, edStartIP, lbEndIP, edEndIP};
  FGroupControls = {lbBaseName, cbBaseName, lbDigits, cbDigits, lbFrom, edFrom, lbTo, edTo, chbLeadingZeros};
}

// Rules registered: the group name must be non-empty, the host must be non-empty and a valid host
// name, each IP field must hold an address, the base name must contain <NUMBER>, and From/To must
// form a range that is checked only while enabled.
void TWizAddManuallyFrame::AddValidators() {
  // Each field named in the messages by its label's caption.
  auto fieldName = [this](const char* Label) {
    // This expects LayOutControls to have already created a label with this object name under
    // pnClient.
    return GetFieldNameFromCaption(pnClient->findChild<QLabel*>(QLatin1String(Label))->text());
  };
  auto group = std::make_unique<TcxComboBoxObjectValidator>(cbGroupName, fieldName("lbGroupName"));
  group->AddValidator(std::make_unique<TEmptyStringValidator>());
  ValidationManager()->AddValidator(std::move(group));
  auto host = std::make_unique<TcxTextEditObjectValidator>(edHostName, fieldName("lbHostName"));
  host->AddValidator(std::make_unique<TEmptyStringValidator>());
  host->AddValidator(std::make_unique<THostNameValidator>());
  ValidationManager()->AddValidator(std::move(host));
  for (auto [edit, label] : {std::pair{edStartIP, "lbStartIP"}, std::pair{edEndIP, "lbEndIP"}}) {
    auto address = std::make_unique<TcxTextEditObjectValidator>(edit, fieldName(label));
    address->AddValidator(std::make_unique<TIPAddressTextValidator>());
    ValidationManager()->AddValidator(std::move(address));
  }
  auto baseName = std::make_unique<TcxComboBoxObjectValidator>(cbBaseName, fieldName("lbBaseName"));
  baseName->AddValidator(std::make_unique<TStringIncludePatternValidator>(QStringLiteral("<NUMBER>")));
  ValidationManager()->AddValidator(std::move(baseName));
  ValidationManager()->AddValidator(
      std::make_unique<TEnabledRangeValidator>(edFrom, fieldName("lbFrom"), edTo, fieldName("lbTo")));
}

void TWizAddManuallyFrame::ConnectControls() {
  for (QRadioButton* button : {rbSingleMachine, rbIPRange, rbGroupOfMachines})
    connect(button, &QRadioButton::toggled, this, [this, button](bool On) {
      // toggled fires for the button switched off as well as the one switched on. Only the latter
      // acts, so each switch updates and reports once.
      if (!On) return;
      UpdateControls();
      DataChanged(button);
    });
  connect(cbGroupName, &QComboBox::editTextChanged, this, [this] { DataChanged(cbGroupName); });
  connect(edHostName, &QLineEdit::textChanged, this, [this] { DataChanged(edHostName); });
  connect(cbBaseName, &QComboBox::editTextChanged, this, [this] { DataChanged(cbBaseName); });
  // A new digit count reformats both numbers to the new width before reporting the change.
  connect(cbDigits, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
    SetDigits(Text.toInt());
    DataChanged(cbDigits);
  });
  // There is no DataChanged here: a field whose text actually changes emits textChanged, and the
  // handler below reports it.
  connect(chbLeadingZeros, &QCheckBox::toggled, this, [this](bool On) {
    for (QLineEdit* edit : {edFrom, edTo}) {
      if (On)
        Reformat(edit);
      else
        ShowPlainNumber(edit);
    }
  });
  for (QLineEdit* edit : {edFrom, edTo}) {
    // textEdited comes only from typing, so the length cut in NumberEdited never runs for
    // programmatic texts such as Reformat's. textChanged fires for both and reports every change.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { NumberEdited(edit); });
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { DataChanged(edit); });
    // eventFilter handles focus in and out of the number and address fields.
    edit->installEventFilter(this);
  }
  for (QLineEdit* edit : {edStartIP, edEndIP}) {
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { DataChanged(edit); });
    edit->installEventFilter(this);
  }
}

void TWizAddManuallyFrame::InitPage() {
  Decorator->SetTitle(QStringLiteral("Add Machines Manually"));
  Decorator->SetLogo(QStringLiteral("BASEAPP_AddMachine_48"));
  Decorator->SetDescription(
      QStringLiteral("Specify the criteria to use while adding Machines manually. Use the IP Range or Group of "
                     "Machines options to add multiple Machines."));
  QStringList names;
  // A negative result is taken as failure: the list stays as it was and the typed name is
  // untouched.
  const auto result = static_cast<std::int32_t>(GetNetworkDomainNames(names));
  if (result >= 0) {
    const QString text = cbGroupName->currentText();
    // The match is exact and case-sensitive, so names that differ only in case are both added.
    for (const QString& name : names)
      if (cbGroupName->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) cbGroupName->addItem(name);
    // Adding items leaves the typed text as it was.
    cbGroupName->setEditText(text);
  }
  // A single group node overrides any typed or kept text; otherwise the box keeps its text.
  if (FNodes.size() == 1 && FNodes.front().Kind == kGroupKind) cbGroupName->setEditText(FNodes.front().Name);
  // The radio buttons were checked before their handlers were connected, so the enabled states are
  // set here to match the checked option.
  UpdateControls();
}

void TWizAddManuallyFrame::UpdateControls() {
  for (QWidget* control : FSingleControls) control->setEnabled(rbSingleMachine->isChecked());
  for (QWidget* control : FRangeControls) control->setEnabled(rbIPRange->isChecked());
  for (QWidget* control : FGroupControls) control->setEnabled(rbGroupOfMachines->isChecked());
}

// Finish is allowed once no registered validator reports an error; CanGoNext is always false, so
// this is the last page.
bool TWizAddManuallyFrame::CanFinish() { return !ValidationManager()->HasErrors(); }

TAddManuallyOption TWizAddManuallyFrame::Option() const {
  if (rbIPRange->isChecked()) return amoIPRange;
  if (rbGroupOfMachines->isChecked()) return amoGroupOfMachines;
  return amoSingleMachine;
}

QString TWizAddManuallyFrame::GroupName() const { return TrimText(cbGroupName->currentText()); }

QString TWizAddManuallyFrame::HostName() const { return TrimText(edHostName->text()); }

QString TWizAddManuallyFrame::StartIP() const { return NormalizeIPText(edStartIP->text()); }

QString TWizAddManuallyFrame::EndIP() const { return NormalizeIPText(edEndIP->text()); }

QString TWizAddManuallyFrame::BaseName() const { return TrimText(cbBaseName->currentText()); }

// toInt yields 0 for empty text and drops leading zeros: "007" gives 7.
int TWizAddManuallyFrame::FromNumber() const { return edFrom->text().toInt(); }

int TWizAddManuallyFrame::ToNumber() const { return edTo->text().toInt(); }

bool TWizAddManuallyFrame::LeadingZeros() const { return chbLeadingZeros->isChecked(); }

// Counts outside 1 to 6 (for example 0 from text that is not a number) fall back to 1 digit for
// FDigits. Both fields are then reformatted to the new width.
void TWizAddManuallyFrame::SetDigits(int Digits) {
  FDigits = Digits >= 1 && Digits <= 6 ? Digits : 1;
  FMaxNumber = MaxNumberForDigits(Digits);
  Reformat(edFrom);
  Reformat(edTo);
}

// The text is set only when it differs, so a field already in shape emits no textChanged, reports
// no DataChanged and keeps its cursor.
void TWizAddManuallyFrame::Reformat(QLineEdit* Edit) {
  const QString text = ReformatNumberText(Edit->text(), FDigits, chbLeadingZeros->isChecked());
  if (text != Edit->text()) Edit->setText(text);
}

// An empty field stays empty instead of becoming "0", since toInt of "" is 0. "007" becomes "7".
void TWizAddManuallyFrame::ShowPlainNumber(QLineEdit* Edit) {
  if (Edit->text().isEmpty()) return;
  const QString text = QString::number(Edit->text().toInt());
  if (text != Edit->text()) Edit->setText(text);
}

// The field's validator already admits only digits, so only the length is cut here. With FDigits
// 3, typing "1234" leaves "123" with the cursor after the third digit.
void TWizAddManuallyFrame::NumberEdited(QLineEdit* Edit) {
  if (Edit->text().size() > FDigits) {
    Edit->setText(Edit->text().left(FDigits));
    Edit->setCursorPosition(FDigits);
  }
  UpdateControls();
}

// Same set-only-if-different pattern as Reformat, so the field ends up showing what StartIP and
// EndIP return.
void TWizAddManuallyFrame::NormalizeIP(QLineEdit* Edit) {
  const QString text = NormalizeIPText(Edit->text());
  if (text != Edit->text()) Edit->setText(text);
}

// Focus in shows the plain number for editing, and focus out reformats it. Every event is still
// passed to the base filter, so nothing is consumed here.
bool TWizAddManuallyFrame::eventFilter(QObject* Watched, QEvent* Event) {
  auto* edit = qobject_cast<QLineEdit*>(Watched);
  if (edit && (edit == edFrom || edit == edTo)) {
    // With From "010" and To "000", To takes "010", and ShowPlainNumber then shows "10".
    if (Event->type() == QEvent::FocusIn) {
      // "To" still at 0 starts from "From".
      if (edit == edTo && edTo->text().toInt() == 0) edTo->setText(edFrom->text());
      ShowPlainNumber(edit);
    } else if (Event->type() == QEvent::FocusOut) {
      Reformat(edit);
    }
  } else if (edit && (edit == edStartIP || edit == edEndIP) && Event->type() == QEvent::FocusOut) {
    // Addresses are normalized when the field loses focus, so it shows the same text the getters
    // return.
    NormalizeIP(edit);
  }
  return TWizBasePageFrame::eventFilter(Watched, Event);
}
