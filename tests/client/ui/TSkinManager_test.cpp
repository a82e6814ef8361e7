// The skin manager against the skin libraries staged in a program folder,
// with an application object whose settings live in ClientAppRegistry.xml.
#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <QWidget>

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
#include "TestFolders.h"

namespace fs = std::filesystem;

namespace {

QApplication* App() {
  static QApplication* app = [] {
    static int argc = 1;
    static char name[] = "skin_manager_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

const QString kKey = QStringLiteral("Application\\Appearance");
const QString kValue = QStringLiteral("ActiveSkin");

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

enum Library { Tessmoor = 1, Quillet = 2, Brindle = 4, All = 7 };

class TListener : public QObject, public ISkinChangeListener {
 public:
  void SkinChanged(const QString& SkinName) override { Heard.push_back(SkinName); }
  std::vector<QString> Heard;
};

class SkinManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }

  void TearDown() override {
    FreeSkinManager();
    FreeApplication();
  }

  // Lays out the program folder with the given libraries (links to the
  // build's), makes the application object and the manager, optionally
  // with a stored theme, and loads the skins.
  void Start(int libraries, const std::optional<QString>& stored = std::nullopt) {
    const fs::path bin = DUSKLANE_BIN_DIR;
    fs::create_directories(program / "Skins");
    if (libraries & Tessmoor) fs::create_symlink(bin / "Tessmoor.dll", program / "Tessmoor.dll");
    if (libraries & Quillet) fs::create_symlink(bin / "Skins/Quillet.dll", program / "Skins/Quillet.dll");
    if (libraries & Brindle) fs::create_symlink(bin / "Skins/Brindle.dll", program / "Skins/Brindle.dll");
    TBaseApplication* app = CreateApplication<TTestApplication>(SettingsFile());
    app->ApplicationFolder = QString::fromStdString(program.path().string()) + QLatin1Char('/');
    if (stored) {
      app->Settings->WriteString(kKey, kValue, *stored);
      ASSERT_EQ(app->RegistryManager->Save(), 0u);
    }
    CreateSkinManager();
    SkinManager()->LoadSkins();
  }

  QString SettingsFile() const { return QString::fromStdString((settings / "ClientAppRegistry.xml").string()); }

  // The stored theme as the settings file holds it.
  std::optional<QString> StoredSkin() const {
    TApplicationRegistry registry;
    TXMLAppRegistryManager(&registry, SettingsFile()).Load();
    QString value;
    if (registry.ReadString(kKey, kValue, value) != rrrRead) return std::nullopt;
    return value;
  }

  test::ScopedMachineRoot machine;
  test::TempFolder program{"dusklane-program"};
  test::TempFolder settings{"dusklane-settings"};
};

TEST_F(SkinManagerTest, WithoutLibrariesNothingIsAppliedOrWritten) {
  Start(0);
  EXPECT_TRUE(SkinManager()->GetActiveSkinName().isEmpty());
  EXPECT_FALSE(StoredSkin().has_value());
  EXPECT_FALSE(SkinManager()->IsLibraryLoaded(0));
  QStringList names{QStringLiteral("kept")};
  EXPECT_FALSE(SkinManager()->GetSkinNames(0, names));
  EXPECT_EQ(names, QStringList{QStringLiteral("kept")});
  EXPECT_FALSE(SkinManager()->SetActiveSkin(QStringLiteral("Blue")));
  EXPECT_FALSE(StoredSkin().has_value());
  EXPECT_EQ(GetSkinColor(QStringLiteral("ContentColor")), clDefault);
}

TEST_F(SkinManagerTest, AListenerHearsTheActiveThemeOnceWhenAdded) {
  Start(0);
  TListener listener;
  SkinManager()->AddListener(&listener);
  EXPECT_EQ(listener.Heard, std::vector<QString>{QString()});
  SkinManager()->NotifyListeners();
  EXPECT_EQ(listener.Heard.size(), 2u);
  SkinManager()->RemoveListener(&listener);
  SkinManager()->NotifyListeners();
  EXPECT_EQ(listener.Heard.size(), 2u);
}

TEST_F(SkinManagerTest, AnObjectWithoutTheInterfaceIsRefused) {
  Start(0);
  QObject plain;
  try {
    SkinManager()->AddListener(&plain);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), QStringLiteral("Object must support ISkinChangeListener interface."));
  }
}

}  // namespace
