// What the network wizards share: the group names of the machine's browse
// list, the text rules of the manual page's number and address fields, and
// the picture-and-description rows their options are shown in.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "win/WinTypes.h"

class QGridLayout;
class TBaseServerModelNode;
class QLabel;
class QRadioButton;
class QWidget;

// A node of a network tree as a wizard keeps it: taken when the wizard is
// asked for, since the mirror may drop the node before the pages are made.
struct TWizardNode {
  int ID = -1;
  // The link's kind (0 the network, 1 a group, 4 a folder), -1 for a node
  // that is no link.
  int Kind = -1;
  QString Name;
};

QList<TWizardNode> WizardNodesOf(const QList<TBaseServerModelNode*>& Nodes);

// Walks the browse list of the network and adds the name of every group
// (domain or workgroup) that has one, without a leading "\\" and in upper
// case. The walk's result: 0 or a Windows error; List holds what was found
// before an error.
DWORD GetNetworkDomainNames(QStringList& List);

// The largest number that Digits digits hold (1 to 6); 9 for any other
// count.
int MaxNumberForDigits(int Digits);

// A number text fitted to Digits places: a longer text keeps its last
// Digits characters; a shorter one gets leading zeros up to Digits when
// LeadingZeros is set.
QString ReformatNumberText(const QString& Text, int Digits, bool LeadingZeros);

// A dotted address as typed, completed: an empty text is "0.0.0.0", a
// trailing "." goes, an empty part is 0 and missing parts are added as 0.
QString NormalizeIPText(const QString& Text);

// An option's 32 by 32 picture.
QLabel* OptionPicture(const QString& Picture, const QString& Name, QWidget* Parent);

// A radio button with its 32 by 32 picture and a description below it, on
// rows Row and Row + 1 of Layout; the description label.
QLabel* AddPictureOption(QGridLayout* Layout, int Row, QRadioButton* Button, const QString& Picture,
                         const QString& Description);
