// The skin manager against the skin libraries staged in a program folder,
// with an application object whose settings live in ClientAppRegistry.xml.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QObject>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Exception_Unit.h"
#include "ISkinChangeListener_Unit.h"
#include "SkinUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TSkinManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestApplication.h"
#include "WindowUtils_Unit.h"
#include "TestFolders.h"

namespace fs = std::filesystem;

namespace {

// The settings key and value under which the manager stores the active theme.
const QString kKey = QStringLiteral("Application\\Appearance");
const QString kValue = QStringLiteral("ActiveSkin");

// An application object whose settings are read from and written to the given XML file.
class TTestApplication : public TBaseApplication {
 public:
  explicit TTestApplication(QString SettingsFile) : SettingsFile(std::move(SettingsFile)) {}

 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(), SettingsFile);
  }

 private:
  QString SettingsFile;
};

// Bit flags for Stage: each names one skin library to link, and All is the three together.
enum Library { Tessmoor = 1, Quillet = 2, Brindle = 4, All = 7 };

class TListener : public QObject, public ISkinChangeListener {
 public:
  // Records each theme name the listener is told about, in order.
  void SkinChanged(const QString& SkinName) override { Heard.push_back(SkinName); }
  std::vector<QString> Heard;
};

class SkinManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }

  // Frees the manager before the application, the reverse of the order Start creates them in.
  void TearDown() override {
    FreeSkinManager();
    FreeApplication();
  }

  // Links the given libraries of the build into the program folder.
  void Stage(int libraries) {
    // The libraries come from the build's bin folder; Tessmoor.dll sits in the program folder
    // itself, the other two under Skins.
    const fs::path bin = DUSKLANE_BIN_DIR;
    if (libraries & Tessmoor) Link(bin / "Tessmoor.dll", "Tessmoor.dll");
    if (libraries & Quillet) Link(bin / "Skins/Quillet.dll", "Skins/Quillet.dll");
    if (libraries & Brindle) Link(bin / "Skins/Brindle.dll", "Skins/Brindle.dll");
  }

  void Link(const fs::path& target, const fs::path& name) {
    fs::create_directories((program / name).parent_path());
    // Symlinks rather than copies; parent folders are made first, so that Skins exists.
    fs::create_symlink(target, program / name);
  }

  // Makes the application object (its program folder the staged one),
  // optionally with a stored theme.
  void MakeApplication(const std::optional<QString>& stored = std::nullopt) {
    TBaseApplication* app = CreateApplication<TTestApplication>(SettingsFile());
    // The program folder, with a trailing slash, is where the manager looks for the libraries.
    app->ApplicationFolder = QString::fromStdString(program.path().string()) + QLatin1Char('/');
    if (stored) {
      // The stored theme is written and saved to the file before the manager exists, so LoadSkins
      // meets it as on a real start; the assertion expects Save to return 0.
      app->Settings->WriteString(kKey, kValue, *stored);
      ASSERT_EQ(app->RegistryManager->Save(), 0u);
    }
  }

  // The application object and the manager, with the skins loaded.
  void Start(const std::optional<QString>& stored = std::nullopt) {
    MakeApplication(stored);
    CreateSkinManager();
    SkinManager()->LoadSkins();
  }

  void Start(int libraries, const std::optional<QString>& stored = std::nullopt) {
    Stage(libraries);
    Start(stored);
  }

  QString SettingsFile() const { return QString::fromStdString((settings / "ClientAppRegistry.xml").string()); }

  // The stored theme as the settings file holds it.
  std::optional<QString> StoredSkin() const {
    // Reads the file into a fresh registry, apart from the application's in-memory settings, so it
    // shows only what was actually saved.
    TApplicationRegistry registry;
    TXMLAppRegistryManager(&registry, SettingsFile()).Load();
    QString value;
    // nullopt when the file holds no theme.
    if (registry.ReadString(kKey, kValue, value) != rrrRead) return std::nullopt;
    return value;
  }

  // Each test gets its own machine root, program folder and settings folder.
  test::ScopedMachineRoot machine;
  test::TempFolder program{"dusklane-program"};
  test::TempFolder settings{"dusklane-settings"};
};

// One start case: which libraries are staged, the theme stored beforehand, and the theme expected
// to be active.
struct StartCase {
  const char* name;
  int libraries;
  std::optional<QString> stored;
  QString active;  // also what is stored afterwards; none when empty
};

class SkinManagerStartTest : public SkinManagerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SkinManagerStartTest, AppliesTheStoredOrTheDefaultTheme) {
  Start(GetParam().libraries, GetParam().stored);
  EXPECT_EQ(SkinManager()->GetActiveSkinName(), GetParam().active);
  EXPECT_EQ(GetUserSkin()->SkinName(), GetParam().active);
  // When no theme becomes active, the stored value stays as it was; otherwise the active theme is
  // written back, even when it differs from the stored one.
  if (GetParam().active.isEmpty())
    EXPECT_EQ(StoredSkin(), GetParam().stored);
  else
    EXPECT_EQ(StoredSkin(), GetParam().active);
}

// Quillet alone gives Office2010Blue and Tessmoor alone gives Blue, while Brindle alone gives no
// default. A stored name is used only when its library is staged and the spelling matches exactly:
// "Coffee" without Brindle and "office2010blue" both fall back to Office2010Blue.
INSTANTIATE_TEST_SUITE_P(
    Start, SkinManagerStartTest,
    ::testing::Values(StartCase{"QuilletOnly", Quillet, std::nullopt, QStringLiteral("Office2010Blue")},
                      StartCase{"TessmoorOnly", Tessmoor, std::nullopt, QStringLiteral("Blue")},
                      StartCase{"BrindleOnlyHasNoDefault", Brindle, std::nullopt, QString()},
                      StartCase{"NoLibrary", 0, std::nullopt, QString()},
                      StartCase{"StoredOfAnAbsentLibrary", Tessmoor | Quillet, QStringLiteral("Coffee"),
                                QStringLiteral("Office2010Blue")},
                      StartCase{"NamesAreCaseSensitive", All, QStringLiteral("office2010blue"),
                                QStringLiteral("Office2010Blue")},
                      StartCase{"StoredTheme", All, QStringLiteral("Darkroom"), QStringLiteral("Darkroom")},
                      StartCase{"StoredThemeOfTheOutsideLibrary", All, QStringLiteral("MoneyTwins"),
                                QStringLiteral("MoneyTwins")}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(SkinManagerTest, WithoutLibrariesNothingIsAppliedOrWritten) {
  Start(0);
  EXPECT_FALSE(SkinManager()->IsLibraryLoaded(0));
  QStringList names{QStringLiteral("kept")};
  // GetSkinNames fails and leaves the caller's list untouched.
  EXPECT_FALSE(SkinManager()->GetSkinNames(0, names));
  EXPECT_EQ(names, QStringList{QStringLiteral("kept")});
  // There is nothing to apply, so no theme is stored and colours stay at their defaults.
  EXPECT_FALSE(SkinManager()->SetActiveSkin(QStringLiteral("Blue")));
  EXPECT_FALSE(StoredSkin().has_value());
  EXPECT_EQ(GetSkinColor(QStringLiteral("ContentColor")), clDefault);
}

TEST_F(SkinManagerTest, AListenerHearsTheActiveThemeOnceWhenAdded) {
  Start(0);
  TListener listener;
  SkinManager()->AddListener(&listener);
  // Adding a listener calls it at once with the active theme, which is empty here since no library
  // loaded.
  EXPECT_EQ(listener.Heard, std::vector<QString>{QString()});
  SkinManager()->NotifyListeners();
  EXPECT_EQ(listener.Heard.size(), 2u);
  SkinManager()->RemoveListener(&listener);
  // After removal, NotifyListeners no longer reaches it.
  SkinManager()->NotifyListeners();
  EXPECT_EQ(listener.Heard.size(), 2u);
}

TEST_F(SkinManagerTest, AnObjectWithoutTheInterfaceIsRefused) {
  Start(0);
  QObject plain;
  try {
    // AddListener takes any QObject and throws Exception when the object does not implement
    // ISkinChangeListener.
    SkinManager()->AddListener(&plain);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), QStringLiteral("Object must support ISkinChangeListener interface."));
  }
}

TEST_F(SkinManagerTest, DarkroomKeepsItsContentColourAndEveryOtherThemeGetsWhite) {
  Start(All);
  TListener listener;
  SkinManager()->AddListener(&listener);
  ASSERT_TRUE(SkinManager()->SetActiveSkin(QStringLiteral("Darkroom")));
  const TColor darkroom = GetSkinColor(QStringLiteral("ContentColor"));
  // Darkroom's content colour is its own, dark below lightness 64; its form content colour equals
  // the application palette's window colour.
  EXPECT_EQ(darkroom, GetUserSkin()->Data().FindColor(QStringLiteral("ContentColor"))->Value);
  EXPECT_LT(TColorToQColor(darkroom).lightness(), 64);
  EXPECT_EQ(TColorToQColor(GetUserSkin()->GetColor(QStringLiteral("FormContentColor"))),
            QApplication::palette().color(QPalette::Window));
  // Coffee's own content colour is not white; the manager makes it so.
  ASSERT_TRUE(SkinManager()->SetActiveSkin(QStringLiteral("Coffee")));
  EXPECT_EQ(GetSkinColor(QStringLiteral("ContentColor")), 0xFFFFFFu);
  // Switching back restores Darkroom's own value, so the white override applies only while another
  // theme is active.
  ASSERT_TRUE(SkinManager()->SetActiveSkin(QStringLiteral("Darkroom")));
  EXPECT_EQ(GetSkinColor(QStringLiteral("ContentColor")), darkroom);
  // The listener hears the announcement on add and then every successful switch, in order; the
  // last theme applied is what the file stores.
  EXPECT_EQ(listener.Heard, (std::vector<QString>{QStringLiteral("Office2010Blue"), QStringLiteral("Darkroom"),
                                                  QStringLiteral("Coffee"), QStringLiteral("Darkroom")}));
  EXPECT_EQ(StoredSkin(), QStringLiteral("Darkroom"));
  SkinManager()->RemoveListener(&listener);
}

TEST_F(SkinManagerTest, TheActiveThemeAgainChangesNothing) {
  Start(All);
  TListener listener;
  SkinManager()->AddListener(&listener);
  // With the file removed, any write would recreate it.
  fs::remove(settings / "ClientAppRegistry.xml");
  // The active theme and an empty name both return false, notify nobody beyond the announcement on
  // add, and write nothing.
  EXPECT_FALSE(SkinManager()->SetActiveSkin(QStringLiteral("Office2010Blue")));
  EXPECT_FALSE(SkinManager()->SetActiveSkin(QString()));
  EXPECT_EQ(listener.Heard.size(), 1u);
  EXPECT_FALSE(fs::exists(settings / "ClientAppRegistry.xml"));
  SkinManager()->RemoveListener(&listener);
}

// A theme applied while the settings file cannot be written: the theme is
// in use, and the client's log says it was not stored.
TEST_F(SkinManagerTest, AFailedSaveOfTheThemeIsAnErrorOfTheLog) {
  class TRecordingLog : public TBaseLogManager {
   public:
    // Records kind, operation and message as "kind|operation|message" and returns the number of
    // entries so far.
    int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int) override {
      Entries.append(QStringLiteral("%1|%2|%3").arg(int(Kind)).arg(Operation, Message));
      return int(Entries.size());
    }
    QStringList Entries;
  };
  Start(All);
  auto* log = new TRecordingLog;
  // The application's log manager now holds the recorder; the test keeps the raw pointer to read
  // its entries.
  Application()->LogManager.reset(log);
  // A save that works logs nothing.
  ASSERT_TRUE(SkinManager()->SetActiveSkin(QStringLiteral("Office2010Silver")));
  EXPECT_TRUE(log->Entries.isEmpty()) << log->Entries.join('\n').toStdString();
  // A folder where the file goes: it cannot be replaced.
  fs::remove(settings / "ClientAppRegistry.xml");
  fs::create_directory(settings / "ClientAppRegistry.xml");
  // The switch still succeeds and the theme is in use; only the save fails, and it is logged once
  // as crcError under "Change Skin", with more text after the checked prefix.
  EXPECT_TRUE(SkinManager()->SetActiveSkin(QStringLiteral("Office2010Black")));
  EXPECT_EQ(SkinManager()->GetActiveSkinName(), QStringLiteral("Office2010Black"));
  ASSERT_EQ(log->Entries.size(), 1);
  EXPECT_TRUE(log->Entries[0].startsWith(QStringLiteral("%1|Change Skin|The active skin 'Office2010Black' could not be "
                                                        "saved. ")
                                             .arg(int(crcError))))
      << log->Entries[0].toStdString();
  // Removes the folder left where the file belongs.
  fs::remove(settings / "ClientAppRegistry.xml");
}

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* Event) override {
    // Counts paint events and lets every event through.
    if (Event->type() == QEvent::Paint) ++Paints;
    return false;
  }
  int Paints = 0;
};

// Notes whether the main window could redraw while a listener heard.
class TRedrawProbe : public QObject, public ISkinChangeListener {
 public:
  explicit TRedrawProbe(QWidget* Form) : Form(Form) {}
  // Notes whether the watched form had updates enabled at each notification.
  void SkinChanged(const QString&) override { Redrawing.push_back(Form->updatesEnabled()); }
  QWidget* Form;
  std::vector<bool> Redrawing;
};

TEST_F(SkinManagerTest, TheMainWindowRepaintsOnceTheThemeChanged) {
  Start(All);
  QWidget main;
  main.resize(200, 100);
  // Registers this widget as the main window, the one whose repaint is watched.
  SetMainForm(&main);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  // Handles pending events, so paints from showing the window are not counted.
  QApplication::processEvents();
  TPaintCounter counter;
  main.installEventFilter(&counter);
  TRedrawProbe probe(&main);
  SkinManager()->AddListener(&probe);

  // Re-applying the active theme returns false and paints nothing.
  EXPECT_FALSE(SkinManager()->SetActiveSkin(QStringLiteral("Office2010Blue")));
  QApplication::processEvents();
  EXPECT_EQ(counter.Paints, 0);

  ASSERT_TRUE(SkinManager()->SetActiveSkin(QStringLiteral("Darkroom")));
  EXPECT_GT(counter.Paints, 0);  // at once, not at the next event loop turn
  EXPECT_TRUE(main.updatesEnabled());
  // The probe heard true when it was added and false during the switch: listeners run with the
  // main window's updates off, and they are back on once SetActiveSkin returns.
  EXPECT_EQ(probe.Redrawing, (std::vector<bool>{true, false}));
  QApplication::processEvents();
  // Once events are handled, the main window's palette matches the application palette.
  EXPECT_EQ(main.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));

  SkinManager()->RemoveListener(&probe);
  SetMainForm(nullptr);
}

TEST_F(SkinManagerTest, EveryListedThemeApplies) {
  Start(All);
  // Theme counts listed by the libraries at indexes 0, 1 and 2.
  const int expected[] = {7, 9, 14};
  for (int index = 0; index < 3; ++index) {
    QStringList names;
    ASSERT_TRUE(SkinManager()->GetSkinNames(index, names));
    EXPECT_EQ(names.size(), expected[index]);
    for (const QString& name : names) {
      // Setting the active theme again would return false, so it is skipped; after each step the
      // user skin carries the listed name.
      if (name != SkinManager()->GetActiveSkinName()) {
        EXPECT_TRUE(SkinManager()->SetActiveSkin(name)) << name.toStdString();
      }
      EXPECT_EQ(GetUserSkin()->SkinName(), name);
    }
  }
}

// Each theme looks as its name says: the window frames and the ribbon's page
// (the skin colour "RibbonPageColor") of a Black theme are dark with light
// text, those of a Blue, Green, Pink or brown theme in that hue and clearly
// coloured, those of a Silver theme grey; the content stays light.
TEST_F(SkinManagerTest, EachThemeLooksAsItsNameSays) {
  Start(All);
  // Selects which check the frame colours get; fromHue and toHue bound the HSL hue in degrees,
  // used only for Hue.
  enum TLook { Dark, Grey, Hue };
  const struct {
    const char* skin;
    TLook look;
    int fromHue, toHue;
  } cases[] = {
      {"Office2010Black", Dark, 0, 0},    {"Office2007Black", Dark, 0, 0},     {"Black", Dark, 0, 0},
      {"Darkroom", Dark, 0, 0},           {"Office2010Silver", Grey, 0, 0},    {"Office2007Silver", Grey, 0, 0},
      {"Silver", Grey, 0, 0},             {"Office2010Blue", Hue, 200, 230},   {"Office2007Blue", Hue, 200, 230},
      {"Blue", Hue, 200, 230},            {"Xmas2008Blue", Hue, 200, 230},     {"LiquidSky", Hue, 200, 230},
      {"Office2007Green", Hue, 80, 150},  {"Springtime", Hue, 80, 150},        {"Office2007Pink", Hue, 300, 350},
      {"Valentine", Hue, 330, 359},       {"Coffee", Hue, 20, 45},             {"Caramel", Hue, 20, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skin);
    const QString name = QLatin1String(c.skin);
    if (name != SkinManager()->GetActiveSkinName()) {
      ASSERT_TRUE(SkinManager()->SetActiveSkin(name));
    }
    const QPalette palette = QApplication::palette();
    const QColor ribbon = TColorToQColor(GetSkinColor(QStringLiteral("RibbonPageColor")));
    ASSERT_TRUE(ribbon.isValid());
    // Checks both the application palette's window colour and the skin's ribbon page colour.
    for (const QColor& frame : {palette.color(QPalette::Window), ribbon}) {
      switch (c.look) {
        case Dark:
          // Dark means lightness below 100; Grey, saturation below 60 and lightness above 170;
          // Hue, a hue within range and saturation above 60.
          EXPECT_LT(frame.lightness(), 100) << frame.name().toStdString();
          break;
        case Grey:
          EXPECT_LT(frame.hslSaturation(), 60) << frame.name().toStdString();
          EXPECT_GT(frame.lightness(), 170) << frame.name().toStdString();
          break;
        case Hue:
          EXPECT_GE(frame.hslHue(), c.fromHue) << frame.name().toStdString();
          EXPECT_LE(frame.hslHue(), c.toHue) << frame.name().toStdString();
          EXPECT_GT(frame.hslSaturation(), 60) << frame.name().toStdString();
          break;
      }
    }
    if (c.look == Dark) {
      // Dark themes must have light window text and button text.
      EXPECT_GT(palette.color(QPalette::WindowText).lightness(), 200);
      EXPECT_GT(palette.color(QPalette::ButtonText).lightness(), 200);
    }
    // Text on the content stays readable.
    EXPECT_GT(std::abs(palette.color(QPalette::Base).lightness() - palette.color(QPalette::Text).lightness()), 150);
    const QColor content = TColorToQColor(GetSkinColor(QStringLiteral("ContentColor")));
    // The skin's content colour and GetContentTextColor must also be more than 150 apart in
    // lightness.
    EXPECT_GT(std::abs(content.lightness() - GetContentTextColor().lightness()), 150);
  }
}

TEST_F(SkinManagerTest, AThemeThatDoesNotReadLeavesLookAndSettingAlone) {
  Stage(Quillet);
  // The test skins library takes Brindle's place, so index 2 lists its themes, among them
  // "Broken".
  Link(TEST_SKINS_PATH, "Skins/Brindle.dll");
  Start();
  ASSERT_EQ(SkinManager()->GetActiveSkinName(), QStringLiteral("Office2010Blue"));
  QStringList names;
  ASSERT_TRUE(SkinManager()->GetSkinNames(2, names));
  EXPECT_TRUE(names.contains(QStringLiteral("Broken")));
  const QPalette before = QApplication::palette();
  // "Broken" is listed but does not read, "Nothing" is not listed, and "alpha" differs from
  // "Alpha" only in case; each fails and leaves the active theme, user skin, stored theme and
  // palette as they were.
  for (const char* name : {"Broken", "Nothing", "alpha"}) {
    EXPECT_FALSE(SkinManager()->SetActiveSkin(QLatin1String(name))) << name;
    EXPECT_EQ(SkinManager()->GetActiveSkinName(), QStringLiteral("Office2010Blue"));
    EXPECT_EQ(GetUserSkin()->SkinName(), QStringLiteral("Office2010Blue"));
    EXPECT_EQ(StoredSkin(), QStringLiteral("Office2010Blue"));
    EXPECT_EQ(QApplication::palette(), before);
  }
  // The exact name "Alpha" applies, so the failures above come from the names and not from the
  // library.
  EXPECT_TRUE(SkinManager()->SetActiveSkin(QStringLiteral("Alpha")));
}

// Only the table's files in the program's folder load: not one in the
// current folder, nor one beside the program under another folder.
TEST_F(SkinManagerTest, LibrariesLoadOnlyFromTheProgramsFolder) {
  test::TempFolder elsewhere{"dusklane-cwd"};
  const fs::path bin = DUSKLANE_BIN_DIR;
  fs::create_directories(elsewhere / "Skins");
  // In the current folder, the files sit under the names the manager expects; in the program
  // folder, Quillet and Brindle sit in the root rather than under Skins.
  fs::create_symlink(bin / "Tessmoor.dll", elsewhere / "Tessmoor.dll");
  fs::create_symlink(bin / "Skins/Quillet.dll", elsewhere / "Skins/Quillet.dll");
  Link(bin / "Skins/Quillet.dll", "Quillet.dll");
  Link(bin / "Skins/Brindle.dll", "Brindle.dll");
  MakeApplication();
  const fs::path before = fs::current_path();
  // The current folder is switched only while the libraries load, then restored.
  fs::current_path(elsewhere.path());
  CreateSkinManager();
  SkinManager()->LoadSkins();
  fs::current_path(before);
  // None of the three loads, so no theme is active.
  for (int index = 0; index < 3; ++index) EXPECT_FALSE(SkinManager()->IsLibraryLoaded(index)) << index;
  EXPECT_TRUE(SkinManager()->GetActiveSkinName().isEmpty());
}

}  // namespace
