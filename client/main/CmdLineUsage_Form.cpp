/*
 * Shows the command-line usage in a modal dialog: the text comes from the program's RCDATA
 * resource as HTML, in a read-only box with one OK button. ShowUsage makes the dialog on the
 * stack, sizes it, runs it modally and frees it when it returns.
 */
#include "CmdLineUsage_Form.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "AppVersionUtils_Unit.h"
#include "win/Resources.h"

namespace {

// The usage text of the program's "CMD_LINE_USAGE" resource (HTML).
QString UsageText() {
  HRSRC resource = FindResourceW(nullptr, u"CMD_LINE_USAGE", RT_RCDATA);
  // A missing resource gives an empty box rather than an error.
  if (!resource) return {};
  const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
  // The resource's bytes need not end in a zero, so its size bounds the text that is decoded.
  return data ? QString::fromUtf8(data, static_cast<qsizetype>(SizeofResource(nullptr, resource))) : QString();
}

}  // namespace

TCmdLineUsageForm::TCmdLineUsageForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("CmdLineUsageForm"));
  setWindowTitle(QStringLiteral("Dusklane ") + GetShortVersionString());
  FUsage = new QTextEdit(this);
  FUsage->setObjectName(QStringLiteral("reCmdLineUsage"));
  FUsage->setReadOnly(true);
  FUsage->setHtml(UsageText());
  FOK = new QPushButton(QStringLiteral("&OK"), this);
  FOK->setObjectName(QStringLiteral("btnOK"));
  FOK->setDefault(true);
  // OK is the default button, so Enter also closes the dialog through accept.
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(FOK);
  auto* layout = new QVBoxLayout(this);
  // The stretch factor of 1 gives the text box all the extra height, and the button row keeps its
  // own.
  layout->addWidget(FUsage, 1);
  layout->addLayout(buttons);
}

void TCmdLineUsageForm::ShowUsage(int Width, int Height) {
  // The form has no parent and lives on the stack, so it is freed as soon as exec returns.
  TCmdLineUsageForm form;
  form.resize(Width, Height);
  form.exec();
}
