/*
 * Extends the generic start page with a warning row, a 32-pixel picture beside wrapped plain text,
 * and fills every text and picture in InitPage. The constructor only builds and places widgets.
 * InitPage runs the base InitPage first, so the texts and images set here are the ones that stay.
 * Each %s in the description becomes the product name.
 */
#include "WizStartPageNetwork_Frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "GraphicUtils_Unit.h"

namespace {

const char kProductName[] = "Dusklane";

// InitPage swaps each %s for the product name with a plain string replace, not printf formatting,
// so both occurrences get the name.
const char kDescription[] =
    "%s can operate the entire pool of remote Machines only when it is introduced to your network structure.\r\n"
    "\r\n"
    "This wizard is designed to make the network structure building process fast and easy. It allows you to perform "
    "an automatic network enumeration process, add Machines manually via IP Ranges or custom name pattern.\r\n"
    "\r\n"
    "After building the network structure, the application can be used to create any specific structure in the "
    "Custom Grouping context. Then, the Machines from Network Browser and Custom Grouping can be processed by %s.\r\n";

const char kWarning[] =
    "Please note that Machines that are not available during automatic network enumeration may be removed from "
    "Network Browser. To avoid losing these Machines, you can create your own structure in the Custom Grouping "
    "context using Machines available in Network Browser.";

}  // namespace

TWizStartPageNetworkFrame::TWizStartPageNetworkFrame(IWizardForm* Wizard, QWidget* Parent)
    : TWizStartPageFrame(Wizard, Parent) {
  setObjectName(QStringLiteral("WizStartPageNetworkFrame"));
  auto* warning = new QWidget(pnlClient);
  warning->setObjectName(QStringLiteral("pnlWarning"));
  imgWarning = new QLabel(warning);
  imgWarning->setObjectName(QStringLiteral("imgWarning"));
  imgWarning->setFixedSize(32, 32);
  imgWarning->setAlignment(Qt::AlignCenter);
  lbWarning = new QLabel(warning);
  lbWarning->setObjectName(QStringLiteral("lbWarning"));
  lbWarning->setTextFormat(Qt::PlainText);
  lbWarning->setWordWrap(true);
  lbWarning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* row = new QHBoxLayout(warning);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The picture is aligned to the top, so a warning wrapped over several lines keeps its icon
  // beside the first line. The label takes all the spare width (stretch 1).
  row->addWidget(imgWarning, 0, Qt::AlignTop);
  row->addWidget(lbWarning, 1);
  // Between the description and the hint.
  auto* layout = static_cast<QVBoxLayout*>(pnlClient->layout());
  // This assumes the base page's client panel has a QVBoxLayout. If lbNext were not in that
  // layout, indexOf would return -1 and insertWidget would append the warning at the end.
  layout->insertWidget(layout->indexOf(lbNext), warning);
}

void TWizStartPageNetworkFrame::InitPage() {
  // The base setup runs first, so the title, texts and pictures set below override anything it
  // puts there.
  TWizStartPageFrame::InitPage();
  const QString product = QString::fromLatin1(kProductName);
  lbTitle->setText(QStringLiteral("Welcome to the Enumeration Wizard"));
  lbDescription->setText(QString::fromLatin1(kDescription).replace(QLatin1String("%s"), product));
  lbWarning->setText(QString::fromLatin1(kWarning));
  LoadImageFromResource(imgWarning, QStringLiteral("BASEAPP_InfoMsg_32"));
  LoadImageFromResource(imgWizard, QStringLiteral("BASEAPP_WorldRefresh_96"));
  lbNext->setText(QStringLiteral("Click Next to choose enumeration type."));
}
