/*
 * Builds the frame of one preference group and moves values between its controls and the group's
 * parameters. The constructor lays out a bold caption beside a sunken line, then the 32-pixel
 * picture left of the description and pnlGroupData, which the concrete frame fills. Initialize
 * must follow construction: it records the group and validation manager, shows the texts and calls
 * InitControls, where the frame binds its controls. Each BindParameter appends a Show and Store
 * pair to FBindings, and Load and SaveValues walk that list in bind order.
 */
#include "TBasePreferenceGroupUI_Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

#include "GraphicUtils_Unit.h"
#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "TValidationManager_Unit.h"
#include "widgets/ButtonEdit.h"

namespace {

// True only for a container that is descended into: a widget whose class is exactly QWidget or
// QFrame (comparing meta-objects rejects subclasses such as QLabel), or a group box without a
// check box. Anything else is switched as one control.
bool IsPanel(QWidget* Widget) {
  const QMetaObject* meta = Widget->metaObject();
  if (meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject) return true;
  if (auto* box = qobject_cast<QGroupBox*>(Widget)) return !box->isCheckable();
  return false;
}

}  // namespace

void SetControlsEnabled(QWidget* Control, bool Enabled) {
  // Returns when the disabled attribute already agrees: Enabled true and no WA_Disabled gives true
  // == true, so neither Control nor its children are touched.
  if (!Control->testAttribute(Qt::WA_Disabled) == Enabled) return;
  Control->setEnabled(Enabled);
  // Each direct child gets the flag explicitly, and plain panels recurse so their own children are
  // set too.
  for (QObject* object : Control->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Layouts and other non-widget children, and child windows, are skipped.
    if (!child || child->isWindow()) continue;
    if (IsPanel(child))
      SetControlsEnabled(child, Enabled);
    else
      child->setEnabled(Enabled);
  }
}

TBasePreferenceGroupUIFrame::TBasePreferenceGroupUIFrame(QWidget* Parent, TPrefGroupUIText Text)
    : QFrame(Parent), FText(std::move(Text)) {
  resize(661, 77);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto* captionRow = new QHBoxLayout;
  lblGroupCaption = new QLabel(this);
  lblGroupCaption->setObjectName(QStringLiteral("lblGroupCaption"));
  // Plain text, so a caption containing '<' is shown as typed instead of being taken for rich
  // text.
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
  // The right margin of 8 keeps the picture off the text, and the stretch below holds it at the
  // top as the text grows.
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

// The texts come from the virtual getters, and InitControls runs last, once FGroup and
// FValidationManager are set, so a concrete frame's bindings and validators can already reach
// Group() and ValidationManager().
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
  // Equality means frame and group disagree: an enabled group (true) beside a disabled frame
  // (attribute set, true) takes this branch, and a frame already in step is left alone.
  if (testAttribute(Qt::WA_Disabled) == enabled) {
    setEnabled(enabled);
    lblGroupCaption->setEnabled(enabled);
    lblGroupDescription->setEnabled(enabled);
    SetControlsEnabled(pnlGroupData, enabled);
  }
  // Runs on every call for an enabled group, even without a change, so dependent controls follow
  // freshly loaded values.
  if (enabled) UpdateControls();
}

void TBasePreferenceGroupUIFrame::RealignControls() {
  // activate recomputes a layout now rather than at the next event loop pass; the inner one goes
  // first so the outer sees the panel's new size hint.
  if (pnlGroupData->layout()) pnlGroupData->layout()->activate();
  if (layout()) layout()->activate();
  updateGeometry();
}

void TBasePreferenceGroupUIFrame::Load(bool Defaults) {
  for (const TBinding& binding : FBindings)
    if (!Defaults || binding.OnDefaults == TOnDefaults::Restore) binding.Show(PrefValue(FGroup, binding.Name, Defaults));
}

void TBasePreferenceGroupUIFrame::SaveValues() {
  for (const TBinding& binding : FBindings) binding.Store(FGroup->GetParameter(binding.Name));
}

void TBasePreferenceGroupUIFrame::Bind(const char* Name, TOnDefaults OnDefaults,
                                       std::function<void(const TPrefValue&)> Show,
                                       std::function<void(TPrefParameter*)> Store) {
  // The name is read as Latin-1, and the binding is appended, so Load and SaveValues follow the
  // order of the BindParameter calls.
  FBindings.push_back({QString::fromLatin1(Name), OnDefaults, std::move(Show), std::move(Store)});
}

void TBasePreferenceGroupUIFrame::BindParameter(const char* Name, QCheckBox* Control, TOnDefaults OnDefaults) {
  Bind(
      Name, OnDefaults, [Control](const TPrefValue& Value) { Control->setChecked(Value.AsBoolean()); },
      [Control](TPrefParameter* Parameter) { Parameter->SetAsBoolean(Control->isChecked()); });
}

void TBasePreferenceGroupUIFrame::BindParameter(const char* Name, QComboBox* Control, TOnDefaults OnDefaults) {
  Bind(
      Name, OnDefaults, [Control](const TPrefValue& Value) { Control->setCurrentIndex(Value.AsInteger()); },
      [Control](TPrefParameter* Parameter) { Parameter->SetAsInteger(Control->currentIndex()); });
}

void TBasePreferenceGroupUIFrame::BindParameter(const char* Name, QSpinBox* Control, TOnDefaults OnDefaults) {
  // setValue clamps to the spin box's range: with a range of 0 to 10, a stored 15 shows as 10 and
  // is stored as 10 on the next save.
  Bind(
      Name, OnDefaults, [Control](const TPrefValue& Value) { Control->setValue(Value.AsInteger()); },
      [Control](TPrefParameter* Parameter) { Parameter->SetAsInteger(SpinValue(Control)); });
}

void TBasePreferenceGroupUIFrame::BindParameter(const char* Name, QSlider* Control, TOnDefaults OnDefaults) {
  Bind(
      Name, OnDefaults, [Control](const TPrefValue& Value) { Control->setValue(Value.AsInteger()); },
      [Control](TPrefParameter* Parameter) { Parameter->SetAsInteger(Control->value()); });
}

void TBasePreferenceGroupUIFrame::BindParameter(const char* Name, QLineEdit* Control, TOnDefaults OnDefaults) {
  Bind(
      Name, OnDefaults, [Control](const TPrefValue& Value) { Control->setText(Value.AsString()); },
      [Control](TPrefParameter* Parameter) { Parameter->SetAsString(Control->text()); });
}

void TBasePreferenceGroupUIFrame::BindParameter(const char* Name, TButtonEdit* Control, TOnDefaults OnDefaults) {
  Bind(
      Name, OnDefaults, [Control](const TPrefValue& Value) { Control->SetText(Value.AsString()); },
      // A folder, judged without its surrounding blanks, is stored so.
      [Control](TPrefParameter* Parameter) { Parameter->SetAsString(TrimText(Control->Text())); });
}

void TBasePreferenceGroupUIFrame::BindParameter(const char* Name, std::initializer_list<QRadioButton*> Buttons,
                                                TOnDefaults OnDefaults) {
  // Copied into a vector because the initializer list's array ends with this call, while the
  // lambdas live on in FBindings.
  const std::vector<QRadioButton*> buttons(Buttons);
  Bind(
      Name, OnDefaults,
      [buttons](const TPrefValue& Value) {
        const int index = Value.AsInteger();
        if (index >= 0 && index < static_cast<int>(buttons.size())) buttons[index]->setChecked(true);
      },
      [buttons](TPrefParameter* Parameter) {
        int index = 0;
        while (index + 1 < static_cast<int>(buttons.size()) && !buttons[index]->isChecked()) ++index;
        Parameter->SetAsInteger(index);
      });
}
