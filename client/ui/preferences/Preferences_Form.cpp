/*
 * Holds the table of page classes that units register into, and builds the preferences dialog from
 * it. The dialog has one stacked page per filled index and a navigation tree whose top items are
 * categories and whose children carry their page index as item data. Choosing a tree item switches
 * the stack through SelectPage, which also keeps the tree in step. ShowPreferences calls
 * BeforeShow and AfterClose on each page around the modal run, and every showing reloads each
 * page's groups. OK keeps the dialog open while any page is invalid; otherwise it saves every page
 * and then the preferences manager.
 */
#include "Preferences_Form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "GraphicUtils_Unit.h"
#include "ShowHelp_Unit.h"
#include "TBaseApplication_Unit.h"
#include "WindowUtils_Unit.h"

namespace {

constexpr int PageIndexRole = Qt::UserRole;

TPreferencePageClass& PageClass(int Index) {
  // A function-local static, so registrations made before the form exists find the table ready
  // whatever the static initialisation order; slots nobody fills stay null.
  static TPreferencePageClass classes[PreferencePageCount] = {};
  return classes[Index];
}

struct TCategory {
  QString Caption;
  const char* Image;
};

const TCategory& Category(int Index) {
  // Three categories, at indexes 0 to 2, looked up by a page's category index.
  static const TCategory categories[] = {{ShortTitle, "BASEAPP_NetworkOptions_40"},
                                         {QStringLiteral("Tasks and Schedule"), "SCHEDULER_Diary_40"},
                                         {QStringLiteral("Miscellaneous"), "BASEAPP_MiscOptions_40"}};
  return categories[Index];
}

}  // namespace

void RegisterPreferencePageClass(int Index, TPreferencePageClass Class) {
  // Indexes outside the table are ignored; a later call for the same index replaces the earlier
  // class.
  if (Index >= 0 && Index < PreferencePageCount) PageClass(Index) = Class;
}

TPreferencesForm::TPreferencesForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("PreferencesForm"));
  setWindowTitle(QStringLiteral("Preferences"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(761, 507);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  NavBar = new QTreeWidget(this);
  NavBar->setObjectName(QStringLiteral("NavBar"));
  NavBar->setFixedWidth(233);
  NavBar->setHeaderHidden(true);
  NavBar->setRootIsDecorated(false);
  NavBar->setIconSize(QSize(40, 40));
  NavBar->setColumnCount(1);
  body->addWidget(NavBar);
  DataPanel = new QStackedWidget(this);
  DataPanel->setObjectName(QStringLiteral("DataPanel"));
  body->addWidget(DataPanel, 1);
  layout->addLayout(body, 1);

  BottomPanel = CreateButtonStrip(this);
  btOk = AddStripButton(BottomPanel, QStringLiteral("OK"), QStringLiteral("btOk"));
  btOk->setDefault(true);
  btRestoreDefaults =
      AddStripButton(BottomPanel, QStringLiteral("Restore Defaults"), QStringLiteral("btRestoreDefaults"));
  btCancel = AddStripButton(BottomPanel, QStringLiteral("Cancel"), QStringLiteral("btCancel"));
  layout->addWidget(BottomPanel);
  connect(btOk, &QPushButton::clicked, this, [this] { aiOkExecute(); });
  connect(btRestoreDefaults, &QPushButton::clicked, this, [this] { aiResetDefaultsExecute(); });
  // Cancel closes with 2, the same code ShowPreferences reports for any result other than OK.
  connect(btCancel, &QPushButton::clicked, this, [this] { done(2); });

  // Sized before CreatePages, which writes by index and leaves unregistered indexes null.
  Pages.assign(PreferencePageCount, nullptr);
  CreatePages();
  LoadNavBarImages();
  // Connected after CreatePages, so selecting the first page during construction does not run
  // NavBarItemClick.
  connect(NavBar, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) { NavBarItemClick(Item); });
}

TPreferencesForm::~TPreferencesForm() = default;

QTreeWidgetItem* TPreferencesForm::AddNavBarItem(int CategoryIndex, const QString& Caption) {
  const QString& category = Category(CategoryIndex).Caption;
  QTreeWidgetItem* group = nullptr;
  for (int i = 0; i < NavBar->topLevelItemCount() && !group; ++i)
    if (NavBar->topLevelItem(i)->text(0) == category) group = NavBar->topLevelItem(i);
  if (!group) {
    group = new QTreeWidgetItem(NavBar, {category});
    // Negative data marks a category item: category 0 is stored as -1 and category 2 as -3, so it
    // never equals a page index; LoadNavBarImages decodes it back.
    group->setData(0, PageIndexRole, -1 - CategoryIndex);
    // Enabled but not selectable; if a category item becomes current anyway, NavBarItemClick finds
    // no page for its negative index.
    group->setFlags(Qt::ItemIsEnabled);
    QFont bold = group->font(0);
    bold.setBold(true);
    group->setFont(0, bold);
  }
  for (int i = 0; i < group->childCount(); ++i)
    if (group->child(i)->text(0) == Caption) return nullptr;
  auto* item = new QTreeWidgetItem(group, {Caption});
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  group->setExpanded(true);
  return item;
}

TBasePreferencePageFrame* TPreferencesForm::CreatePage(TPreferencePageClass PageClass, QTreeWidgetItem*& Item) {
  TBasePreferencePageFrame* page = PageClass(DataPanel);
  page->setObjectName(QString::fromLatin1(page->metaObject()->className()));
  DataPanel->addWidget(page);
  Item = AddNavBarItem(page->GetCategoryIndex(), page->Caption());
  return page;
}

void TPreferencesForm::CreatePages() {
  for (int index = 0; index < PreferencePageCount; ++index) {
    if (!PageClass(index)) continue;
    QTreeWidgetItem* item = nullptr;
    Pages[index] = CreatePage(PageClass(index), item);
    // Skipped when AddNavBarItem refused a duplicate caption.
    if (item) item->setData(0, PageIndexRole, index);
  }
  FCurrentPage = -1;
  // The first filled index becomes current; with no pages at all, FCurrentPage falls back to 0,
  // for which Page() still returns null.
  for (int index = 0; index < PreferencePageCount && FCurrentPage < 0; ++index)
    if (Pages[index]) SelectPage(index);
  if (FCurrentPage < 0) FCurrentPage = 0;
}

void TPreferencesForm::LoadNavBarImages() {
  for (int i = 0; i < NavBar->topLevelItemCount(); ++i) {
    QTreeWidgetItem* group = NavBar->topLevelItem(i);
    QIcon icon;
    // Turns the stored -1 - CategoryIndex back into the category index, e.g. -3 gives 2; the icon
    // is set only when the resource loads.
    if (LoadIconFromResource(icon, QString::fromLatin1(Category(-1 - group->data(0, PageIndexRole).toInt()).Image), 40))
      group->setIcon(0, icon);
  }
}

TBasePreferencePageFrame* TPreferencesForm::Page(int Index) const {
  return Index >= 0 && Index < PreferencePageCount ? Pages[Index] : nullptr;
}

QTreeWidgetItem* TPreferencesForm::ItemOfPage(int Index) const {
  for (int i = 0; i < NavBar->topLevelItemCount(); ++i) {
    QTreeWidgetItem* group = NavBar->topLevelItem(i);
    for (int j = 0; j < group->childCount(); ++j)
      if (group->child(j)->data(0, PageIndexRole).toInt() == Index) return group->child(j);
  }
  return nullptr;
}

void TPreferencesForm::SelectPage(int Index) {
  TBasePreferencePageFrame* page = Page(Index);
  if (!page) return;
  DataPanel->setCurrentWidget(page);
  // Set before setCurrentItem, so the currentItemChanged it raises reaches NavBarItemClick with
  // index == FCurrentPage and returns without selecting again.
  FCurrentPage = Index;
  if (QTreeWidgetItem* item = ItemOfPage(Index); item && NavBar->currentItem() != item) NavBar->setCurrentItem(item);
}

void TPreferencesForm::NavBarItemClick(QTreeWidgetItem* Item) {
  if (!Item) return;
  const int index = Item->data(0, PageIndexRole).toInt();
  // Category items and the page already shown are ignored.
  if (!Page(index) || index == FCurrentPage) return;
  SelectPage(index);
  Pages[index]->RealignGroups();
}

int TPreferencesForm::ShowPreferences(const QString& GroupName) {
  int index = -1;
  // Pages are searched in index order, so the lowest-indexed page holding GroupName wins.
  if (!GroupName.isEmpty())
    for (int i = 0; i < PreferencePageCount && index < 0; ++i)
      if (Pages[i] && Pages[i]->HasGroup(GroupName)) index = i;
  if (index < 0)
    for (int i = 0; i < PreferencePageCount && index < 0; ++i)
      if (Pages[i]) index = i;
  // The index stays -1 only when there are no pages, and SelectPage ignores it.
  SelectPage(index);
  for (TBasePreferencePageFrame* page : Pages)
    if (page) page->BeforeShow();
  // Any other exec result, such as 0 from reject when the window is closed, counts as Cancel.
  const int result = exec() == 1 ? 1 : 2;
  for (TBasePreferencePageFrame* page : Pages)
    if (page) page->AfterClose(result != 1);
  return result;
}

void TPreferencesForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Made once and shown again, the dialog would keep the focus where it was
  // when it was last closed, and a page opened anew takes it from the page
  // shown then to its own first control in Tab order, its Restore Defaults:
  // it opens on its page list instead.
  if (!Event->spontaneous()) NavBar->setFocus(Qt::OtherFocusReason);
  // Runs on every showing, so every page's groups are loaded into the controls again each time.
  for (TBasePreferencePageFrame* page : Pages)
    if (page) page->LoadGroups();
  CenterOnMainForm(this);
  // Only the current page is realigned here; the others are realigned when they are selected.
  if (TBasePreferencePageFrame* page = Page(FCurrentPage)) page->RealignGroups();
}

void TPreferencesForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    // Esc alone cancels; with Shift, Ctrl or Alt it does nothing.
    if (!(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) done(2);
    // Accepted in both cases, so QDialog's own Escape handling, which would reject the dialog,
    // never runs.
    Event->accept();
    return;
  }
  if (Event->key() == Qt::Key_F1 && Event->modifiers() == Qt::NoModifier) {
    // The topic of the group the focus is in, else the contents.
    ShowApplicationHelp(HelpContextOf(focusWidget()));
    Event->accept();
    return;
  }
  // Other keys, including Enter for the default OK button, go to QDialog.
  QDialog::keyPressEvent(Event);
}

void TPreferencesForm::aiOkExecute() {
  // An edit in progress posts its text when it loses the focus.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // Nothing is stored while a page holds an error: the first such page
  // comes forward with its message and the dialog stays open.
  for (int index = 0; index < PreferencePageCount; ++index) {
    TBasePreferencePageFrame* page = Pages[index];
    if (!page || page->IsValid()) continue;
    SelectPage(index);
    page->RealignGroups();
    return;
  }
  for (TBasePreferencePageFrame* page : Pages)
    if (page) page->SaveGroups();
  // Stored only after every page has saved its controls into its groups.
  if (TPreferencesManager* manager = TPreferencesManager::GetInstance()) manager->Save();
  done(1);
}

void TPreferencesForm::aiResetDefaultsExecute() {
  for (TBasePreferencePageFrame* page : Pages)
    if (page) page->RestoreDefaults();
}

namespace {

std::unique_ptr<TPreferencesForm> g_preferencesForm;

}  // namespace

// Assigning a new form destroys any form made before it.
void CreatePreferencesForm() { g_preferencesForm = std::make_unique<TPreferencesForm>(); }

void FreePreferencesForm() { g_preferencesForm.reset(); }

TPreferencesForm* PreferencesForm() { return g_preferencesForm.get(); }

int ShowPreferences(const QString& GroupName) {
  return g_preferencesForm ? g_preferencesForm->ShowPreferences(GroupName) : 2;
}
