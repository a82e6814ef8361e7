/*
 * Helpers for the network wizards: copies of selected tree nodes, group names from a browse of the
 * network, text fitting for the manual page's number and address fields, and picture option rows.
 * Each function stands alone and keeps no state.
 */
#include "NetworkWizardUtils_Unit.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

#include "GraphicUtils_Unit.h"
#include "NetworkScanUtils_Unit.h"
#include "TServerModelNodes_Unit.h"

namespace {

// Callback for EnumerateNetResources. Only domain entries that have a remote name count, and
// Context is the QStringList passed in by GetNetworkDomainNames.
void CollectDomain(const NETRESOURCEW& Resource, void*, void* Context) {
  if (Resource.dwDisplayType != RESOURCEDISPLAYTYPE_DOMAIN || !Resource.lpRemoteName) return;
  QString name = QString::fromUtf16(Resource.lpRemoteName);
  // A name such as "\\WORKGROUP" is stored as "WORKGROUP"; a name that is only "\\" is skipped.
  if (name.startsWith(QLatin1String("\\\\"))) name.remove(0, 2);
  if (name.isEmpty()) return;
  static_cast<QStringList*>(Context)->append(name.toUpper());
}

}  // namespace

QList<TWizardNode> WizardNodesOf(const QList<TBaseServerModelNode*>& Nodes) {
  QList<TWizardNode> copies;
  for (TBaseServerModelNode* node : Nodes) {
    // Null entries are skipped. A node that is no link keeps Kind -1 and an empty Name.
    if (!node) continue;
    TWizardNode copy;
    copy.ID = node->GetID();
    if (const auto* link = dynamic_cast<const TServerLinkModelNode*>(node)) {
      copy.Kind = link->Kind;
      copy.Name = link->Name;
    }
    copies.append(copy);
  }
  return copies;
}

DWORD GetNetworkDomainNames(QStringList& List) { return EnumerateNetResources(nullptr, nullptr, CollectDomain, &List); }

int MaxNumberForDigits(int Digits) {
  switch (Digits) {
    case 2:
      return 99;
    case 3:
      return 999;
    case 4:
      return 9999;
    case 5:
      return 99999;
    case 6:
      return 999999;
    // Counts 0 and 1, and any count above 6, all end here.
    default:
      return 9;
  }
}

QString ReformatNumberText(const QString& Text, int Digits, bool LeadingZeros) {
  if (Digits < 1) return Text;
  // For example, "12345" with 3 digits gives "345", and "7" with 3 digits and LeadingZeros set
  // gives "007". A Digits below 1 returns the text unchanged.
  if (Text.size() > Digits) return Text.right(Digits);
  if (Text.size() < Digits && LeadingZeros) return QString(Digits - Text.size(), QLatin1Char('0')) + Text;
  return Text;
}

QString NormalizeIPText(const QString& Text) {
  // An input mask keeps its three dots and leaves the parts not typed empty.
  QString text = Text.trimmed();
  text.remove(QLatin1Char(' '));
  if (text.isEmpty()) return QStringLiteral("0.0.0.0");
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  QStringList parts = text.split(QLatin1Char('.'));
  for (QString& part : parts)
    if (part.isEmpty()) part = QStringLiteral("0");
  while (parts.size() < 4) parts.append(QStringLiteral("0"));
  return parts.join(QLatin1Char('.'));
}

QLabel* OptionPicture(const QString& Picture, const QString& Name, QWidget* Parent) {
  auto* image = new QLabel(Parent);
  image->setObjectName(Name);
  image->setFixedSize(32, 32);
  image->setAlignment(Qt::AlignCenter);
  LoadImageFromResource(image, Picture);
  return image;
}

QLabel* AddPictureOption(QGridLayout* Layout, int Row, QRadioButton* Button, const QString& Picture,
                         const QString& Description) {
  QWidget* parent = Layout->parentWidget();
  // Names are built from the button's name without its first two characters, so "rbSingle" gives
  // "imgSingle" and "lbSingleDescription".
  QLabel* image = OptionPicture(Picture, QStringLiteral("img") + Button->objectName().mid(2), parent);
  auto* description = new QLabel(Description, parent);
  description->setObjectName(QStringLiteral("lb") + Button->objectName().mid(2) + QStringLiteral("Description"));
  description->setTextFormat(Qt::PlainText);
  description->setWordWrap(true);
  description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The picture spans both rows in column 0; the button and its description share column 1.
  Layout->addWidget(image, Row, 0, 2, 1, Qt::AlignTop);
  Layout->addWidget(Button, Row, 1);
  Layout->addWidget(description, Row + 1, 1);
  return description;
}
