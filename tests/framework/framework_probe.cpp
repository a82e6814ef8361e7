// framework-probe: runs framework units the way a program does and prints
// what they did, for the tests to read.
//
//   settings-copy IN OUT        load IN into an empty tree, save it to OUT
//   app server|client           run an application object of that kind
//   errcode CODE [MESSAGE]      FormatErrorCode
//   errtext CODE [PREFIX [DETAILS]]  FormatSysErrorEx
//   prefs ..., task-params ..., mail ...  see prefs_probe.cpp
//   critical | master-main | master [KINDS] | composite STEPS | cap [N] | fair |
//   busy | canceled | stop-accepting [master] | progress | timer | threads |
//   abandon MS | release   runnables, commands, progress and operations
//                          (see operations_probe.cpp)
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "StringUtils_Unit.h"
#include "prefs_probe.h"
#include "TBaseApplication_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "operations_probe.h"

namespace {

void Print(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }

std::uint32_t ParseCode(const char* text) { return static_cast<std::uint32_t>(std::strtoull(text, nullptr, 0)); }

class TPrintingLogManager : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int) override {
    Print(QStringLiteral("%1\t%2\t%3").arg(static_cast<int>(Kind)).arg(Operation, Message));
    return ++LastID;
  }
  int LastID = 0;
};

class TProbeApplication : public TBaseApplication {
 public:
  explicit TProbeApplication(bool Server) : Server(Server) {}

  QString SettingsFile() const {
    return Server ? CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml")
                  : UserDataFolder + QStringLiteral("\\ClientAppRegistry.xml");
  }

 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(), SettingsFile());
  }

 private:
  bool Server;
};

int SettingsCopy(const char* in, const char* out) {
  TApplicationRegistry tree;
  const std::uint32_t load = TXMLAppRegistryManager(&tree, QString::fromLocal8Bit(in)).Load();
  const std::uint32_t save = TXMLAppRegistryManager(&tree, QString::fromLocal8Bit(out)).Save();
  std::printf("load=0x%08X save=0x%08X\n", load, save);
  return load == 0 && save == 0 ? 0 : 1;
}

int RunApplication(const QString& kind) {
  if (kind != QLatin1String("server") && kind != QLatin1String("client")) return 2;
  RegisterLogManagerClass<TPrintingLogManager>();
  auto* app = CreateApplication<TProbeApplication>(kind == QLatin1String("server"));
  app->Initialize();
  Print(QStringLiteral("UserDataFolder=") + app->UserDataFolder);
  Print(QStringLiteral("CommonDataFolder=") + app->CommonDataFolder);
  Print(QStringLiteral("SettingsFile=") + app->SettingsFile());
  // A file that did not load is left as it is.
  if (static_cast<TPrintingLogManager*>(app->LogManager.get())->LastID == 0) app->RegistryManager->Save();
  FreeApplication();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (IsPreferencesProbeCommand(command)) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    return RunPreferencesProbe(args);
  }
  if (command == QLatin1String("settings-copy") && argc == 4) return SettingsCopy(argv[2], argv[3]);
  if (command == QLatin1String("app") && argc == 3) return RunApplication(QString::fromLocal8Bit(argv[2]));
  if (IsOperationsCase(command)) return RunOperationsCase(argc, argv);
  if (command == QLatin1String("errcode") && argc >= 3) {
    Print(FormatErrorCode(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(), ParseCode(argv[2])));
    return 0;
  }
  if (command == QLatin1String("errtext") && argc >= 3) {
    Print(FormatSysErrorEx(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(),
                           argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString(), ParseCode(argv[2])));
    return 0;
  }
  std::fprintf(stderr,
               "usage: framework-probe settings-copy IN OUT | app server|client | errcode CODE [MESSAGE] |"
               " errtext CODE [PREFIX [DETAILS]] | <operations case> (see operations_probe.cpp)\n");
  return 2;
}
