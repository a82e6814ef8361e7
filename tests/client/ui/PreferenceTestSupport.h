// Stand-ins for the preferences tests: a manager that records what it is
// asked to store, a group frame that edits a group's first integer in a
// spin box, and pages laid out as the dialog's table with those frames.
#pragma once

#include <QSpinBox>
#include <QStringList>

#include "ClientPrefGroups_Unit.h"
#include "Preferences_Form.h"
#include "TBasePreferencePage_Frame.h"

namespace test {

// The client's groups and the server's; each save is noted (the names of
// the modified groups asked for, joined by commas) and marks them saved.
class TRecordingManager : public TPreferencesManager {
 public:
  void CreateGroups(std::vector<std::unique_ptr<TBasePreferenceGroup>>& List) override {
    CreateClientPreferenceGroups(List);
    TPreferencesManager::CreateGroups(List);
  }
  void SaveGroups(const TPreferenceGroupList& Groups) override {
    QStringList names;
    for (TBasePreferenceGroup* group : Groups) {
      if (group->IsModified()) names << group->GetName();
      group->MarkSaved();
    }
    Saves().append(names.join(QLatin1Char(',')));
  }
  static QStringList& Saves() {
    static QStringList saves;
    return saves;
  }
};

inline TPrefParameter* FirstInteger(TBasePreferenceGroup* Group) {
  for (int i = 0; i < Group->GetParameterCount(); ++i)
    if (Group->GetParameterByIndex(i)->GetValueType() == pvtInteger) return Group->GetParameterByIndex(i);
  return nullptr;
}

// The caption is the group's name, "Hyper-Threading" for the one the pages
// spell so. A group without an integer shows an empty box.
class TTestGroupFrame : public TBasePreferenceGroupUIFrame {
 public:
  using TBasePreferenceGroupUIFrame::TBasePreferenceGroupUIFrame;
  void InitControls() override {
    Value = new QSpinBox(pnlGroupData);
    Value->setObjectName(QStringLiteral("sbValue"));
    Value->setRange(0, 0x7FFFFFFF);
  }
  void GetGroupCaption(QString& Text) override {
    Text = Group()->GetName() == QStringLiteral("Hyper Threading") ? QStringLiteral("Hyper-Threading")
                                                                   : Group()->GetName();
  }
  void GetGroupDescription(QString& Text) override { Text = QStringLiteral("About ") + Group()->GetName(); }
  void GetGroupImage(QString& ResName) override { ResName = QStringLiteral("NoSuchPicture_32"); }
  void LoadDefaultValues() override {
    if (TPrefParameter* p = FirstInteger(Group())) Value->setValue(p->GetDefault().AsInteger());
  }
  void SaveValues() override {
    if (TPrefParameter* p = FirstInteger(Group())) p->SetAsInteger(Value->value());
  }
  void LoadValues() override {
    if (TPrefParameter* p = FirstInteger(Group())) Value->setValue(p->GetCurrent().AsInteger());
  }
  QSpinBox* Value = nullptr;
};

struct TTestPageRow {
  int Category;
  const char* Caption;
  QStringList Groups;
};

// The dialog's page table, without the layouts page.
inline const TTestPageRow& TestPageRow(int Index) {
  static const TTestPageRow rows[PreferencePageCount] = {
      {0, "Scan Settings", {"Remote Connection", "Hyper Threading"}},
      {0, "Enumeration Options", {"Enumeration Type"}},
      {0, "MAC Address Scan", {"MAC Retrieving Methods"}},
      {0, "WOL Configuration", {"WOL Configuration", "WOL Power Peaks"}},
      {1, "Calendar Options", {"Calendar Work Week", "Date Navigator Presentation"}},
      {1, "Scheduler Configuration", {"Scheduling Area Presentation"}},
      {1, "Confirmations", {"Task Execution Confirmations", "Task Modification Confirmations"}},
      {0, "Notifications", {"Email Notifications", "Balloon Notifications"}},
      {0, "E-mail Options", {"Mailbox Configuration"}},
      {2, "General Settings", {"Application Update"}},
      {2, "Application Database", {"Application Database", "Client Database"}},
      {2, "Layouts", {"Application Layouts"}},
      {2, "Proxy Settings", {"Proxy Configuration"}},
      {2, "Application Log", {"Application Log Configuration", "Application Log Presentation"}},
      {2, "System Tray", {"Startup Minimize", "System Tray"}},
  };
  return rows[Index];
}

class TTestPage : public TBasePreferencePageFrame {
 public:
  TTestPage(QWidget* Parent, QStringList Names, int Category = 0, QString Caption = QStringLiteral("Scan Settings"))
      : TBasePreferencePageFrame(Parent), Names(std::move(Names)), Category(Category), Text(std::move(Caption)) {}
  int GetCategoryIndex() override { return Category; }
  void GetGroupNames(QStringList& List) override { List << Names; }
  TGroupUIFrameClass GetGroupUIFrameClass(const QString&) override { return GroupUIFrameClass<TTestGroupFrame>(); }
  void GetPageCaption(QString& Text_) override { Text_ = Text; }
  void GetPageDescription(QString& Text_) override { Text_ = QStringLiteral("How the network is scanned."); }
  QStringList Names;
  int Category;
  QString Text;
};

template <int Index>
TBasePreferencePageFrame* MakeTestPage(QWidget* Parent) {
  const TTestPageRow& row = TestPageRow(Index);
  auto* page = new TTestPage(Parent, row.Groups, row.Category, QString::fromLatin1(row.Caption));
  page->AfterConstruction();
  return page;
}

template <int... Index>
void RegisterTestPagesOf(std::integer_sequence<int, Index...>) {
  ((Index == 11 ? RegisterPreferencePageClass(Index, nullptr)
                : RegisterPreferencePageClass(Index, &MakeTestPage<Index>)),
   ...);
}

// The recording manager as the process's preferences manager while it
// lives.
class RecordingPreferences {
 public:
  RecordingPreferences() {
    RegisterPreferencesManagerClass<TRecordingManager>();
    Manager = TPreferencesManager::CreateInstance();
    TRecordingManager::Saves().clear();
  }
  ~RecordingPreferences() {
    TPreferencesManager::DestroyInstance();
    SetPreferencesManagerClass(nullptr);
  }
  TPreferencesManager* Manager;
};

// Every page but the layouts page.
inline void RegisterTestPages() { RegisterTestPagesOf(std::make_integer_sequence<int, PreferencePageCount>()); }

}  // namespace test
