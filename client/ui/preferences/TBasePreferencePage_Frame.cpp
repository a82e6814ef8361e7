/*
 * Builds one preferences page and drives its group frames. The constructor stacks the header
 * decorator, a vertically scrolling panel whose layout ends in a stretch, and the button strip.
 * AfterConstruction calls virtual getters, which reach the concrete page only once construction is
 * over. It sets up validation, then for each group name takes the group from TPreferencesManager,
 * hooks its enabled-state callback, inserts a new frame above the stretch and records the pair in
 * FEntries. The loading, saving, defaults and show and close calls then walk FEntries in that
 * order.
 */
#include "TBasePreferencePage_Frame.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "TPrefPageValidators_Unit.h"
#include "TPreferencesDecorator_Frame.h"
#include "TValidationManager_Unit.h"

// Margins of 9 above and below a 25-pixel button make up the 43: 9 + 25 + 9. The leading stretch
// pushes every button added later to the right.
QWidget* CreateButtonStrip(QWidget* Parent) {
  auto* strip = new QWidget(Parent);
  strip->setObjectName(QStringLiteral("BottomPanel"));
  strip->setFixedHeight(43);
  auto* buttons = new QHBoxLayout(strip);
  buttons->setContentsMargins(8, 9, 8, 9);
  buttons->addStretch(1);
  return strip;
}

QPushButton* AddStripButton(QWidget* Strip, const QString& Caption, const QString& Name) {
  auto* button = new QPushButton(Caption, Strip);
  button->setObjectName(Name);
  // Return presses it while it has the focus, not the dialog's OK.
  button->setAutoDefault(true);
  // Strip must come from CreateButtonStrip; each button lands right of those added before it.
  Strip->layout()->addWidget(button);
  return button;
}

TBasePreferencePageFrame::TBasePreferencePageFrame(QWidget* Parent, TPrefPageDefinition Definition)
    : QFrame(Parent), FDefinition(std::move(Definition)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FDecorator = new TPreferencesDecorator(this);
  layout->addWidget(FDecorator);

  // The group frames keep the height their wrapped texts take at the page's
  // width; where a page holds more than the dialog's room, it scrolls rather
  // than squeezing them over each other.
  auto* scroller = new QScrollArea(this);
  scroller->setFrameShape(QFrame::NoFrame);
  // Tab goes from the page list to the page's first control: the scroller
  // has no frame that could show the focus, and it follows the focus
  // through the controls by itself.
  scroller->setFocusPolicy(Qt::NoFocus);
  // The panel takes the viewport's width, so descriptions wrap to it and only vertical scrolling
  // remains.
  scroller->setWidgetResizable(true);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->viewport()->setAutoFillBackground(false);
  DataPanel = new QWidget(scroller);
  DataPanel->setObjectName(QStringLiteral("DataPanel"));
  DataPanel->setAutoFillBackground(false);
  FFramesLayout = new QVBoxLayout(DataPanel);
  FFramesLayout->setContentsMargins(8, 0, 8, 4);
  FFramesLayout->setSpacing(0);
  // The trailing stretch keeps the frames packed at the top; AfterConstruction inserts each frame
  // before it.
  FFramesLayout->addStretch(1);
  scroller->setWidget(DataPanel);
  layout->addWidget(scroller, 1);

  BottomPanel = CreateButtonStrip(this);
  btRestoreDefaults =
      AddStripButton(BottomPanel, QStringLiteral("Restore Defaults"), QStringLiteral("btRestoreDefaults"));
  // The buttons keep their size, but never cut their caption.
  btRestoreDefaults->setFixedSize(std::max(97, btRestoreDefaults->sizeHint().width()), 25);
  btApply = AddStripButton(BottomPanel, QStringLiteral("Apply"), QStringLiteral("btApply"));
  btApply->setFixedSize(std::max(76, btApply->sizeHint().width()), 25);
  layout->addWidget(BottomPanel);
  // With this as the context object, the connections end when the page is destroyed.
  connect(btRestoreDefaults, &QPushButton::clicked, this, [this] { btRestoreDefaultsClick(); });
  connect(btApply, &QPushButton::clicked, this, [this] { btApplyClick(); });
}

// Defined here, where TValidationManager is a complete type, as destroying the unique_ptr
// requires.
TBasePreferencePageFrame::~TBasePreferencePageFrame() = default;

void TBasePreferencePageFrame::AfterConstruction() {
  FDecorator->SetTitle(Caption());
  QString description;
  GetPageDescription(description);
  FDecorator->SetDescription(description);

  FValidationManager = std::make_unique<TValidationManager>(FDecorator);
  auto pageValidator = std::make_unique<TPrefPageObjectValidator>(this);
  pageValidator->AddValidator(std::make_unique<TPrefPageGroupsEnabledValidator>());
  FValidationManager->AddValidator(std::move(pageValidator));

  TPreferencesManager* manager = TPreferencesManager::GetInstance();
  QStringList names;
  GetGroupNames(names);
  for (const QString& name : names) {
    // Only reached with at least one name, so a page without groups builds without a manager.
    if (!manager) throw EPreferencesError(QStringLiteral("'%1' preferences group was not found.").arg(name));
    TBasePreferenceGroup* group = manager->GetGroup(name);
    // The groups outlive the page; a page that is gone hears nothing.
    group->OnEnabledChanged = [page = QPointer<TBasePreferencePageFrame>(this)](TBasePreferenceGroup* Sender) {
      if (page) page->GroupStateChanged(Sender);
    };
    TGroupUIFrameClass frameClass = GetGroupUIFrameClass(name);
    // A group with no frame class still gets the callback but no entry, so FindGroup,
    // GroupStateChanged and the loads and saves pass it by.
    if (!frameClass) continue;
    TBasePreferenceGroupUIFrame* frame = frameClass(DataPanel);
    // count() - 1 is the stretch's position: with two frames placed the count is 3, and the new
    // frame goes to position 2, below them.
    FFramesLayout->insertWidget(FFramesLayout->count() - 1, frame);
    // Comes before RealignControls, so the controls made in InitControls are laid out.
    frame->Initialize(group, FValidationManager.get());
    frame->RealignControls();
    FEntries.push_back({group, frame});
  }
}

void TBasePreferencePageFrame::GetGroupNames(QStringList& List) {
  for (const TPrefPageGroup& group : FDefinition.Groups) List.append(group.Name);
}

TGroupUIFrameClass TBasePreferencePageFrame::GetGroupUIFrameClass(const QString& GroupName) {
  for (const TPrefPageGroup& group : FDefinition.Groups)
    if (group.Name == GroupName) return group.FrameClass;
  return nullptr;
}

QString TBasePreferencePageFrame::Caption() {
  QString caption;
  GetPageCaption(caption);
  return caption;
}

TBasePreferenceGroup* TBasePreferencePageFrame::FindGroup(const QString& GroupName) const {
  for (const TPrefGroupEntry& entry : FEntries)
    if (entry.Group->GetName().compare(GroupName, Qt::CaseInsensitive) == 0) return entry.Group;
  return nullptr;
}

TPrefGroupEntry* TBasePreferencePageFrame::FindEntry(const TBasePreferenceGroup* Group) {
  for (TPrefGroupEntry& entry : FEntries)
    if (entry.Group == Group) return &entry;
  return nullptr;
}

TPreferenceGroupList TBasePreferencePageFrame::Groups() const {
  TPreferenceGroupList groups;
  for (const TPrefGroupEntry& entry : FEntries) groups.append(entry.Group);
  return groups;
}

void TBasePreferencePageFrame::LoadGroups() {
  for (const TPrefGroupEntry& entry : FEntries) {
    entry.UIFrame->LoadValues();
    entry.UIFrame->UpdateEnabledState();
  }
  // Validation runs once, after every frame is loaded.
  Validate(this);
}

void TBasePreferencePageFrame::SaveGroups() {
  // A disabled group's frame is not read, so the group keeps its values.
  for (const TPrefGroupEntry& entry : FEntries)
    if (entry.Group->GetEnabled()) entry.UIFrame->SaveValues();
}

void TBasePreferencePageFrame::RestoreDefaults() {
  for (const TPrefGroupEntry& entry : FEntries) {
    if (!entry.Group->GetEnabled()) continue;
    entry.UIFrame->LoadDefaultValues();
    entry.UIFrame->UpdateEnabledState();
  }
}

void TBasePreferencePageFrame::BeforeShow() {
  for (const TPrefGroupEntry& entry : FEntries) entry.UIFrame->BeforeShow();
}

void TBasePreferencePageFrame::AfterClose(bool Cancelled) {
  for (const TPrefGroupEntry& entry : FEntries) entry.UIFrame->AfterClose(Cancelled);
}

void TBasePreferencePageFrame::RealignGroups() {
  for (const TPrefGroupEntry& entry : FEntries) entry.UIFrame->RealignControls();
  // The frames go first, so the panel's layout sees their new heights.
  if (DataPanel->layout()) DataPanel->layout()->activate();
}

// AfterConstruction must have run, since the manager is created there.
void TBasePreferencePageFrame::Validate(QWidget* Sender) { FValidationManager->Validate(Sender); }

void TBasePreferencePageFrame::GroupStateChanged(TBasePreferenceGroup* Group) {
  TPrefGroupEntry* entry = FindEntry(Group);
  if (!entry) return;
  // While the dialog is hidden, the reload is skipped and only the enabled state follows.
  if (Group->GetEnabled() && window()->isVisible()) entry->UIFrame->LoadValues();
  entry->UIFrame->UpdateEnabledState();
  Validate(this);
}

bool TBasePreferencePageFrame::IsValid() {
  Validate(this);
  return !FValidationManager->HasErrors();
}

void TBasePreferencePageFrame::btApplyClick() {
  if (!IsValid()) return;
  SaveGroups();
  // Without a manager, the values reach the groups but are not stored.
  if (TPreferencesManager* manager = TPreferencesManager::GetInstance()) manager->SaveGroups(Groups());
}
