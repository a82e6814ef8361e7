// An application object whose program folder is the build's bin folder, so
// that the skin manager loads the three skin libraries of the build, with
// its settings in a temporary ClientAppRegistry.xml. Tests, the screenshot
// program and the benchmark switch themes through it.
#pragma once

#include <memory>
#include <utility>

#include "TBaseApplication_Unit.h"
#include "TSkinManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"

namespace test {

class SkinnedApplication {
 public:
  explicit SkinnedApplication(const QString& BinFolder) {
    TBaseApplication* App = CreateApplication<TSettingsApplication>(
        QString::fromStdString((Settings.path() / "ClientAppRegistry.xml").string()));
    App->ApplicationFolder = BinFolder + QLatin1Char('/');
    CreateSkinManager();
    SkinManager()->LoadSkins();
  }
  SkinnedApplication(const SkinnedApplication&) = delete;
  SkinnedApplication& operator=(const SkinnedApplication&) = delete;
  ~SkinnedApplication() {
    FreeSkinManager();
    FreeApplication();
  }

  std::filesystem::path SettingsFile() const { return Settings.path() / "ClientAppRegistry.xml"; }

 private:
  class TSettingsApplication : public TBaseApplication {
   public:
    explicit TSettingsApplication(QString File) : File(std::move(File)) {}

   protected:
    std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
      return std::make_unique<TXMLAppRegistryManager>(Settings.get(), File);
    }

   private:
    QString File;
  };

  ScopedMachineRoot Machine;
  TempFolder Settings{"dusklane-settings"};
};

}  // namespace test
