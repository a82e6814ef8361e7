/*
 * Builds the "Enumeration Type" page: a list choosing Active Directory, Computer Browser or both,
 * and two boxes for how domains are shown. The three are bound to "EnumType",
 * "RespectDomainHierarchy" and "RespectDomainStructure". Each change of the list's index runs
 * UpdateEnabledState, and UpdateControls enables the domain boxes only for the choices that use
 * Active Directory.
 */
#include "TPrefGroupEnumerationTypeUI_Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"

namespace {

// These captions are used both as the box texts and in the description, so the two always name the
// options alike.
const QString kRespectHierarchy = QStringLiteral("Respect domains hierarchy");
const QString kRespectStructure = QStringLiteral("Respect domains structure");

}  // namespace

// The two %1 and %2 slots take kRespectHierarchy and kRespectStructure in that order.
TPrefGroupEnumerationTypeUIFrame::TPrefGroupEnumerationTypeUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Enumeration Type"),
           .Description =
               QStringLiteral(
                   "You can specify whether to use Active Directory Service, Computer Browser Service or both. If your "
                   "enumeration uses Active Directory, the '%1' option allows you to have the domain tree built, and "
                   "if the '%2' is checked, the Machines will be shown in the same containers as in Active Directory.")
                   .arg(kRespectHierarchy, kRespectStructure),
           .ImageName = QStringLiteral("BASEAPP_NetworkType_32")}) {}

void TPrefGroupEnumerationTypeUIFrame::InitControls() {
  // Indices 0 and 2 include Active Directory and 1 does not; UpdateControls depends on this order.
  cbEnumerationType =
      CreateDropDownList(pnlGroupData, "cbEnumerationType",
                         {QStringLiteral("Use Active Directory Only"), QStringLiteral("Use Computer Browser Only"),
                          QStringLiteral("Use both Active Directory and Computer Browser")});
  cbRespectHierarchy = CreateCheckBox(pnlGroupData, "cbRespectHierarchy", kRespectHierarchy);
  cbRespectStructure = CreateCheckBox(pnlGroupData, "cbRespectStructure", kRespectStructure);
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Enumeration type:"), cbEnumerationType), 0, 0);
  grid->addWidget(cbEnumerationType, 0, 1);
  // The boxes span both columns, under the label and the list.
  grid->addWidget(cbRespectHierarchy, 1, 0, 1, 2);
  grid->addWidget(cbRespectStructure, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  // currentIndexChanged fires on both user and program changes, so loading a value also refreshes
  // the boxes.
  connect(cbEnumerationType, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabledState(); });
  BindParameter("EnumType", cbEnumerationType);
  BindParameter("RespectDomainHierarchy", cbRespectHierarchy);
  BindParameter("RespectDomainStructure", cbRespectStructure);
}

void TPrefGroupEnumerationTypeUIFrame::UpdateControls() {
  // The domain boxes need Active Directory.
  const int type = cbEnumerationType->currentIndex();
  // E.g. index 1, Computer Browser only, disables both boxes, while 0 or 2 enables them. A list
  // with no selection gives −1, which also disables them.
  cbRespectHierarchy->setEnabled(type == 0 || type == 2);
  // The structure box copies the hierarchy box's state instead of testing the index again.
  cbRespectStructure->setEnabled(cbRespectHierarchy->isEnabled());
}
