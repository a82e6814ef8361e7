/*
 * Saves and restores window layouts, each a folder under the manager's root holding Settings.ini
 * and one file per part. TBaseLayoutManager makes records through the record class, keeps the
 * scanned list and the active name, and uses the default record as the template for new and reset
 * layouts. A record writes or reads each of its controls in turn, then its Settings.ini, and logs
 * the parts that failed instead of stopping. TBaseLayoutControl::Load snapshots a part in memory
 * before reading its file and restores that snapshot when the read raises. Initialize must run
 * first, since it makes the default record and fills the list.
 */
#include "TBaseLayoutManager_Unit.h"

#include <QBuffer>
#include <QFile>

#include <exception>
#include <filesystem>

#include "FileUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TPreferencesManager_Unit.h"

namespace {

// Every layout folder's Settings.ini uses this section and these keys; MakerName only fills the
// support note of the warnings.
const QString MainSection = QStringLiteral("Main");
const QString LayoutNameKey = QStringLiteral("LayoutName");
const QString FormatVersionKey = QStringLiteral("LayoutFormatVersion");
const QString MakerName = QStringLiteral("Quorlin");

// When LogManager() answers none, the message is dropped rather than failing the layout operation.
void LogLayout(TCmdResultCode Kind, const QString& Operation, const QString& Message) {
  if (TBaseLogManager* log = LogManager()) log->Log(Operation, Message, Kind, -1);
}

QString ReasonOf(const std::exception& Error) { return QString::fromUtf8(Error.what()); }

// Folder and name with the folder's own kind of separator.
QString JoinPath(const QString& Folder, const QString& Name) {
  // A backslash anywhere in Folder picks '\\', else '/': "C:\Data\Layouts" with "Settings.ini"
  // gives "C:\Data\Layouts\Settings.ini", while "/home/u/Layouts" gives
  // "/home/u/Layouts/Settings.ini".
  const QChar separator = Folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
  return ExcludeTrailingPathDelimiter(Folder) + separator + Name;
}

QString HostFileName(const QString& Folder, const QString& Name) {
  // Files are opened through HostPath's form of the joined path, because the header lets folders
  // be Windows or host paths.
  return QString::fromStdString(HostPath(JoinPath(Folder, Name)).string());
}

// Raises ELayoutError with the path and Qt's error text when the file cannot be opened; an empty
// file gives an empty array, which is passed on as is.
QByteArray ReadWholeFile(const QString& Path) {
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly))
    throw ELayoutError(QStringLiteral("Cannot read %1: %2").arg(Path, file.errorString()));
  return file.readAll();
}

// Settings.ini of a folder; raises when it cannot be read or is damaged.
TLayoutIni ReadSettings(const QString& Folder) { return TLayoutIni::ReadFile(HostFileName(Folder, LayoutSettingsFileName)); }

// Settings.ini is written with CRLF line breaks whatever the host.
void WriteSettings(const QString& Folder, const TLayoutIni& Ini) {
  Ini.WriteFile(HostFileName(Folder, LayoutSettingsFileName), TLayoutIni::TLineBreak::CrLf);
}

// Sets [Main] LayoutName of the folder's Settings.ini, keeping the rest.
void WriteLayoutName(const QString& Folder, const QString& Name) {
  // The whole file is parsed, one key is changed and all is written back, so other keys and
  // sections survive; a missing [Main] raises instead of adding one, so that file is not
  // rewritten.
  TLayoutIni ini = ReadSettings(Folder);
  TLayoutIni::Section* main = ini.Find(MainSection);
  if (!main) throw ELayoutError(QStringLiteral("Settings.ini has no [Main] section"));
  main->Set(LayoutNameKey, Name);
  WriteSettings(Folder, ini);
}

// ScanLayouts skips any folder ending in this suffix, ignoring case, so a set-aside folder is not
// scanned as a layout again.
const QString DamagedSuffix = QStringLiteral(".damaged");

// Moves a damaged layout folder aside as "<folder>.damaged" (a former one
// of that name gives way). Answers the folder kept, empty when it could not
// be moved.
QString SetAsideLayoutFolder(const QString& Folder) {
  // "...\Layouts\<id>" becomes "...\Layouts\<id>.damaged".
  const QString Aside = ExcludeTrailingPathDelimiter(Folder) + DamagedSuffix;
  std::error_code error;
  // An earlier set-aside copy is removed first so the rename has a free target; the rename's error
  // code replaces the removal's, so only the rename decides the answer.
  std::filesystem::remove_all(HostPath(Aside), error);
  std::filesystem::rename(HostPath(Folder), HostPath(Aside), error);
  return error ? QString() : Aside;
}

}  // namespace

// TBaseLayoutControl

QString TBaseLayoutControl::Name() {
  // GetName fills a local; an implementation that leaves it untouched yields an empty name.
  QString name;
  GetName(name);
  return name;
}

QString TBaseLayoutControl::FileName() {
  QString name;
  GetFileName(name);
  return name;
}

bool TBaseLayoutControl::Load(const QString& Folder) {
  // A missing file counts as a failed load and leaves the part as it is, without taking a
  // snapshot.
  const QString file = JoinPath(Folder, FileName());
  if (!FileExists(file)) return false;
  // The part's current state goes into an in-memory buffer first, so a damaged file can be undone
  // by loading it back; ReadWrite lets the same buffer be written and then read.
  QBuffer before;
  before.open(QIODevice::ReadWrite);
  SaveToStream(&before);
  try {
    // Any std::exception from the part counts as damaged input.
    LoadFromIniFile(QString::fromStdString(HostPath(file).string()));
    return true;
  } catch (const std::exception&) {
    // SaveToStream left the position at the end, so without the rewind LoadFromStream would read
    // nothing; if this restore itself raises, the exception leaves Load.
    before.seek(0);
    LoadFromStream(&before);
    return false;
  }
}

bool TBaseLayoutControl::Save(const QString& Folder) {
  try {
    // Errors become False; the record collects the part's name for its warning.
    SaveToIniFile(HostFileName(Folder, FileName()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// TIniTextLayoutControl

TIniTextLayoutControl::TIniTextLayoutControl(QString Name, QString FileName, std::function<QByteArray()> Text,
                                             std::function<void(const QByteArray&)> Apply)
    : FName(std::move(Name)), FFileName(std::move(FileName)), FText(std::move(Text)), FApply(std::move(Apply)) {}

// The file's bytes go straight to Apply, which raises on damaged text.
void TIniTextLayoutControl::LoadFromIniFile(const QString& Path) { FApply(ReadWholeFile(Path)); }

void TIniTextLayoutControl::SaveToIniFile(const QString& Path) {
  QFile file(Path);
  const QByteArray text = FText();
  // A failed open and a write of fewer bytes than the text both raise, with QFile's error text.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
    throw ELayoutError(QStringLiteral("Cannot write %1: %2").arg(Path, file.errorString()));
}

// Reads from the stream's current position to its end; Load rewinds before calling.
void TIniTextLayoutControl::LoadFromStream(QIODevice* Stream) { FApply(Stream->readAll()); }

void TIniTextLayoutControl::SaveToStream(QIODevice* Stream) {
  const QByteArray text = FText();
  // A short write raises, so Load does not go on with a partial snapshot.
  if (Stream->write(text) != text.size()) throw ELayoutError(QStringLiteral("Cannot write the layout stream"));
}

// TBaseLayoutRecord

TBaseLayoutRecord::TBaseLayoutRecord(TBaseLayoutManager* Manager, const QString& Name, const QString& Folder)
    : FManager(Manager), FName(Name), FFolder(Folder) {}

void TBaseLayoutRecord::InitControls() {
  // Clearing first makes a second call replace the parts instead of appending duplicates.
  FControls.clear();
  CreateControls(FControls);
}

bool TBaseLayoutRecord::Rename(const QString& NewName) {
  try {
    // The file is written before FName changes, so on failure the record keeps its old name and
    // memory matches disk.
    WriteLayoutName(FFolder, NewName);
  } catch (const std::exception& Error) {
    LogLayout(crcError, QStringLiteral("Rename Layout"), QStringLiteral("Cannot rename layout. Reason: %1").arg(ReasonOf(Error)));
    return false;
  }
  FName = NewName;
  return true;
}

void TBaseLayoutRecord::DeleteStorage() { DeleteFolder(FFolder); }

int TBaseLayoutRecord::ReadFormatVersion() {
  // A missing folder or Settings.ini gives -1 without logging; only a read or parse error is
  // logged.
  if (!DirectoryExists(FFolder) || !FileExists(JoinPath(FFolder, LayoutSettingsFileName))) return -1;
  try {
    const TLayoutIni ini = ReadSettings(FFolder);
    const TLayoutIni::Section* main = ini.Find(MainSection);
    if (!main || !main->Has(FormatVersionKey)) return -1;
    bool ok = false;
    // Surrounding spaces are trimmed: " 1 " reads as 1, while "1a" or an empty value fails toInt
    // and gives -1.
    const int version = main->Text(FormatVersionKey).trimmed().toInt(&ok);
    return ok ? version : -1;
  } catch (const std::exception& Error) {
    LogLayout(crcError, QStringLiteral("Layout initialization"),
              QStringLiteral("Layout format version cannot be retrieved. (%1)").arg(ReasonOf(Error)));
    return -1;
  }
}

bool TBaseLayoutRecord::CopyFrom(const TBaseLayoutRecord& Source) {
  // The copied Settings.ini carries the source's name, so this record's name is written over it;
  // False if either step fails, with whatever was copied left in place.
  if (!CopyFolder(Source.Folder(), FFolder)) return false;
  try {
    WriteLayoutName(FFolder, FName);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TBaseLayoutRecord::Save() {
  try {
    // The folder must exist before any part writes into it.
    if (!ForceDirectories(FFolder)) {
      LogLayout(crcError, QStringLiteral("Save Layout"), QStringLiteral("Cannot create Layout Storage directory."));
      return false;
    }
    QStringList failures;
    // Every part is tried even after one fails; failures collect as quoted names such as 'Docking
    // Manager' for a single warning.
    for (const auto& control : FControls)
      if (!control->Save(FFolder)) failures.append(QLatin1Char('\'') + control->Name() + QLatin1Char('\''));
    try {
      // Settings.ini is built fresh rather than read and changed: [Main] with name and
      // LayoutFormatVersion, then what the subclass adds; keys of an older file are dropped.
      TLayoutIni ini;
      TLayoutIni::Section& main = ini.Add(MainSection);
      main.Set(LayoutNameKey, FName);
      main.Set(FormatVersionKey, LayoutFormatVersion);
      WriteCustomSettings(ini);
      WriteSettings(FFolder, ini);
    } catch (const std::exception&) {
      failures.append(QStringLiteral("'Custom Settings'"));
    }
    if (!failures.isEmpty())
      LogLayout(crcWarning, QStringLiteral("Save Layout"),
                QStringLiteral("Cannot save window layout for the following parts: %1. If the problem is persistent "
                               "please contact %2 support team.")
                    .arg(failures.join(QStringLiteral(", ")), MakerName));
    // Part failures only warn and the save still answers True; False means the folder could not be
    // made or something raised outside the per-part handling.
    return true;
  } catch (const std::exception& Error) {
    LogLayout(crcError, QStringLiteral("Save Layout"),
              QStringLiteral("Critical Error have accured during layout storing. Reason: %1").arg(ReasonOf(Error)));
    return false;
  }
}

bool TBaseLayoutRecord::Load() {
  try {
    // A layout of another format version is first replaced by the default's files, keeping its own
    // name; only when that reset fails is the load abandoned.
    if (!IsFormatVersionValid() && !FManager->ResetLayoutRecord(this)) {
      LogLayout(crcWarning, QStringLiteral("Load Layout"), QStringLiteral("Window layout was not loaded - Invalid layout version."));
      return false;
    }
    // A missing folder gives False without a log entry.
    if (!DirectoryExists(FFolder)) return false;
    QStringList failures;
    // BeginApply and EndApply bracket the part loads; the catch-all makes EndApply run even when a
    // part's load raises, then rethrows to the outer handler.
    BeginApply();
    try {
      for (const auto& control : FControls)
        if (!control->Load(FFolder)) failures.append(QLatin1Char('\'') + control->Name() + QLatin1Char('\''));
    } catch (...) {
      EndApply();
      throw;
    }
    EndApply();
    try {
      // Custom settings are read after EndApply from a fresh parse; a parse error or a raise from
      // ReadCustomSettings counts as one failed part.
      ReadCustomSettings(ReadSettings(FFolder));
    } catch (const std::exception&) {
      failures.append(QStringLiteral("'Custom Settings'"));
    }
    if (!failures.isEmpty())
      LogLayout(crcWarning, QStringLiteral("Load Layout"),
                QStringLiteral("Window layout was not completely loaded \u2013 the saved layout data seams to be damaged. "
                               "The following layout parts cannot be loaded: %1. If the problem is persistent please "
                               "contact %2 support team.")
                    .arg(failures.join(QStringLiteral(", ")), MakerName));
    // AfterLoad runs even when parts failed, since those parts kept their earlier state.
    AfterLoad();
    return true;
  } catch (const std::exception& Error) {
    LogLayout(crcError, QStringLiteral("Load Layout"),
              QStringLiteral("Critical Error have accured during layout loading. Reason: %1").arg(ReasonOf(Error)));
    return false;
  }
}

// TLayoutPaneSettings

void TLayoutPaneSettings::Write(TLayoutIni& Ini) const {
  // Write and Read must use the same section and key names, spelled as here, or saved values stop
  // being found; flags are written as 1 or 0.
  Ini.Add(QStringLiteral("CustomGrouping")).Set(QStringLiteral("Height"), GroupingHeight);
  Ini.Add(QStringLiteral("MachineQueue")).Set(QStringLiteral("Widtht"), QueueWidth);
  Ini.Add(QStringLiteral("TaskDetailsPane")).Set(QStringLiteral("Visible"), TaskDetailsVisible ? 1 : 0);
  TLayoutIni::Section& log = Ini.Add(QStringLiteral("ApplicationLog"));
  log.Set(QStringLiteral("WrapMessages"), LogWrapMessages ? 1 : 0);
  log.Set(QStringLiteral("ShowDetailsPane"), LogShowDetailsPane ? 1 : 0);
  TLayoutIni::Section& results = Ini.Add(QStringLiteral("ExecutionResults"));
  results.Set(QStringLiteral("WrapMessages"), ResultsWrapMessages ? 1 : 0);
  results.Set(QStringLiteral("ShowDetailsPane"), ResultsShowDetailsPane ? 1 : 0);
}

void TLayoutPaneSettings::Read(const TLayoutIni& Ini) {
  // An empty section answers lookups of missing sections, so every key of it falls back to its
  // default.
  const TLayoutIni::Section none;
  const auto section = [&](const char* Name) -> const TLayoutIni::Section& {
    const TLayoutIni::Section* found = Ini.Find(QString::fromLatin1(Name));
    return found ? *found : none;
  };
  // Everything is read before anything changes.
  TLayoutPaneSettings read;
  // Sizes default to the current values, flags to true: a file without [MachineQueue] keeps
  // QueueWidth as it is.
  read.GroupingHeight = section("CustomGrouping").Int(QStringLiteral("Height"), GroupingHeight);
  read.QueueWidth = section("MachineQueue").Int(QStringLiteral("Widtht"), QueueWidth);
  read.TaskDetailsVisible = section("TaskDetailsPane").Bool(QStringLiteral("Visible"), true);
  read.LogWrapMessages = section("ApplicationLog").Bool(QStringLiteral("WrapMessages"), true);
  read.LogShowDetailsPane = section("ApplicationLog").Bool(QStringLiteral("ShowDetailsPane"), true);
  read.ResultsWrapMessages = section("ExecutionResults").Bool(QStringLiteral("WrapMessages"), true);
  read.ResultsShowDetailsPane = section("ExecutionResults").Bool(QStringLiteral("ShowDetailsPane"), true);
  *this = read;
}

// TBaseLayoutManager

TBaseLayoutManager::TBaseLayoutManager(TLayoutRecordClass RecordClass, const QString& Root)
    : FRecordClass(std::move(RecordClass)), FRoot(ExcludeTrailingPathDelimiter(Root)) {}

TBaseLayoutManager::~TBaseLayoutManager() = default;

// Without a record class the base record is made, which has no parts; InitControls runs here so
// every record handed out has its parts.
std::unique_ptr<TBaseLayoutRecord> TBaseLayoutManager::MakeRecord(const QString& Name, const QString& Folder) {
  std::unique_ptr<TBaseLayoutRecord> record =
      FRecordClass ? FRecordClass(this, Name, Folder) : std::make_unique<TBaseLayoutRecord>(this, Name, Folder);
  record->InitControls();
  return record;
}

std::unique_ptr<TBaseLayoutRecord> TBaseLayoutManager::CopyToNewRecord(const QString& Name,
                                                                       const TBaseLayoutRecord& Source) {
  // Each new layout gets a fresh GUID folder under the root, so a rename only touches Settings.ini
  // and never moves files.
  std::unique_ptr<TBaseLayoutRecord> record = MakeRecord(Name, JoinPath(FRoot, CreateGUIDString()));
  if (record->CopyFrom(Source)) return record;
  // A failed copy may have left files behind; removing the folder keeps a half layout out of the
  // next scan.
  record->DeleteStorage();
  return nullptr;
}

void TBaseLayoutManager::Initialize(QWidget* MainForm) {
  FMainForm = MainForm;
  // The default is saved at every start from the window as built, before any stored layout is
  // applied; it must come before the load below.
  FDefault = MakeRecord(DefaultLayoutName, JoinPath(FRoot, DefaultLayoutFolderName));
  FDefault->Save();
  // With stored layouts, the one named in preferences is loaded, or the first scanned when that
  // name is missing or no preferences exist.
  if (ScanLayouts() > 0) {
    TPreferencesManager* preferences = TPreferencesManager::GetInstance();
    const QString stored =
        preferences ? preferences->GetStringPreference(LayoutsPrefGroupName, QStringLiteral("ActiveLayout")) : QString();
    TBaseLayoutRecord* record = FindLayout(stored);
    if (!record) {
      LogLayout(crcWarning, QStringLiteral("Load Layout"),
                QStringLiteral("Cannot load '%1' layout. First available layout will be loaded.").arg(stored));
      record = FRecords.front().get();
    }
    // If the load fails, no layout becomes active and FActiveLayout stays empty.
    if (record->Load()) {
      record->AfterInitialLoad();
      FActiveLayout = record->Name();
      // The preference is rewritten only when the loaded name differs ignoring case, as after
      // falling back to the first layout.
      if (FActiveLayout.compare(stored, Qt::CaseInsensitive) != 0) StoreActiveLayout(FActiveLayout);
    }
    return;
  }
  // No stored layouts: the first is copied from the default, and since the window already shows
  // that arrangement only the hooks run; this active name is not written to preferences.
  std::unique_ptr<TBaseLayoutRecord> first = CopyToNewRecord(FirstLayoutName, *FDefault);
  if (!first) return;
  first->AfterLoad();
  first->AfterInitialLoad();
  FActiveLayout = first->Name();
  FRecords.push_back(std::move(first));
}

int TBaseLayoutManager::ScanLayouts() {
  // Rescanning discards all records, so pointers handed out earlier no longer hold.
  FRecords.clear();
  QStringList folders;
  // Folder names are GUIDs; each layout's name comes from its Settings.ini.
  ListFolderEntries(FRoot, folders, FILE_ATTRIBUTE_DIRECTORY, QStringLiteral("*"));
  for (const QString& name : folders) {
    if (name.compare(DefaultLayoutFolderName, Qt::CaseInsensitive) == 0) continue;
    if (name.endsWith(DamagedSuffix, Qt::CaseInsensitive)) continue;
    const QString folder = JoinPath(FRoot, name);
    // A folder without Settings.ini is skipped silently and left in place.
    if (!FileExists(JoinPath(folder, LayoutSettingsFileName))) continue;
    QString layoutName;
    QString reason = QStringLiteral("it names no layout");
    try {
      const TLayoutIni ini = ReadSettings(folder);
      if (const TLayoutIni::Section* main = ini.Find(MainSection)) layoutName = main->Text(LayoutNameKey);
    } catch (const std::exception& Error) {
      reason = ReasonOf(Error);
    }
    // An empty or missing LayoutName is handled like a damaged file; reason keeps its default text
    // unless reading raised.
    if (!layoutName.isEmpty()) {
      // Names are not checked for duplicates here; FindLayout then finds only the first.
      FRecords.push_back(MakeRecord(layoutName, folder));
      continue;
    }
    // A damaged Settings.ini names no layout: the folder goes aside, told.
    const QString aside = SetAsideLayoutFolder(folder);
    // The warning reads, for example, "The layout folder '...\<id>' is damaged (it names no
    // layout) and is left out. Its files are kept in '...\<id>.damaged'."
    LogLayout(crcWarning, QStringLiteral("Load Layout"),
              QStringLiteral("The layout folder '%1' is damaged (%2) and is left out. %3")
                  .arg(folder, reason,
                       aside.isEmpty() ? QStringLiteral("It could not be moved aside.")
                                       : QStringLiteral("Its files are kept in '%1'.").arg(aside)));
  }
  return GetLayoutCount();
}

TBaseLayoutRecord* TBaseLayoutManager::GetLayout(int Index) const {
  // An out-of-range index gives null rather than throwing.
  if (Index < 0 || Index >= GetLayoutCount()) return nullptr;
  return FRecords[static_cast<std::size_t>(Index)].get();
}

TBaseLayoutRecord* TBaseLayoutManager::FindLayout(const QString& Name) const {
  for (const auto& record : FRecords)
    if (record->Name().compare(Name, Qt::CaseInsensitive) == 0) return record.get();
  return nullptr;
}

QStringList TBaseLayoutManager::LayoutNames() const {
  QStringList names;
  for (const auto& record : FRecords) names.append(record->Name());
  return names;
}

bool TBaseLayoutManager::CopyLayout(const QString& NewName, const QString& SourceName) {
  TBaseLayoutRecord* source = FindLayout(SourceName);
  // The new name must be free ignoring case, and the source must exist.
  if (LayoutExists(NewName) || !source) return false;
  std::unique_ptr<TBaseLayoutRecord> record = CopyToNewRecord(NewName, *source);
  if (!record) return false;
  FRecords.push_back(std::move(record));
  return true;
}

bool TBaseLayoutManager::DeleteLayout(const QString& Name) {
  // Only the first match goes; its folder is deleted before the record is erased. Deleting the
  // active layout leaves FActiveLayout naming no record, and SaveActiveLayout then answers False.
  for (auto it = FRecords.begin(); it != FRecords.end(); ++it)
    if ((*it)->Name().compare(Name, Qt::CaseInsensitive) == 0) {
      (*it)->DeleteStorage();
      FRecords.erase(it);
      return true;
    }
  return false;
}

bool TBaseLayoutManager::RenameLayout(const QString& OldName, const QString& NewName) {
  TBaseLayoutRecord* record = FindLayout(OldName);
  if (LayoutExists(NewName) || !record) return false;
  // Only Settings.ini changes; the folder stays where it is.
  return record->Rename(NewName);
}

bool TBaseLayoutManager::ResetLayoutRecord(TBaseLayoutRecord* Record) {
  // False before Initialize has made the default or for a null Record; otherwise the default's
  // files are copied over the record's folder, keeping its name.
  return FDefault && Record && Record->CopyFrom(*FDefault);
}

bool TBaseLayoutManager::ResetLayout(const QString& Name) {
  TBaseLayoutRecord* record = FindLayout(Name);
  if (!record || !ResetLayoutRecord(record)) return false;
  // Only the active layout is reloaded so the window shows the reset; an inactive one just gets
  // new files.
  if (Name.compare(FActiveLayout, Qt::CaseInsensitive) == 0) return record->Load();
  return true;
}

bool TBaseLayoutManager::SaveActiveLayout() {
  TBaseLayoutRecord* record = FindLayout(FActiveLayout);
  return record && record->Save();
}

bool TBaseLayoutManager::CreateLayout(const QString& Name) {
  // The new layout copies the default's files and is then saved from the current window, so it
  // starts as the arrangement on screen.
  if (LayoutExists(Name) || !FDefault) return false;
  std::unique_ptr<TBaseLayoutRecord> record = MakeRecord(Name, JoinPath(FRoot, CreateGUIDString()));
  if (record->CopyFrom(*FDefault) && record->Save()) {
    FRecords.push_back(std::move(record));
    return true;
  }
  record->DeleteStorage();
  return false;
}

bool TBaseLayoutManager::ActivateLayout(const QString& Name) {
  // This comparison is exact: choosing "my layout" while "My Layout" is active goes on to reload
  // it, and FActiveLayout then takes the record's spelling.
  if (Name == FActiveLayout) return false;
  TBaseLayoutRecord* record = FindLayout(Name);
  if (!record || !record->Load()) return false;
  FActiveLayout = record->Name();
  StoreActiveLayout(FActiveLayout);
  return true;
}

TBaseLayoutManager::TComboChoice TBaseLayoutManager::ChooseFromCombo(const QString& Text, QString& Name) {
  // "  Work " becomes "Work".
  Name = Text.trimmed();
  if (Name.isEmpty()) {
    Name = FActiveLayout;
    return TComboChoice::ShowActive;
  }
  if (Name.compare(FActiveLayout, Qt::CaseInsensitive) == 0) return TComboChoice::Nothing;
  // The active layout is saved whatever comes next, so its changes survive a switch, and a created
  // layout captures the same arrangement.
  SaveActiveLayout();
  if (LayoutExists(Name)) return TComboChoice::Switch;
  if (CreateLayout(Name)) return TComboChoice::Created;
  // Creating failed, so the combo shows the active name again.
  Name = FActiveLayout;
  return TComboChoice::ShowActive;
}

void TBaseLayoutManager::StoreActiveLayout(const QString& Name) {
  // Without a preferences manager the choice is not remembered.
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    preferences->SetStringPreference(LayoutsPrefGroupName, QStringLiteral("ActiveLayout"), Name);
}
