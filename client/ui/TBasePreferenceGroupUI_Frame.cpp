/*
 * Lays out a preference group's frame: a bold caption with a sunken line, a 32-pixel logo column,
 * and a wrapped description above the panel for the group's own controls. Initialize stores the
 * group and the validation manager, fills the caption, description and picture from the concrete
 * frame's getters, and then calls InitControls. UpdateEnabledState follows the group's enabled
 * flag. SetControlsEnabled carries that flag through plain panels down to the leaf controls.
 */
#include "TBasePreferenceGroupUI_Frame.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "GraphicUtils_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "TValidationManager_Unit.h"

namespace {

// The exact meta object is compared, so only widgets whose class is exactly QWidget or QFrame
// count as panels, and their subclasses do not. A group box counts only without a check box; a
// checkable one is treated as a control and only gets setEnabled.
bool IsPanel(QWidget* Widget) {
  const QMetaObject* meta = Widget->metaObject();
  if (meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject) return true;
  if (auto* box = qobject_cast<QGroupBox*>(Widget)) return !box->isCheckable();
  return false;
}

}  // namespace

void SetControlsEnabled(QWidget* Control, bool Enabled) {
  // WA_Disabled is set only when the widget itself was disabled. When that flag already matches
  // Enabled (for example, Enabled is true and the flag is clear), the call returns at once and
  // leaves the children as they are.
  if (!Control->testAttribute(Qt::WA_Disabled) == Enabled) return;
  Control->setEnabled(Enabled);
  for (QObject* object : Control->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Top-level windows parented here are skipped, so only embedded child widgets follow the
    // container.
    if (!child || child->isWindow()) continue;
    if (IsPanel(child))
      SetControlsEnabled(child, Enabled);
    else
      child->setEnabled(Enabled);
  }
}

TBasePreferenceGroupUIFrame::TBasePreferenceGroupUIFrame(QWidget* Parent) : QFrame(Parent) {
  resize(661, 77);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto* captionRow = new QHBoxLayout;
  lblGroupCaption = new QLabel(this);
  lblGroupCaption->setObjectName(QStringLiteral("lblGroupCaption"));
  lblGroupCaption->setTextFormat(Qt::PlainText);
  QFont bold = lblGroupCaption->font();
  bold.setBold(true);
  lblGroupCaption->setFont(bold);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  captionRow->addWidget(lblGroupCaption);
  captionRow->addWidget(line, 1);
  layout->addLayout(captionRow);

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  ImgGroupLogo = new QLabel(this);
  ImgGroupLogo->setObjectName(QStringLiteral("ImgGroupLogo"));
  ImgGroupLogo->setFixedSize(32, 32);
  auto* logoColumn = new QVBoxLayout;
  logoColumn->setContentsMargins(0, 2, 8, 0);
  logoColumn->addWidget(ImgGroupLogo);
  logoColumn->addStretch(1);
  body->addLayout(logoColumn);

  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 0, 0, 10);
  lblGroupDescription = new QLabel(this);
  lblGroupDescription->setObjectName(QStringLiteral("lblGroupDescription"));
  lblGroupDescription->setTextFormat(Qt::PlainText);
  lblGroupDescription->setWordWrap(true);
  right->addWidget(lblGroupDescription);
  pnlGroupData = new QWidget(this);
  pnlGroupData->setObjectName(QStringLiteral("pnlGroupData"));
  right->addWidget(pnlGroupData);
  body->addLayout(right, 1);
  layout->addLayout(body);
}

void TBasePreferenceGroupUIFrame::Initialize(TBasePreferenceGroup* Group, TValidationManager* ValidationManager) {
  FGroup = Group;
  FValidationManager = ValidationManager;
  lblGroupCaption->setText(GroupCaption());
  QString description;
  GetGroupDescription(description);
  lblGroupDescription->setText(description);
  QString image;
  GetGroupImage(image);
  LoadImageFromResource(ImgGroupLogo, image);
  InitControls();
}

QString TBasePreferenceGroupUIFrame::GroupCaption() {
  QString caption;
  GetGroupCaption(caption);
  return caption;
}

void TBasePreferenceGroupUIFrame::Validate(QWidget* Sender) {
  if (FValidationManager) FValidationManager->Validate(Sender);
}

void TBasePreferenceGroupUIFrame::UpdateEnabledState() {
  if (!FGroup) return;
  const bool enabled = FGroup->GetEnabled();
  // WA_Disabled equal to enabled means the frame's own flag disagrees with the group, for example
  // disabled while the group is enabled. Only in that case are the labels and the data panel
  // switched.
  if (testAttribute(Qt::WA_Disabled) == enabled) {
    setEnabled(enabled);
    lblGroupCaption->setEnabled(enabled);
    lblGroupDescription->setEnabled(enabled);
    SetControlsEnabled(pnlGroupData, enabled);
  }
  // Dependent controls are checked again on every call while the group is enabled, even when the
  // flag did not change.
  if (enabled) UpdateControls();
}

void TBasePreferenceGroupUIFrame::RealignControls() {
  // The inner layout is activated first, so the outer one sees the data panel's new size hint
  // before updateGeometry notifies the parent.
  if (pnlGroupData->layout()) pnlGroupData->layout()->activate();
  if (layout()) layout()->activate();
  updateGeometry();
}
