/*
 * Builds the new-layout dialog: a list of existing layouts to copy from and a name edit that is
 * validated on every change. Prepare fills both before the modal run, and AskLayoutName reads them
 * back after OK. The form keeps its own copy of the names, and the list, the duplicate check and
 * the proposed name all use that copy.
 */
#include "EnterLayout_Form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "TStringInListValidator_Unit.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"

namespace {
constexpr int MaxLayoutNameLength = 60;
}  // namespace

QString ProposeLayoutName(const QString& Base, const QStringList& Names) {
  QString proposal = Base;
  // Numbering starts at 1 and the check ignores case. For example, Base "Main" with Names {"main",
  // "Main1"} gives "Main2", while a Base that is not in Names comes back unchanged.
  for (int a = 1; Names.contains(proposal, Qt::CaseInsensitive); ++a) proposal = Base + QString::number(a);
  return proposal;
}

TEnterLayoutForm::TEnterLayoutForm(QWidget* Owner, const QStringList& LayoutNames)
    : TBaseDecoratedDialogForm(Owner), FLayoutNames(LayoutNames) {
  setObjectName(QStringLiteral("EnterLayoutForm"));
  setWindowTitle(QStringLiteral("Create New Layout"));
  lbSelectBaseLayout = new QLabel(QStringLiteral("Select Base Layout:"), pnlClient);
  lbSelectBaseLayout->setObjectName(QStringLiteral("lbSelectBaseLayout"));
  cbSelectBaseLayout = new QComboBox(pnlClient);
  cbSelectBaseLayout->setObjectName(QStringLiteral("cbSelectBaseLayout"));
  cbSelectBaseLayout->setEditable(false);
  lbSelectBaseLayout->setBuddy(cbSelectBaseLayout);
  lbEnterLayoutName = new QLabel(QStringLiteral("Layout Name:"), pnlClient);
  lbEnterLayoutName->setObjectName(QStringLiteral("lbEnterLayoutName"));
  edLayoutName = new QLineEdit(pnlClient);
  edLayoutName->setObjectName(QStringLiteral("edLayoutName"));
  edLayoutName->setMaxLength(MaxLayoutNameLength);
  lbEnterLayoutName->setBuddy(edLayoutName);

  auto* layout = new QGridLayout(pnlClient);
  layout->setContentsMargins(16, 12, 16, 8);
  layout->setHorizontalSpacing(8);
  layout->setColumnMinimumWidth(0, 120);
  layout->addWidget(lbSelectBaseLayout, 0, 0);
  layout->addWidget(cbSelectBaseLayout, 0, 1);
  layout->addWidget(lbEnterLayoutName, 1, 0);
  layout->addWidget(edLayoutName, 1, 1);
  // Row 2 takes the spare height, which keeps both rows at the top.
  layout->setRowStretch(2, 1);

  auto validator = std::make_unique<TcxTextEditObjectValidator>(edLayoutName, QStringLiteral("Layout Name"));
  validator->AddValidator(std::make_unique<TEmptyStringValidator>());
  // The name is taken without its surrounding blanks, so it is compared so.
  validator->AddValidator(std::make_unique<TStringInListValidator>(FLayoutNames, false, true));
  AddValidator(std::move(validator));
  connect(edLayoutName, &QLineEdit::textChanged, this, [this] { ValidateControls(edLayoutName); });
  // This check runs once now, so OK matches the empty edit. Prepare's setText later triggers it
  // again through textChanged.
  ValidateControls(edLayoutName);
  resize(449, 196);
}

void TEnterLayoutForm::Prepare(const QString& BaseLayoutName, const QString& LayoutName) {
  cbSelectBaseLayout->clear();
  cbSelectBaseLayout->addItems(FLayoutNames);
  edLayoutName->clear();
  // With no layouts there is no base to copy, so the list and the name both stay empty, whatever
  // LayoutName was given.
  if (FLayoutNames.isEmpty()) return;
  int index = -1;
  // The first name that matches BaseLayoutName in any case wins. An unknown or empty base falls
  // back to the first layout.
  for (int i = 0; i < FLayoutNames.size() && index < 0; ++i)
    if (FLayoutNames[i].compare(BaseLayoutName, Qt::CaseInsensitive) == 0) index = i;
  const QString base = FLayoutNames[index < 0 ? 0 : index];
  cbSelectBaseLayout->setCurrentIndex(index < 0 ? 0 : index);
  // A name passed in is shown as it is. Otherwise the base, which is always one of the names, gets
  // a number, so "Office" becomes "Office1" when that is free.
  edLayoutName->setText(LayoutName.isEmpty() ? ProposeLayoutName(base, FLayoutNames) : LayoutName);
}

int TEnterLayoutForm::AskLayoutName(QWidget* Owner, const QStringList& LayoutNames, QString& BaseLayoutName,
                                    QString& LayoutName) {
  TEnterLayoutForm form(Owner, LayoutNames);
  form.Prepare(BaseLayoutName, LayoutName);
  const int result = form.exec();
  if (result == mrOk) {
    // Only the name is trimmed; the base is the list's own text.
    LayoutName = form.edLayoutName->text().trimmed();
    BaseLayoutName = form.cbSelectBaseLayout->currentText();
  }
  return result;
}

void TEnterLayoutForm::GetDialogDescription(QString& Text) {
  Text = QStringLiteral(
      "Specify the name to be used for saving layout created and choose layout to be used as a base for a new one.");
}

void TEnterLayoutForm::GetDialogTitle(QString& Text) { Text = QStringLiteral("New layout configuration"); }

void TEnterLayoutForm::GetDialogLogo(QString& ResName) { ResName = QStringLiteral("BASEAPP_LayoutConfig_48"); }
