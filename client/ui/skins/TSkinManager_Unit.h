// The skin manager: loads the skin libraries beside the program, applies
// the stored or default theme through the "UserSkin" painter, remembers it
// under "Application\Appearance" / "ActiveSkin" in the application's
// settings, and tells the registered windows when it changes.
//
// The libraries are only the three files of the table below, each loaded by
// its absolute path in the program's folder (the application object's
// ApplicationFolder, or the running program's folder without one); nothing
// is looked up through a search path. A theme's data is read from the
// library's module and checked against the resource's size before use.
// Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "win/StringResources.h"

class TSkinEngine;

class TSkinLibrary {
 public:
  TSkinLibrary(const QString& FileName, int LibraryIndex);
  TSkinLibrary(const TSkinLibrary&) = delete;
  TSkinLibrary& operator=(const TSkinLibrary&) = delete;
  ~TSkinLibrary();

  // Loads the module and copies its skin list; False when the file does
  // not load or lacks an export.
  bool Load();
  // Applies the first entry whose skin name equals SkinName (case-sensitive).
  bool ApplySkin(const QString& SkinName);
  bool LoadSkinResource(const QString& SkinName, const QString& ResourceName);

  int LibraryIndex;
  QString FileName;  // absolute
  HMODULE Module = nullptr;
  QStringList SkinEntries;  // "name=RESOURCE", in the library's order
};

// One theme of the catalogue the main window's skin chooser offers.
struct TSkinCatalogueEntry {
  const char* Caption;
  const char* SkinName;
};

struct TSkinCatalogueGroup {
  const char* Title;
  int LibraryIndex;
  QList<TSkinCatalogueEntry> Skins;
};

// The skin chooser's groups, in the order it shows them. An entry is
// offered only when its library is loaded and lists the skin.
const QList<TSkinCatalogueGroup>& SkinCatalogue();

// The library files, by index, relative to the program's folder.
constexpr int SKIN_LIBRARY_COUNT = 3;
extern const char* const SkinLibraryFiles[SKIN_LIBRARY_COUNT];

class TSkinManager {
 public:
  TSkinManager();
  TSkinManager(const TSkinManager&) = delete;
  TSkinManager& operator=(const TSkinManager&) = delete;
  ~TSkinManager();

  // Loads the libraries and applies the stored theme, else the default.
  void LoadSkins();

  bool GetSkinNames(int LibraryIndex, QStringList& List) const;
  bool IsLibraryLoaded(int LibraryIndex) const { return FindLibrary(LibraryIndex) != nullptr; }
  TSkinLibrary* FindLibrary(int LibraryIndex) const;

  // False, and nothing repainted, for an empty name or the active theme's;
  // False, with look and setting unchanged, when no library applies it.
  bool SetActiveSkin(const QString& SkinName);
  const QString& GetActiveSkinName() const { return ActiveSkinName; }

  // Listener: an object that also derives from ISkinChangeListener; any
  // other raises "Object must support ISkinChangeListener interface.".
  // It hears the active theme at once. Not owned: a window removes itself
  // before it goes.
  void AddListener(QObject* Object);
  void RemoveListener(QObject* Object);
  void NotifyListeners();

 private:
  QString DefaultSkinName() const;
  void AdjustSkinColors();

  QList<TSkinLibrary*> Libraries;  // owned, in load order
  QString ActiveSkinName;
  std::unique_ptr<TSkinEngine> SkinController;
  QList<QObject*> Listeners;
};

TSkinManager* SkinManager();
void CreateSkinManager();
void FreeSkinManager();
