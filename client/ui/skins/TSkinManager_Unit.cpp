/*
 * Loads up to three theme libraries from the program's folder and applies a theme. For that it
 * asks each loaded library in turn for a named skin resource and feeds that resource to the
 * "UserSkin" painter. It then stores the chosen name in the settings and notifies the registered
 * listeners. A TSkinLibrary owns its module and the "name=RESOURCE" list that module exported.
 * TSkinManager owns the libraries and the painter object and tracks ActiveSkinName. SetActiveSkin
 * can only succeed after LoadSkins has loaded a library. The single instance exists between
 * CreateSkinManager and FreeSkinManager.
 */
#include "TSkinManager_Unit.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>

#include "Exception_Unit.h"
#include "ISkinChangeListener_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "WindowUtils_Unit.h"
#include "win/KnownFolders.h"
#include "win/Modules.h"
#include "win/Resources.h"
#include "win/WinError.h"
#include "widgets/SkinEngine.h"

namespace {

TSkinManager* g_skinManager = nullptr;

const QString kAppearanceKey = QStringLiteral("Application\\Appearance");
const QString kActiveSkinValue = QStringLiteral("ActiveSkin");

// Themes that keep their own content colour (compared without regard to case).
const QStringList kOwnContentColorSkins = {QStringLiteral("Darkroom")};

using TGetSkinsCount = std::int32_t (*)();
using TGetSkin = const char16_t* (*)(std::int32_t);

// The program's folder on disk, or an empty path when it is not absolute.
std::filesystem::path ProgramFolder() {
  std::filesystem::path folder;
  if (TBaseApplication* app = Application(); app && !app->ApplicationFolder.isEmpty())
    folder = WinPathToHost(app->ApplicationFolder.toStdU16String());
  else
    folder = ProgramFilePath().parent_path();
  // With a relative folder the result is empty, and LoadSkins then loads nothing rather than
  // resolve file names against the current directory.
  return folder.is_absolute() ? folder : std::filesystem::path();
}

}  // namespace

// A file's index here is its library's LibraryIndex. DefaultSkinName and the catalogue groups
// refer to libraries by that index.
const char* const SkinLibraryFiles[SKIN_LIBRARY_COUNT] = {"Tessmoor.dll", "Skins/Quillet.dll", "Skins/Brindle.dll"};

const QList<TSkinCatalogueGroup>& SkinCatalogue() {
  // Built once on the first call. Two groups share the title "Extra" and library 2.
  static const QList<TSkinCatalogueGroup> catalogue = {
      {"Office 2010", 1,
       {{"Office 2010 Blue", "Office2010Blue"},
        {"Office 2010 Silver", "Office2010Silver"},
        {"Office 2010 Black", "Office2010Black"}}},
      {"Office 2007", 1,
       {{"Office 2007 Blue", "Office2007Blue"},
        {"Office 2007 Silver", "Office2007Silver"},
        {"Office 2007 Black", "Office2007Black"},
        {"Office 2007 Green", "Office2007Green"},
        {"Office 2007 Pink", "Office2007Pink"}}},
      {"Standard", 0,
       {{"Blue", "Blue"},
        {"Black", "Black"},
        {"Silver", "Silver"},
        {"Lilian", "Lilian"},
        {"Caramel", "Caramel"},
        {"iMaginary", "iMaginary"},
        {"Money Twins", "MoneyTwins"}}},
      {"Extra", 2,
       {{"Seven", "Seven"},
        {"Sharp", "Sharp"},
        {"Darkroom", "Darkroom"},
        {"Foggy", "Foggy"},
        {"Liquid Sky", "LiquidSky"},
        {"London Liquid Sky", "LondonLiquidSky"},
        {"Glass Oceans", "GlassOceans"},
        {"Stardust", "Stardust"},
        {"McSkin", "McSkin"},
        {"Coffee", "Coffee"}}},
      {"Extra", 2,
       {{"Xmas 2008 Blue", "Xmas2008Blue"},
        {"Valentine", "Valentine"},
        {"Summer 2008", "Summer2008"},
        {"Springtime", "Springtime"}}},
  };
  return catalogue;
}

// --- TSkinLibrary ---

TSkinLibrary::TSkinLibrary(const QString& FileName, int LibraryIndex)
    : LibraryIndex(LibraryIndex), FileName(FileName) {}

TSkinLibrary::~TSkinLibrary() {
  // This also frees a module that loaded but lacked an export, since Load keeps Module set in that
  // case.
  if (Module) FreeLibrary(Module);
}

bool TSkinLibrary::Load() {
  Module = LoadLibraryW(FileName.toStdU16String().c_str());
  if (!Module) return false;
  // Both exports are required: one gives the number of entries, the other an entry by index.
  auto count = reinterpret_cast<TGetSkinsCount>(GetProcAddress(Module, "GetSkinsCount"));
  auto skin = reinterpret_cast<TGetSkin>(GetProcAddress(Module, "GetSkin"));
  if (!count || !skin) {
    // Set so that the caller's GetLastError reports the missing export and not an unrelated
    // earlier code.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  const std::int32_t n = count();
  for (std::int32_t i = 0; i < n; ++i) {
    const char16_t* entry = skin(i);
    // Null entries are skipped, so SkinEntries may hold fewer than n names.
    if (entry) SkinEntries.append(QString::fromUtf16(entry));
  }
  return true;
}

bool TSkinLibrary::ApplySkin(const QString& SkinName) {
  for (const QString& entry : SkinEntries) {
    // Splits at the first '=': "Name=RES" gives name "Name" and resource "RES". An entry without
    // '=' gives an empty resource, which LoadSkinResource rejects.
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? entry : entry.left(eq);
    // The search stops at the first match on the name. That entry's load result is returned even
    // when it is false, and later entries with the same name are not tried.
    if (name == SkinName) return LoadSkinResource(name, eq < 0 ? QString() : entry.mid(eq + 1));
  }
  return false;
}

bool TSkinLibrary::LoadSkinResource(const QString& SkinName, const QString& ResourceName) {
  if (SkinName.isEmpty() || ResourceName.isEmpty() || !Module) return false;
  TSkinEngine* painter = TSkinEngine::UserSkin();
  if (!painter) return false;
  try {
    const std::u16string resource = ResourceName.toStdU16String();
    HRSRC info = FindResourceW(Module, resource.c_str(), u"DXSKINS");
    if (!info) return false;
    HGLOBAL handle = LoadResource(Module, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    const DWORD size = SizeofResource(Module, info);
    if (!data) return false;
    // The reader checks every length against the resource's size.
    return painter->LoadFromData(QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(size)),
                                 SkinName);
  } catch (const std::exception&) {
    // An exception thrown while the data is read turns into a false result instead of leaving the
    // function.
    return false;
  }
}

// --- TSkinManager ---

TSkinManager::TSkinManager() : SkinController(std::make_unique<TSkinEngine>()) {}

TSkinManager::~TSkinManager() {
  // Deleting each library frees its module. The painter in SkinController is destroyed after this
  // body has run.
  qDeleteAll(Libraries);
  Libraries.clear();
}

void TSkinManager::LoadSkins() {
  const std::filesystem::path folder = ProgramFolder();
  // With an empty folder no library is tried, so no theme can apply afterwards.
  for (int index = 0; index < SKIN_LIBRARY_COUNT && !folder.empty(); ++index) {
    const QString file = QString::fromStdString((folder / SkinLibraryFiles[index]).string());
    auto* library = new TSkinLibrary(file, index);
    if (library->Load()) {
      Libraries.append(library);
      continue;
    }
    // A library that is there but does not load counts as missing; the
    // log tells why its themes are not offered.
    const DWORD error = GetLastError();
    delete library;
    // A missing file stays silent. Any other failure, including a missing export, is logged.
    if (error == ERROR_MOD_NOT_FOUND) continue;
    if (TBaseLogManager* log = LogManager())
      log->LogWarning(QStringLiteral("Load Skins"),
                      QStringLiteral("The skin library '%1' cannot be loaded; its skins are not available. Reason: %2")
                          .arg(file, SysErrorText(error)));
  }
  const QString defaultSkin = DefaultSkinName();
  QString stored;
  bool applied = false;
  TBaseApplication* app = Application();
  // Only a successful read counts. Otherwise stored is cleared, so the check below compares the
  // default with an empty name.
  if (app && app->Settings && app->Settings->ReadString(kAppearanceKey, kActiveSkinValue, stored) == rrrRead)
    applied = SetActiveSkin(stored);
  else
    stored.clear();
  // The default is tried when the stored theme did not apply, unless the stored name is the
  // default that just failed. Example: a stored "Darkroom" fails without Skins/Brindle.dll, and
  // then "Office2010Blue" applies if Skins/Quillet.dll loaded. Without library 1 or 0 the default
  // is empty and SetActiveSkin refuses it.
  if (!applied && stored != defaultSkin) SetActiveSkin(defaultSkin);
}

QString TSkinManager::DefaultSkinName() const {
  // These names match the catalogue, where the Office 2010 group is library 1 and the Standard
  // group is library 0.
  if (IsLibraryLoaded(1)) return QStringLiteral("Office2010Blue");
  if (IsLibraryLoaded(0)) return QStringLiteral("Blue");
  return QString();
}

bool TSkinManager::GetSkinNames(int LibraryIndex, QStringList& List) const {
  const TSkinLibrary* library = FindLibrary(LibraryIndex);
  if (!library) return false;
  // When the library is not loaded, List is left untouched.
  List.clear();
  for (const QString& entry : library->SkinEntries) {
    const QString name = entry.section(QLatin1Char('='), 0, 0);
    // A name listed twice appears once, in the order it was first seen.
    if (!List.contains(name)) List.append(name);
  }
  return true;
}

TSkinLibrary* TSkinManager::FindLibrary(int LibraryIndex) const {
  for (TSkinLibrary* library : Libraries)
    if (library->LibraryIndex == LibraryIndex) return library;
  return nullptr;
}

bool TSkinManager::SetActiveSkin(const QString& SkinName) {
  bool result = !SkinName.isEmpty() && SkinName != ActiveSkinName;
  if (!result) return false;
  TSkinEngine* skin = TSkinEngine::UserSkin();
  if (!skin) return false;
  // The main window does not redraw while the theme changes; afterwards it
  // and every child repaint at once, however the libraries answered.
  struct TFrozenMainForm {
    // frozen is declared before update, so it is destroyed after it. EndUpdate therefore runs
    // first, and then the main window re-enables updates and repaints with the new theme. The
    // QPointer skips a main window destroyed in the meantime.
    TFrozenMainForm() : Form(GetMainForm()) {
      if (Form) Form->setUpdatesEnabled(false);
    }
    ~TFrozenMainForm() {
      if (!Form) return;
      Form->setUpdatesEnabled(true);
      Form->update();
      Form->repaint();
    }
    QPointer<QWidget> Form;
  } frozen;
  // Ends the skin's update however the libraries answer (before the main
  // window's repaint, so that it paints with the new theme).
  struct TUpdate {
    explicit TUpdate(TSkinEngine* Skin) : Skin(Skin) { Skin->BeginUpdate(); }
    ~TUpdate() { Skin->EndUpdate(); }
    TSkinEngine* Skin;
  } update(skin);
  result = false;  // no library, no theme
  // Libraries are asked in load order, and the first one that applies the name wins.
  for (TSkinLibrary* library : Libraries) {
    result = library->ApplySkin(SkinName);
    if (!result) continue;
    // Set before AdjustSkinColors, which decides by this name.
    ActiveSkinName = SkinName;
    AdjustSkinColors();
    if (TBaseApplication* app = Application(); app && app->Settings) {
      app->Settings->WriteString(kAppearanceKey, kActiveSkinValue, SkinName);
      // The theme stays applied; the next start will not know it.
      const std::uint32_t saved = app->RegistryManager ? app->RegistryManager->Save() : 0;
      // A failed save is only logged, and the function still returns true.
      if (saved != 0 && app->LogManager)
        app->LogManager->LogError(
            QStringLiteral("Change Skin"),
            FormatSysError(QStringLiteral("The active skin '%1' could not be saved.").arg(SkinName), saved));
    }
    // Listeners hear the change only after the name, the colours and the setting are in place.
    NotifyListeners();
    break;
  }
  return result;
}

void TSkinManager::AdjustSkinColors() {
  // "Darkroom" matches in any letter case and keeps its colour. Every other theme gets content
  // colour 0xFFFFFF, which is white in TColor's 0x00BBGGRR layout.
  if (kOwnContentColorSkins.contains(ActiveSkinName, Qt::CaseInsensitive)) return;
  if (TSkinEngine* skin = TSkinEngine::UserSkin()) skin->SetColor(QStringLiteral("ContentColor"), 0xFFFFFF);
}

void TSkinManager::AddListener(QObject* Object) {
  auto* listener = dynamic_cast<ISkinChangeListener*>(Object);
  // Throws before appending, so a rejected object is never stored.
  if (!listener) throw Exception(QStringLiteral("Object must support ISkinChangeListener interface."));
  // Duplicates are not checked: an object added twice hears each change twice, and RemoveListener
  // removes every copy.
  Listeners.append(Object);
  // The new listener hears the current name at once, which is empty until a theme has applied.
  listener->SkinChanged(ActiveSkinName);
}

void TSkinManager::RemoveListener(QObject* Object) { Listeners.removeAll(Object); }

void TSkinManager::NotifyListeners() {
  // A copy is walked so that SkinChanged may add or remove listeners. An object added in the
  // meantime is skipped this round, but it already heard the name from AddListener.
  const QList<QObject*> listeners = Listeners;
  for (QObject* object : listeners) {
    if (!Listeners.contains(object)) continue;  // removed by an earlier listener
    if (auto* listener = dynamic_cast<ISkinChangeListener*>(object)) listener->SkinChanged(ActiveSkinName);
  }
}

TSkinManager* SkinManager() { return g_skinManager; }

void CreateSkinManager() {
  // A second call keeps the existing instance.
  if (!g_skinManager) g_skinManager = new TSkinManager();
}

void FreeSkinManager() {
  delete g_skinManager;
  // Clearing the pointer makes SkinManager return null and lets CreateSkinManager build a new
  // instance.
  g_skinManager = nullptr;
}
