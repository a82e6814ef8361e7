/*
 * Builds the process-wide application object in two stages. The constructor fixes the program
 * folder, start time, edition, file version and settings object. AfterConstruction runs from
 * CreateApplication once the derived object exists, so the data roots, registry manager and
 * optional log manager can come from overrides. Initialize then creates the data folders, loads
 * the registry (logging a warning on failure) and creates the managers. FreeApplication
 * unpublishes the object first, then lets the derived class destroy its managers before deleting
 * it.
 */
#include "TBaseApplication_Unit.h"

#include <QDateTime>
#include <QDir>

#include <unistd.h>

#include "FileUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "win/KnownFolders.h"

namespace {

// Set through SetLogManagerClass before CreateApplication; while it is null no log manager is
// made, and Initialize's load warning is not written.
TLogManagerClass g_logManagerClass = nullptr;
TBaseApplication* g_application = nullptr;

QString WithEdition(const char* title) {
  const QString base = QString::fromLatin1(title);
  const QString edition = EditionToStr(GetProductEdition(QStringLiteral("Quorlin Dusklane")));
  return edition.isEmpty() ? base : base + QLatin1Char(' ') + edition;
}

double LocalNowAsDays() {
  const QDateTime now = QDateTime::currentDateTime();
  // Local wall-clock time is relabelled as UTC so that no zone offset enters the difference with
  // the epoch below.
  const QDateTime localAsUtc(now.date(), now.time(), Qt::UTC);
  const QDateTime epochUtc(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  // Milliseconds divided by a day's 86400000 give fractional days; for example 1899-12-31 12:00
  // local gives 1.5.
  return static_cast<double>(epochUtc.msecsTo(localAsUtc)) / 86400000.0;
}

QString DataFolder(const QString& root, int major) {
  if (root.isEmpty()) return {};
  // The separators are always backslashes; for example root R, ShortTitle "Dusklane" and major 3
  // give "R\Quorlin\Dusklane\v3". An empty root gives an empty folder, which Initialize skips.
  return QStringLiteral("%1\\Quorlin\\%2\\v%3").arg(root, ShortTitle).arg(major);
}

}  // namespace

const QString FullTitle = WithEdition("Quorlin Dusklane");
const QString ShortTitle = WithEdition("Dusklane");

void SetLogManagerClass(TLogManagerClass Class) { g_logManagerClass = Class; }

TBaseApplication::TBaseApplication() {
  ManagersCreated = false;
  const std::filesystem::path folder = ProgramFilePath().parent_path();
  ApplicationFolder = QString::fromStdU16String(HostPathToDisplay(folder));
  if (!ApplicationFolder.isEmpty()) {
    // A leading '/' marks a POSIX path and keeps '/'; any other path gets '\'.
    const QChar separator = ApplicationFolder.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    ApplicationFolder = EnsureTrailingChar(ApplicationFolder, separator);
    if (::chdir(folder.c_str()) != 0) {
      // The current directory stays; nothing relies on it.
    }
  }
  StartTime = LocalNowAsDays();
  Edition = GetProductEdition(QStringLiteral("Quorlin Dusklane"));
  FileVersion = GetFileVersion();
  Settings = std::make_unique<TApplicationRegistry>();
}

void TBaseApplication::AfterConstruction() {
  // This runs here rather than in the constructor because GetUserDataRoot, GetCommonDataRoot and
  // CreateRegistryManager are virtual and reach the overrides only once the derived object is
  // complete.
  UserDataFolder = DataFolder(GetUserDataRoot(), FileVersion.Major);
  CommonDataFolder = DataFolder(GetCommonDataRoot(), FileVersion.Major);
  RegistryManager = CreateRegistryManager();
  if (g_logManagerClass) LogManager = g_logManagerClass();
}

void TBaseApplication::BeforeDestruction() {
  if (ManagersCreated) DestroyManagers();
}

TBaseApplication::~TBaseApplication() {
  // The order is set explicitly; by default the members would go in reverse declaration order,
  // with LogManager first.
  Settings.reset();
  RegistryManager.reset();
  LogManager.reset();
}

QString TBaseApplication::GetUserDataRoot() { return GetSpecialFolderPath(CSIDL_APPDATA); }

QString TBaseApplication::GetCommonDataRoot() { return GetSpecialFolderPath(CSIDL_COMMON_APPDATA); }

bool TBaseApplication::Initialize() {
  if (!UserDataFolder.isEmpty() && !DirectoryExists(UserDataFolder)) ForceDirectories(UserDataFolder);
  if (!CommonDataFolder.isEmpty() && !DirectoryExists(CommonDataFolder)) ForceDirectories(CommonDataFolder);

  // A nonzero code counts as a failed load. It is reported only when a log manager exists, and
  // CreateManagers runs either way, so Initialize returns true in every case.
  const std::uint32_t code = RegistryManager->Load();
  if (code != 0 && LogManager) {
    QString details = QStringLiteral("All the settings have been reset to their defaults.");
    if (!RegistryManager->DamagedCopy.isEmpty())
      details = QStringLiteral("The file is kept as \"%1\". ").arg(RegistryManager->DamagedCopy) + details;
    // A parent of -1 makes this a top entry.
    LogManager->LogWarning(QStringLiteral("Load Application Registry"),
                           FormatSysErrorEx(QStringLiteral("Application Preferences could not be loaded."), details,
                                            code),
                           -1);
  }
  CreateManagers();
  return true;
}

TBaseApplication* Application() { return g_application; }
// Null before SetApplication and after FreeApplication has started.
TBaseLogManager* LogManager() { return g_application ? g_application->LogManager.get() : nullptr; }
TBaseLogManager* GetLogManager() { return LogManager(); }

void SetApplication(TBaseApplication* App) { g_application = App; }

void FreeApplication() {
  TBaseApplication* app = g_application;
  // Unpublished first, so Application() and LogManager() return null during DestroyManagers and
  // the destructor.
  g_application = nullptr;
  if (!app) return;
  // Called while the object is still its full derived type, so DestroyManagers reaches the
  // override; the base destructor could not.
  app->BeforeDestruction();
  delete app;
}
