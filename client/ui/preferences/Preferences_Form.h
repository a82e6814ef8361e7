// The preferences dialog: a navigation bar of three categories with one
// item per page, the pages of every preference group, and OK, Restore
// Defaults and Cancel. It is made once and shown again by ShowPreferences.
// The pages come from a fixed table of page classes that their units fill
// (RegisterPreferencePage); an index nobody registered stays empty, without
// an item, so that every other page keeps its index.
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

#include "TBasePreferencePage_Frame.h"

class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

constexpr int PreferencePageCount = 15;

using TPreferencePageClass = TBasePreferencePageFrame* (*)(QWidget* Parent);
void RegisterPreferencePageClass(int Index, TPreferencePageClass Class);
template <typename T>
void RegisterPreferencePage(int Index) {
  RegisterPreferencePageClass(
      Index, [](QWidget* Parent) -> TBasePreferencePageFrame* { return CreatePreferencePage<T>(Parent); });
}

class TPreferencesForm : public QDialog {
  Q_OBJECT

 public:
  // Builds the navigation and every registered page.
  explicit TPreferencesForm(QWidget* Parent = nullptr);
  ~TPreferencesForm() override;

  // Shows the dialog modally on the page that holds GroupName (the first
  // page for an empty or unknown name); 1 after OK, 2 after Cancel.
  int ShowPreferences(const QString& GroupName);

  // Ignored for an index outside the table or without a page.
  void SelectPage(int Index);
  int CurrentPage() const { return FCurrentPage; }
  // None for an empty index.
  TBasePreferencePageFrame* Page(int Index) const;

  // OK: the controls' values into every enabled group, all of them stored,
  // and the dialog closes with OK.
  void aiOkExecute();
  // Every page's enabled groups back to their defaults; nothing is stored.
  void aiResetDefaultsExecute();

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  QTreeWidgetItem* AddNavBarItem(int CategoryIndex, const QString& Caption);
  TBasePreferencePageFrame* CreatePage(TPreferencePageClass PageClass, QTreeWidgetItem*& Item);
  void CreatePages();
  void LoadNavBarImages();
  void NavBarItemClick(QTreeWidgetItem* Item);
  QTreeWidgetItem* ItemOfPage(int Index) const;

  QTreeWidget* NavBar;
  QStackedWidget* DataPanel;
  QWidget* BottomPanel;
  QPushButton* btOk;
  QPushButton* btRestoreDefaults;
  QPushButton* btCancel;
  // By page index; none where the index is empty.
  std::vector<TBasePreferencePageFrame*> Pages;
  int FCurrentPage = 0;
};

// The client's one preferences dialog, made at start-up after the main
// window and freed before it.
void CreatePreferencesForm();
void FreePreferencesForm();
TPreferencesForm* PreferencesForm();
// The one way into the dialog (see TPreferencesForm::ShowPreferences); 2
// without showing anything before the dialog is made.
int ShowPreferences(const QString& GroupName);
