/*
 * Builds a navigation bar in which each group owns a header button and a page. The buttons are
 * stacked below a page stack and joined in an exclusive button group, so clicking one activates
 * its group and shows its page. Each group's page holds at most one control, set through
 * SetGroupControl. LayoutOf and ApplyLayout round-trip the group order, the captions and the
 * active index through a [NavBar] section plus one section per group, and BeginUpdate/EndUpdate
 * nest to hold off repainting.
 */
#include "widgets/NavBar.h"

#include <QButtonGroup>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("NavBar");

}  // namespace

TNavBarGroup::TNavBarGroup(TNavBar* Bar, const QString& Name, const QString& Caption) : QObject(Bar) {
  setObjectName(Name);
  // The button is parented to the bar; the page has no parent until NewGroup puts it into the page
  // stack.
  FButton = new QToolButton(Bar);
  FButton->setObjectName(Name + QStringLiteral("Header"));
  FButton->setText(Caption);
  FButton->setCheckable(true);
  FButton->setAutoRaise(true);
  FButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  FPage = new QWidget;
  FPage->setObjectName(Name + QStringLiteral("Page"));
  auto* layout = new QVBoxLayout(FPage);
  layout->setContentsMargins(0, 0, 0, 0);
}

QString TNavBarGroup::Caption() const { return FButton->text(); }
void TNavBarGroup::SetCaption(const QString& Caption) { FButton->setText(Caption); }

TNavBar::TNavBar(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("dxNavBar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  FPages = new QStackedWidget(this);
  FPages->setObjectName(QStringLiteral("NavBarPages"));
  layout->addWidget(FPages, 1);
  FButtons = new QVBoxLayout;
  FButtons->setSpacing(0);
  layout->addLayout(FButtons);
  FButtonGroup = new QButtonGroup(this);
  FButtonGroup->setExclusive(true);
  // Finds the clicked button's group by scanning FGroups and activates that index.
  connect(FButtonGroup, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* Button) {
    for (int i = 0; i < GroupCount(); ++i)
      if (FGroups[i]->Button() == Button) SetActiveGroupIndex(i);
  });
}

// Creates the group's widgets without entering it in FGroups; AddGroup appends it, and ApplyLayout
// places it through Reorder.
TNavBarGroup* TNavBar::NewGroup(const QString& Name, const QString& Caption) {
  auto* group = new TNavBarGroup(this, Name, Caption);
  FPages->addWidget(group->FPage);
  FButtons->addWidget(group->FButton);
  FButtonGroup->addButton(group->FButton);
  return group;
}

TNavBarGroup* TNavBar::AddGroup(const QString& Name, const QString& Caption) {
  TNavBarGroup* group = NewGroup(Name, Caption);
  FGroups.append(group);
  // The first group added becomes active when none is.
  if (FActive < 0) SetActiveGroupIndex(0);
  return group;
}

// Setting the same control again does nothing, which keeps it from being deleted. Otherwise the
// old control is deleted, and a null Control leaves the page empty.
void TNavBar::SetGroupControl(TNavBarGroup* Group, QWidget* Control) {
  if (Group->FControl == Control) return;
  delete Group->FControl;
  Group->FControl = Control;
  if (!Control) return;
  Group->FPage->layout()->addWidget(Control);
  Control->show();
}

TNavBarGroup* TNavBar::Group(int Index) const {
  return Index >= 0 && Index < FGroups.size() ? FGroups[Index] : nullptr;
}

TNavBarGroup* TNavBar::FindGroup(const QString& Name) const {
  for (TNavBarGroup* group : FGroups)
    if (group->objectName() == Name) return group;
  return nullptr;
}

int TNavBar::IndexOf(const TNavBarGroup* Group) const {
  return int(FGroups.indexOf(const_cast<TNavBarGroup*>(Group)));
}

int TNavBar::ActiveGroupIndex() const { return FActive; }

void TNavBar::SetActiveGroupIndex(int Index) {
  if (Group(Index)) Activate(Index, FActive, ActiveGroup());
}

// Signals when either the index or the group at it differs from before. Example: with groups A, B
// and C and A active, removing A leaves index 0, but B now holds it, so the signal still fires. An
// invalid Index makes FActive -1.
void TNavBar::Activate(int Index, int Before, const TNavBarGroup* BeforeGroup) {
  FActive = Group(Index) ? Index : -1;
  if (TNavBarGroup* group = Group(FActive)) {
    group->FButton->setChecked(true);
    FPages->setCurrentWidget(group->FPage);
  }
  if (FActive != Before || Group(FActive) != BeforeGroup) emit ActiveGroupChanged(FActive);
}

void TNavBar::RemoveGroupsWithoutControl() {
  const int before = FActive;
  TNavBarGroup* active = ActiveGroup();
  // Walking backwards keeps the indexes still to visit valid while entries are removed.
  for (qsizetype i = FGroups.size() - 1; i >= 0; --i) {
    TNavBarGroup* group = FGroups[i];
    if (group->FControl) continue;
    FGroups.removeAt(i);
    FButtonGroup->removeButton(group->FButton);
    delete group->FButton;
    delete group->FPage;
    delete group;
  }
  // The active group keeps its place when it survives; otherwise index 0 is activated, which gives
  // -1 when no groups remain.
  const int kept = int(FGroups.indexOf(active));
  Activate(kept >= 0 ? kept : 0, before, active);
}

// Each button is taken out and added again at the end, so the button column ends in Order's order;
// the page stack keeps its own order, since pages are shown by widget.
void TNavBar::Reorder(const QList<TNavBarGroup*>& Order) {
  FGroups = Order;
  for (TNavBarGroup* group : FGroups) {
    FButtons->removeWidget(group->FButton);
    FButtons->addWidget(group->FButton);
  }
}

void TNavBar::BeginUpdate() {
  if (FUpdateCount++ == 0) setUpdatesEnabled(false);
}

void TNavBar::EndUpdate() {
  // Unbalanced EndUpdate calls are ignored.
  if (FUpdateCount > 0 && --FUpdateCount == 0) setUpdatesEnabled(true);
}

// Writes Groups as a comma list of object names, the active index, and a Caption in one section
// per group named after it.
TLayoutIni TNavBar::LayoutOf() const {
  TLayoutIni layout;
  TLayoutIni::Section& bar = layout.Add(kSection);
  QStringList names;
  for (TNavBarGroup* group : FGroups) names.append(group->objectName());
  bar.Set(QStringLiteral("Groups"), names.join(QLatin1Char(',')));
  bar.Set(QStringLiteral("ActiveGroup"), FActive);
  for (TNavBarGroup* group : FGroups) layout.Add(group->objectName()).Set(QStringLiteral("Caption"), group->Caption());
  return layout;
}

void TNavBar::ApplyLayout(const TLayoutIni& Layout) {
  const auto fail = [](const QString& Why) { return ELayoutError(QStringLiteral("[%1] %2").arg(kSection, Why)); };
  const TLayoutIni::Section* bar = Layout.Find(kSection);
  if (!bar) throw fail(QStringLiteral("is missing"));
  // Empty parts are skipped, so "A,,B" names A and B.
  const QStringList names = bar->Text(QStringLiteral("Groups")).split(QLatin1Char(','), Qt::SkipEmptyParts);
  QSet<QString> seen;
  QStringList captions;
  for (const QString& name : names) {
    if (seen.contains(name)) throw fail(QStringLiteral("Groups names '%1' twice").arg(name));
    seen.insert(name);
    const TLayoutIni::Section* section = Layout.Find(name);
    if (!section || !section->Has(QStringLiteral("Caption")))
      throw ELayoutError(QStringLiteral("[%1] Caption is missing").arg(name));
    captions.append(section->Text(QStringLiteral("Caption")));
  }
  // Counts the groups there will be afterwards. Example: names A and B with an existing C not
  // named give 3, so ActiveGroup must be 0 to 2; -1 is allowed only when there will be no groups.
  int groupCount = int(names.size());
  for (TNavBarGroup* group : FGroups)
    if (!seen.contains(group->objectName())) ++groupCount;
  if (!bar->Has(QStringLiteral("ActiveGroup"))) throw fail(QStringLiteral("ActiveGroup is missing"));
  const int active = bar->Int(QStringLiteral("ActiveGroup"), -1);
  if (active < -1 || active >= groupCount || (active < 0 && groupCount > 0))
    throw fail(QStringLiteral("ActiveGroup is out of range"));

  // Checked: the named groups first, in order, then the others as they were.
  BeginUpdate();
  // Every check above runs before the bar changes, so a bad layout throws and leaves the bar as it
  // was.
  const int before = FActive;
  const TNavBarGroup* beforeGroup = ActiveGroup();
  QList<TNavBarGroup*> order;
  for (qsizetype i = 0; i < names.size(); ++i) {
    TNavBarGroup* group = FindGroup(names[i]);
    // A named group the bar lacks is created; Reorder then adds it to FGroups.
    if (!group) group = NewGroup(names[i], captions[i]);
    group->SetCaption(captions[i]);
    order.append(group);
  }
  for (TNavBarGroup* group : FGroups)
    if (!seen.contains(group->objectName())) order.append(group);
  Reorder(order);
  Activate(active, before, beforeGroup);
  EndUpdate();
}
