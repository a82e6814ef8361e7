// Window layouts on disk: the default and first layouts, the folders a start
// finds, the layout combo's rules, reset, copy, rename and delete. The window
// is a fake whose nine parts hold one value each as ini text and refuse
// damaged text, as the window's stand-ins do.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <set>

#include "LayoutsTestSupport.h"

namespace {

using namespace layouttest;

// The exact entry logged when the docking part fails to load: kind 1, with the part's display name
// quoted.
const QString kDamaged = QStringLiteral(
    "1|Load Layout|Window layout was not completely loaded \u2013 the saved layout data seams to be damaged. The "
    "following layout parts cannot be loaded: 'Docking Manager'. If the problem is persistent please contact Quorlin "
    "support team.");

TEST_F(Layouts, TheFirstStartWritesTheDefaultAndMyLayout) {
  // No root folder exists yet, so Start is a first start.
  ASSERT_FALSE(fs::exists(Host(Root)));
  TBaseLayoutManager& layouts = Start();
  EXPECT_EQ(layouts.ActiveLayoutName(), QStringLiteral("My Layout"));
  ASSERT_EQ(layouts.GetLayoutCount(), 1);
  EXPECT_EQ(TTestLayoutRecord::InitialLoads, 1);

  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(Host(Root))) folders.push_back(entry.path().filename().string());
  std::sort(folders.begin(), folders.end());
  ASSERT_EQ(folders.size(), 2u);
  // Of the two folders, one is the default; the other is My Layout's.
  const std::string mine = folders[0] == DefaultLayoutFolderName.toStdString() ? folders[1] : folders[0];
  // Folder name: an upper-case hex GUID in braces.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                  .match(QString::fromStdString(mine))
                  .hasMatch())
      << mine;
  EXPECT_EQ(Folder(layouts.GetLayout(0)), Host(Root) / mine);
  // Each of the two folders holds exactly Settings.ini and the nine part files.
  for (const fs::path& folder : {DefaultFolder(), Host(Root) / mine}) {
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path().filename().string());
    std::set<std::string> expected{"Settings.ini"};
    for (const auto& [name, file] : kParts) expected.insert(file);
    EXPECT_EQ(files, expected) << folder;
  }
  // Both folders were written from the freshly built window, so their part files are equal.
  EXPECT_EQ(PartFiles(Host(Root) / mine), PartFiles(DefaultFolder()));
  // Settings.ini uses CRLF lines: the Main section with name and format version 1, then the pane
  // sections with the values from Build().
  EXPECT_EQ(Read(Host(Root) / mine / "Settings.ini"),
            "[Main]\r\nLayoutName=My Layout\r\nLayoutFormatVersion=1\r\n\r\n"
            "[CustomGrouping]\r\nHeight=120\r\n\r\n"
            "[MachineQueue]\r\nWidtht=200\r\n\r\n"
            "[TaskDetailsPane]\r\nVisible=1\r\n\r\n"
            "[ApplicationLog]\r\nWrapMessages=0\r\nShowDetailsPane=1\r\n\r\n"
            "[ExecutionResults]\r\nWrapMessages=1\r\nShowDetailsPane=0\r\n");
  EXPECT_TRUE(Read(DefaultFolder() / "Settings.ini").starts_with("[Main]\r\nLayoutName=Default\r\n"));
  // The preference keeps its default, unwritten.
  EXPECT_FALSE(SettingsFileText().contains(QStringLiteral("ActiveLayout")));
  EXPECT_TRUE(TRecordingLog::Entries().isEmpty()) << TRecordingLog::Entries().join('\n').toStdString();
}

TEST_F(Layouts, StartWithPreparedFolders) {
  struct TCase {
    const char* Name;
    std::function<void(Layouts&, const fs::path& Mine)> Prepare;
    std::function<void(Layouts&, TBaseLayoutManager&, const fs::path& Mine)> Check;
  };
  // Each case starts from an empty root with ActiveLayout set to "My Layout". A first start saves
  // "saved" parts and a grouping height of 77. Prepare then changes the folders, and a second
  // Start is checked.
  const TCase cases[] = {
      {"format version 2: replaced by the default's files, name kept",
       [](Layouts&, const fs::path& Mine) {
         std::string text = Read(Mine / "Settings.ini");
         // 21 is the length of "LayoutFormatVersion=1". The check shows that a layout with another
         // version gets the default's part files and is rewritten as version 1, keeping its name,
         // with nothing logged.
         text.replace(text.find("LayoutFormatVersion=1"), 21, "LayoutFormatVersion=2");
         Write(Mine / "Settings.ini", text);
       },
       [](Layouts& t, TBaseLayoutManager& layouts, const fs::path& Mine) {
         EXPECT_EQ(PartFiles(Mine), PartFiles(t.DefaultFolder()));
         EXPECT_EQ(layouts.ActiveLayoutName(), QStringLiteral("My Layout"));
         EXPECT_TRUE(Read(Mine / "Settings.ini").starts_with("[Main]\r\nLayoutName=My Layout\r\nLayoutFormatVersion=1\r\n"));
         EXPECT_EQ(Window->Parts["ToolBars.ini"], QStringLiteral("built"));
         EXPECT_TRUE(TRecordingLog::Entries().isEmpty()) << TRecordingLog::Entries().join('\n').toStdString();
       }},
      {"no docking file: the warning, the other parts loaded",
       [](Layouts&, const fs::path& Mine) { fs::remove(Mine / "DockManager.ini"); },
       [](Layouts&, TBaseLayoutManager& layouts, const fs::path&) {
         EXPECT_EQ(TRecordingLog::Entries(), QStringList{kDamaged});
         EXPECT_EQ(Window->Parts["DockManager.ini"], QStringLiteral("built"));
         EXPECT_EQ(Window->Parts["ToolBars.ini"], QStringLiteral("saved"));
         EXPECT_EQ(Window->Parts["MachinesView.ini"], QStringLiteral("saved"));
         EXPECT_EQ(Window->Panes.GroupingHeight, 77);
         EXPECT_EQ(layouts.ActiveLayoutName(), QStringLiteral("My Layout"));
       }},
      {"docking data that leaves a pane out: the warning, the panes as they were",
       [](Layouts&, const fs::path& Mine) { Write(Mine / "DockManager.ini", "[Part]\nValue=lost\nPanes=5\n"); },
       [](Layouts&, TBaseLayoutManager&, const fs::path&) {
         EXPECT_EQ(TRecordingLog::Entries(), QStringList{kDamaged});
         EXPECT_EQ(Window->Parts["DockManager.ini"], QStringLiteral("built"));
         EXPECT_EQ(Window->Parts["Scheduler.ini"], QStringLiteral("saved"));
       }},
      {"the stored active layout is gone: the first scanned one is loaded and stored",
       [](Layouts&, const fs::path&) {
         // The preference names a layout with no folder; the check shows a warning, the first
         // listed layout loaded, and its name stored back.
         TPreferencesManager::GetInstance()->SetStringPreference(LayoutsPrefGroupName, QStringLiteral("ActiveLayout"),
                                                                 QStringLiteral("Gone"));
       },
       [](Layouts& t, TBaseLayoutManager& layouts, const fs::path&) {
         EXPECT_EQ(TRecordingLog::Entries(),
                   QStringList{QStringLiteral("1|Load Layout|Cannot load 'Gone' layout. First available layout will be loaded.")});
         EXPECT_EQ(layouts.ActiveLayoutName(), QStringLiteral("My Layout"));
         EXPECT_EQ(t.StoredActive(), QStringLiteral("My Layout"));
         EXPECT_EQ(Window->Parts["ToolBars.ini"], QStringLiteral("saved"));
       }},
      {"two folders named Twin: both listed, Use reaches the first",
       [](Layouts& t, const fs::path& Mine) {
         // Two copies of My Layout's folder, each renamed "Twin" and given its folder name as the
         // ToolBars value, so the check can tell which one Use loaded.
         for (const char* folder : {"{00000000-0000-0000-0000-00000000000A}", "{00000000-0000-0000-0000-00000000000B}"}) {
           fs::copy(Mine, fs::path(t.Host(t.Root)) / folder);
           std::string text = Read(fs::path(t.Host(t.Root)) / folder / "Settings.ini");
           // 9 is the length of "My Layout", the first occurrence in Settings.ini being the
           // LayoutName value.
           text.replace(text.find("My Layout"), 9, "Twin");
           Write(fs::path(t.Host(t.Root)) / folder / "Settings.ini", text);
           Write(fs::path(t.Host(t.Root)) / folder / "ToolBars.ini", std::string("[Part]\nValue=") + folder + "\n");
         }
       },
       [](Layouts&, TBaseLayoutManager& layouts, const fs::path&) {
         EXPECT_EQ(layouts.LayoutNames(), (QStringList{"Twin", "Twin", "My Layout"}));
         // FindLayout ignores case and returns the first of the two "Twin" records.
         EXPECT_EQ(layouts.FindLayout(QStringLiteral("twin")), layouts.GetLayout(0));
         ASSERT_TRUE(layouts.ActivateLayout(QStringLiteral("Twin")));
         EXPECT_EQ(Window->Parts["ToolBars.ini"], QStringLiteral("{00000000-0000-0000-0000-00000000000A}"));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Removing the root makes each case begin as a first start.
    fs::remove_all(Host(Root));
    TPreferencesManager::GetInstance()->SetStringPreference(LayoutsPrefGroupName, QStringLiteral("ActiveLayout"),
                                                            QStringLiteral("My Layout"));
    TBaseLayoutManager& first = Start();
    window.Arrange(QStringLiteral("saved"));
    window.Panes.GroupingHeight = 77;
    // Saves "saved" into every part file and GroupingHeight 77 into Settings.ini, the baseline
    // each case changes.
    ASSERT_TRUE(first.SaveActiveLayout());
    const fs::path mine = Folder(first.GetLayout(0));
    c.Prepare(*this, mine);
    TBaseLayoutManager& second = Start();
    c.Check(*this, second, mine);
  }
}

TEST_F(Layouts, TheComboSwitchesCreatesAndShowsTheActiveName) {
  TBaseLayoutManager& layouts = Start();
  ASSERT_TRUE(layouts.CopyLayout(QStringLiteral("Second"), QStringLiteral("My Layout")));
  window.Arrange(QStringLiteral("mine"));
  QString name;
  // A different layout named in any case gives Switch, with name set to the stored spelling,
  // "Second".
  ASSERT_EQ(layouts.ChooseFromCombo(QStringLiteral("second"), name), TBaseLayoutManager::TComboChoice::Switch);
  // The active layout was saved before the switch.
  EXPECT_EQ(Read(Folder(layouts.FindLayout(QStringLiteral("My Layout"))) / "ToolBars.ini"), "[Part]\nValue=mine\n");
  ASSERT_TRUE(layouts.ActivateLayout(name));
  EXPECT_EQ(layouts.ActiveLayoutName(), QStringLiteral("Second"));
  EXPECT_EQ(StoredActive(), QStringLiteral("Second"));
  EXPECT_EQ(window.Parts["ToolBars.ini"], QStringLiteral("built"));

  window.Arrange(QStringLiteral("third"));
  // An unknown name, trimmed, gives Created. The new folder holds the window's current arrangement
  // ("third"), unlike CopyLayout, which copies stored files.
  ASSERT_EQ(layouts.ChooseFromCombo(QStringLiteral("  Third "), name), TBaseLayoutManager::TComboChoice::Created);
  EXPECT_EQ(name, QStringLiteral("Third"));
  const TBaseLayoutRecord* third = layouts.FindLayout(QStringLiteral("Third"));
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(Read(Folder(third) / "Settings.ini").starts_with("[Main]\r\nLayoutName=Third\r\n"));
  EXPECT_EQ(Read(Folder(third) / "ToolBars.ini"), "[Part]\nValue=third\n");
  ASSERT_TRUE(layouts.ActivateLayout(name));
  EXPECT_EQ(StoredActive(), QStringLiteral("Third"));

  // A blank entry shows the active name; the active name in another case does nothing. Activating
  // the active layout, or an unknown one, returns false.
  EXPECT_EQ(layouts.ChooseFromCombo(QStringLiteral("  "), name), TBaseLayoutManager::TComboChoice::ShowActive);
  EXPECT_EQ(name, QStringLiteral("Third"));
  EXPECT_EQ(layouts.ChooseFromCombo(QStringLiteral("THIRD"), name), TBaseLayoutManager::TComboChoice::Nothing);
  EXPECT_FALSE(layouts.ActivateLayout(QStringLiteral("Third")));
  EXPECT_FALSE(layouts.ActivateLayout(QStringLiteral("Nowhere")));
}

TEST_F(Layouts, ResetCopyRenameAndDelete) {
  TBaseLayoutManager& layouts = Start();
  window.Arrange(QStringLiteral("changed"));
  ASSERT_TRUE(layouts.SaveActiveLayout());
  const fs::path mine = Folder(layouts.GetLayout(0));
  // After saving "changed", My Layout's parts no longer equal the default's.
  ASSERT_NE(PartFiles(mine), PartFiles(DefaultFolder()));
  // The reset copies the default's parts into the folder and loads them into the window.
  ASSERT_TRUE(layouts.ResetActiveLayout());
  EXPECT_EQ(PartFiles(mine), PartFiles(DefaultFolder()));
  EXPECT_EQ(window.Parts["ToolBars.ini"], QStringLiteral("built"));  // loaded again
  EXPECT_FALSE(layouts.ResetLayout(QStringLiteral("Missing")));

  // A copy is of the source's stored folder, not of the window.
  window.Arrange(QStringLiteral("unsaved"));
  ASSERT_TRUE(layouts.CopyLayout(QStringLiteral("Copy"), QStringLiteral("my layout")));
  const TBaseLayoutRecord* copy = layouts.FindLayout(QStringLiteral("Copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(Folder(copy), mine);
  EXPECT_EQ(PartFiles(Folder(copy)), PartFiles(mine));
  // Names compare without case, so "COPY" is already taken.
  EXPECT_FALSE(layouts.CopyLayout(QStringLiteral("COPY"), QStringLiteral("My Layout")));
  EXPECT_FALSE(layouts.CopyLayout(QStringLiteral("Other"), QStringLiteral("Missing")));

  // A rename is refused when the new name is taken in any case or the source is missing. The
  // source itself is found without case.
  EXPECT_FALSE(layouts.RenameLayout(QStringLiteral("Copy"), QStringLiteral("my layout")));
  EXPECT_FALSE(layouts.RenameLayout(QStringLiteral("Missing"), QStringLiteral("New")));
  ASSERT_TRUE(layouts.RenameLayout(QStringLiteral("copy"), QStringLiteral("Renamed")));
  // The rename keeps the folder and rewrites only LayoutName in Settings.ini.
  EXPECT_TRUE(Read(Folder(copy) / "Settings.ini").starts_with("[Main]\r\nLayoutName=Renamed\r\nLayoutFormatVersion=1\r\n"));
  EXPECT_EQ(layouts.LayoutNames(), (QStringList{"My Layout", "Renamed"}));

  const fs::path renamed = Folder(copy);
  // Delete finds the layout without case and removes its folder; a second delete finds nothing and
  // returns false.
  ASSERT_TRUE(layouts.DeleteLayout(QStringLiteral("RENAMED")));
  EXPECT_FALSE(fs::exists(renamed));
  EXPECT_FALSE(layouts.DeleteLayout(QStringLiteral("Renamed")));
  EXPECT_EQ(layouts.LayoutNames(), QStringList{"My Layout"});

  // A part that cannot be stored is named; the others are saved.
  window.FailingSaves = {QStringLiteral("ToolBars.ini")};
  TRecordingLog::Entries().clear();
  // The save still succeeds with one failing part: that part is named in the log and the others
  // are written.
  EXPECT_TRUE(layouts.SaveActiveLayout());
  EXPECT_EQ(TRecordingLog::Entries(),
            QStringList{QStringLiteral("1|Save Layout|Cannot save window layout for the following parts: 'Bar Manager'. "
                                       "If the problem is persistent please contact Quorlin support team.")});
  EXPECT_EQ(Read(mine / "MachinesView.ini"), "[Part]\nValue=unsaved\n");
}

TEST_F(Layouts, PaneSettingsReadMissingValuesAsDefaultsAndRefuseBadOnes) {
  TLayoutPaneSettings panes{10, 20, false, false, false, false, false};
  // Section and key names are found without case, so wrapmessages=0 is read. Height and width are
  // absent and stay 10 and 20, while the absent TaskDetailsPane Visible and ShowDetailsPane come
  // out true.
  panes.Read(TLayoutIni::Parse("[Main]\nLayoutName=x\n[applicationlog]\nwrapmessages=0\n"));
  EXPECT_EQ(panes.GroupingHeight, 10);
  EXPECT_EQ(panes.QueueWidth, 20);
  EXPECT_TRUE(panes.TaskDetailsVisible);
  EXPECT_FALSE(panes.LogWrapMessages);
  EXPECT_TRUE(panes.LogShowDetailsPane);
  const TLayoutPaneSettings before = panes;
  // "yes" is not accepted as a boolean, so Read throws. GroupingHeight stays 10 although Height=12
  // came first, so a failed read leaves the settings unchanged.
  EXPECT_THROW(panes.Read(TLayoutIni::Parse("[CustomGrouping]\nHeight=12\n[TaskDetailsPane]\nVisible=yes\n")), ELayoutError);
  EXPECT_EQ(panes.GroupingHeight, before.GroupingHeight);
}

}  // namespace
