// What the window layout tests share: the client's application object (its
// preferences and a recording log) and a fake window whose nine parts hold
// one value each as ini text and refuse damaged text, as the window's
// stand-ins do.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "ClientRegistrations_Unit.h"
#include "ClientTestProcess.h"
#include "FileUtils_Unit.h"
#include "TBaseLayoutManager_Unit.h"
#include "TCOMClient_Unit.h"
#include "TClientPreferencesManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TestFolders.h"

namespace layouttest {

namespace fs = std::filesystem;

// Called first by every Layouts SetUp, before any class is registered or the application is
// created.
inline void StartProcess() { test::StartClientProcess({.Apartment = false}); }

// Log manager that stores each entry as "kind|operation|message", for example "1|Reset
// Layout|Unable to reset 'Third' window layout.". Log returns the count of entries so far.
class TRecordingLog : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int) override {
    Entries().append(QStringLiteral("%1|%2|%3").arg(int(Kind)).arg(Operation, Message));
    return Entries().size();
  }
  static QStringList& Entries() {
    // Function-local static, so entries outlive whichever instance the application creates. SetUp
    // and the tests clear it explicitly.
    static QStringList entries;
    return entries;
  }
};

// The nine parts as display name and file name. The name appears in log messages such as 'Docking
// Manager' and 'Bar Manager'. The file is the part's file in each layout folder and its key in
// TFakeWindow::Parts.
inline const std::pair<const char*, const char*> kParts[] = {
    {"Docking Manager", "DockManager.ini"},       {"Application Log", "ApplicationLog.ini"},
    {"Navigation Bar", "NavigationBars.ini"},     {"Bar Manager", "ToolBars.ini"},
    {"Scheduler", "Scheduler.ini"},               {"Machine Queue", "MachineQueue.ini"},
    {"Last Task Result", "LastExecutionResults.ini"}, {"All Task Results", "AllExecutionResults.ini"},
    {"Machines View", "MachinesView.ini"}};

// What the window shows: one value per part file, and the pane settings.
struct TFakeWindow {
  // Keyed by the part's file name; each value is what that part currently shows.
  std::map<QString, QString> Parts;
  TLayoutPaneSettings Panes;
  // Files whose PartText throws, so a save can be made to fail for one part.
  QStringList FailingSaves;

  // The window as the program builds it.
  void Build() {
    Parts.clear();
    for (const auto& [name, file] : kParts) Parts[QString::fromLatin1(file)] = QStringLiteral("built");
    // These pane values are what a first start writes into Settings.ini, for example Height=120
    // and a queue width of 200.
    Panes = TLayoutPaneSettings{120, 200, true, false, true, true, false};
    FailingSaves.clear();
  }
  void Arrange(const QString& Value) {
    // Gives every part the same value, standing for a user rearranging the window. A save then
    // writes "[Part]\nValue=<Value>\n" to each file.
    for (auto& [file, value] : Parts) value = Value;
  }
};
// PartText, ApplyPart and TTestLayoutRecord reach the window through this pointer. The fixture
// sets it in SetUp and clears it in TearDown, so it must be set whenever a manager saves or loads.
inline TFakeWindow* Window = nullptr;

inline QByteArray PartText(const QString& File) {
  // Throwing here stands for a part that cannot be stored; the manager then logs the part's name.
  if (Window->FailingSaves.contains(File)) throw ELayoutError(QStringLiteral("cannot store ") + File);
  TLayoutIni ini;
  TLayoutIni::Section& part = ini.Add(QStringLiteral("Part"));
  part.Set(QStringLiteral("Value"), Window->Parts[File]);
  // The docking part keeps its six panes.
  if (File == QLatin1String("DockManager.ini")) part.Set(QStringLiteral("Panes"), 6);
  return ini.Serialize();
}

inline void ApplyPart(const QString& File, const QByteArray& Text) {
  const TLayoutIni ini = TLayoutIni::Parse(Text);
  const TLayoutIni::Section* part = ini.Find(QStringLiteral("Part"));
  // A missing section or Value counts as damaged text, not as an empty value.
  if (!part || !part->Has(QStringLiteral("Value"))) throw ELayoutError(QStringLiteral("no value"));
  Window->Parts[File] = part->Text(QStringLiteral("Value"));
  // The docking part checks its panes only after it applied the text, as
  // docking does; the caller puts the state from before back.
  if (File == QLatin1String("DockManager.ini") && part->Int(QStringLiteral("Panes"), 0) != 6)
    throw ELayoutError(QStringLiteral("Docking Manager layout is damaged."));
}

class TTestLayoutRecord : public TBaseLayoutRecord {
 public:
  using TBaseLayoutRecord::TBaseLayoutRecord;
  // One control per kParts entry, in the same order. Each lambda captures the file name by value,
  // since it outlives this loop.
  void CreateControls(TLayoutControlList& List) override {
    for (const auto& [name, file] : kParts) {
      const QString fileName = QString::fromLatin1(file);
      List.push_back(std::make_unique<TIniTextLayoutControl>(
          QString::fromLatin1(name), fileName, [fileName] { return PartText(fileName); },
          [fileName](const QByteArray& Text) { ApplyPart(fileName, Text); }));
    }
  }
  // The pane settings live in Settings.ini beside the Main section and are read with it.
  void ReadCustomSettings(const TLayoutIni& Ini) override { Window->Panes.Read(Ini); }
  void WriteCustomSettings(TLayoutIni& Ini) override { Window->Panes.Write(Ini); }
  void AfterInitialLoad() override { ++InitialLoads; }
  // Counts AfterInitialLoad calls; SetUp resets it and the first-start test expects 1.
  static inline int InitialLoads = 0;
};


class Layouts : public ::testing::Test {
 public:
  void SetUp() override {
    StartProcess();
    RegisterLogManagerClass<TRecordingLog>();
    TRecordingLog::Entries().clear();
    // The scoped machine root is in place before the application exists; TearDown resets it only
    // after FreeApplication.
    machine.emplace();
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    // Tells the application which record class to use, so layouts get the fake window's controls.
    app->SetLayoutRecordClass(LayoutRecordClass<TTestLayoutRecord>());
    // The root in the program's path form; Host() turns it into a host path for std::filesystem.
    Root = app->GetLayoutManager()->Root();
    Window = &window;
    TTestLayoutRecord::InitialLoads = 0;
  }
  void TearDown() override {
    // Releases in reverse order of creation: the fixture's manager, then the application, the
    // machine root, the log class and the window pointer.
    manager.reset();
    FreeApplication();
    machine.reset();
    SetLogManagerClass(nullptr);
    Window = nullptr;
  }

  // A start of the program: the window as built, a new manager.
  TBaseLayoutManager& Start() {
    // Resets the window to "built", so values loaded from disk show up as changes.
    window.Build();
    TRecordingLog::Entries().clear();
    // Replaces any earlier manager on the same Root, so a second Start scans the folders again as
    // a new program start would.
    manager = std::make_unique<TBaseLayoutManager>(LayoutRecordClass<TTestLayoutRecord>(), Root);
    manager->Initialize(nullptr);
    return *manager;
  }

  fs::path Host(const QString& Path) const { return HostPath(Path); }
  fs::path Folder(const TBaseLayoutRecord* Record) const { return Host(Record->Folder()); }
  fs::path DefaultFolder() const { return Host(Root) / DefaultLayoutFolderName.toStdString(); }
  static std::string Read(const fs::path& File) { return test::ReadFile(File); }
  static void Write(const fs::path& File, const std::string& Text) { test::WriteFile(File, Text); }
  // The part files of a folder by name.
  static std::map<std::string, std::string> PartFiles(const fs::path& Folder) {
    std::map<std::string, std::string> files;
    for (const auto& [name, file] : kParts) files[file] = Read(Folder / file);
    return files;
  }
  QString StoredActive() const {
    return TPreferencesManager::GetInstance()->GetStringPreference(LayoutsPrefGroupName, QStringLiteral("ActiveLayout"));
  }
  QString SettingsFileText() const {
    // The settings file is read as UTF-16, two bytes per character, so a file of 2n bytes gives n
    // characters.
    const std::string bytes = test::ReadFile(Host(app->UserDataFolder + QStringLiteral("\\ClientAppRegistry.xml")));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  }

  std::optional<test::ScopedMachineRoot> machine;
  TDusklaneApplication* app = nullptr;
  TFakeWindow window;
  QString Root;
  std::unique_ptr<TBaseLayoutManager> manager;
};

}  // namespace layouttest
