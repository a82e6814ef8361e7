// One page of the preferences dialog: a header that shows the page's
// caption, description and validation messages, one frame per preference
// group stacked below it, and the page's own Restore Defaults and Apply.
// A concrete page hands the base its definition (category, caption,
// description, groups and the frame class of each group); it is made with
// CreatePreferencePage.
#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "TBasePreferenceGroupUI_Frame.h"
#include "TPreferencesManager_Unit.h"

class QPushButton;
class QVBoxLayout;
class TPreferencesDecorator;
class TValidationManager;

struct TPrefGroupEntry {
  TBasePreferenceGroup* Group;
  TBasePreferenceGroupUIFrame* UIFrame;  // owned by the page's DataPanel
};

// Makes a group's frame on Parent.
using TGroupUIFrameClass = TBasePreferenceGroupUIFrame* (*)(QWidget* Parent);
template <typename T>
TGroupUIFrameClass GroupUIFrameClass() {
  return [](QWidget* Parent) -> TBasePreferenceGroupUIFrame* { return new T(Parent); };
}

struct TPrefPageGroup {
  QString Name;
  TGroupUIFrameClass FrameClass;
};
// The group Name, shown by a frame of class T.
template <typename T>
TPrefPageGroup PageGroup(const char* Name) {
  return {QString::fromLatin1(Name), GroupUIFrameClass<T>()};
}

// What a page shows: its navigation category (0 the product, 1 tasks and
// schedule, 2 miscellaneous), caption, description and groups in frame
// order.
struct TPrefPageDefinition {
  int CategoryIndex = 0;
  QString Caption;
  QString Description;
  std::vector<TPrefPageGroup> Groups;
};

class TBasePreferencePageFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TBasePreferencePageFrame(QWidget* Parent = nullptr, TPrefPageDefinition Definition = {});
  ~TBasePreferencePageFrame() override;

  // The part of the making that needs the concrete page: header texts,
  // validation, and a frame bound to each group (whose enabled-state
  // callback becomes this page's GroupStateChanged). Raises "'%s'
  // preferences group was not found." for a group the manager lacks.
  void AfterConstruction();

  // From the definition.
  virtual int GetCategoryIndex() { return FDefinition.CategoryIndex; }
  virtual void GetGroupNames(QStringList& List);
  // None for a group the page does not know (the name compared exactly).
  virtual TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName);
  virtual void GetPageCaption(QString& Text) { Text = FDefinition.Caption; }
  virtual void GetPageDescription(QString& Text) { Text = FDefinition.Description; }

  void GetCaption(QString& Text) { GetPageCaption(Text); }
  QString Caption();
  // Without regard to case.
  TBasePreferenceGroup* FindGroup(const QString& GroupName) const;
  bool HasGroup(const QString& GroupName) const { return FindGroup(GroupName) != nullptr; }

  // Each frame from its group's values, greyed or enabled with it; then
  // the page validates itself.
  void LoadGroups();
  // The enabled groups' values from their frames; nothing is stored.
  void SaveGroups();
  // The enabled groups' frames from the defaults; nothing is stored.
  void RestoreDefaults();
  void BeforeShow();
  void AfterClose(bool Cancelled);
  void RealignGroups();
  void Validate(QWidget* Sender);
  // Validates the page, its message in the header; False when the page
  // holds an error (a warning does not count).
  bool IsValid();
  // Called by a group when it is enabled or disabled. A group enabled while
  // the dialog shows has its frame reloaded first, so that what the frame
  // shows, and what OK would store, are the group's own values.
  void GroupStateChanged(TBasePreferenceGroup* Group);

  const std::vector<TPrefGroupEntry>& Entries() const { return FEntries; }
  TPreferenceGroupList Groups() const;
  TPreferencesDecorator* Decorator() const { return FDecorator; }
  TValidationManager* ValidationManager() const { return FValidationManager.get(); }

  // Apply: this page's values into its groups, then the groups stored;
  // nothing while the page holds an error.
  void btApplyClick();
  void btRestoreDefaultsClick() { RestoreDefaults(); }

 protected:
  QWidget* DataPanel;
  QWidget* BottomPanel;
  QPushButton* btRestoreDefaults;
  QPushButton* btApply;

 private:
  TPrefGroupEntry* FindEntry(const TBasePreferenceGroup* Group);

  const TPrefPageDefinition FDefinition;
  TPreferencesDecorator* FDecorator;
  QVBoxLayout* FFramesLayout;
  std::unique_ptr<TValidationManager> FValidationManager;
  std::vector<TPrefGroupEntry> FEntries;
};

// The preferences dialog's and pages' strip of buttons: 43 pixels high,
// its buttons at the right, none of them default.
QWidget* CreateButtonStrip(QWidget* Parent);
QPushButton* AddStripButton(QWidget* Strip, const QString& Caption, const QString& Name);

// A page of class T, made and bound to its groups.
template <typename T>
T* CreatePreferencePage(QWidget* Parent) {
  auto* page = new T(Parent);
  try {
    page->AfterConstruction();
  } catch (...) {
    delete page;
    throw;
  }
  return page;
}
