// Window layouts: named, stored arrangements of the main window. Each layout
// is a folder "<user data>\Layouts\<GUID>" holding "Settings.ini" (its name,
// format version and a few pane settings) and one ini file per part of the
// window (docking, bars, grids...). A part is a TBaseLayoutControl that reads
// and writes its own file and raises on damaged input, so that a part that
// cannot be loaded keeps its state from before. The factory default layout
// is rewritten at every start from the window as built; it is the template of
// new layouts and the target of a reset.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "widgets/LayoutIni.h"

class QIODevice;
class QWidget;
class TBaseLayoutManager;

inline const QString LayoutSettingsFileName = QStringLiteral("Settings.ini");
inline const QString DefaultLayoutFolderName = QStringLiteral("{84F2342A-2912-4B6D-9682-8E02AAA3CAAA}");
inline const QString DefaultLayoutName = QStringLiteral("Default");
inline const QString FirstLayoutName = QStringLiteral("My Layout");
inline const QString LayoutsPrefGroupName = QStringLiteral("Application Layouts");
constexpr int LayoutFormatVersion = 1;

// One saved part of a layout.
class TBaseLayoutControl {
 public:
  virtual ~TBaseLayoutControl() = default;

  // Each raises on failure; a load that raises has changed nothing.
  virtual void LoadFromIniFile(const QString& Path) = 0;
  virtual void SaveToIniFile(const QString& Path) = 0;
  virtual void LoadFromStream(QIODevice* Stream) = 0;
  virtual void SaveToStream(QIODevice* Stream) = 0;
  // The display name ("Docking Manager") and the file in the layout folder.
  virtual void GetName(QString& Name) = 0;
  virtual void GetFileName(QString& FileName) = 0;

  // The part from its file in Folder; False when the file is missing or
  // damaged, and then the part keeps its state from before.
  bool Load(const QString& Folder);
  // False when the file could not be written.
  bool Save(const QString& Folder);

  QString Name();
  QString FileName();
};

// A part whose state is ini text: Text gives it, Apply takes it back and
// raises on damaged text without changing anything. The window's stand-ins
// (docking, bars, grids, trees) offer exactly this.
class TIniTextLayoutControl : public TBaseLayoutControl {
 public:
  TIniTextLayoutControl(QString Name, QString FileName, std::function<QByteArray()> Text,
                        std::function<void(const QByteArray&)> Apply);

  void LoadFromIniFile(const QString& Path) override;
  void SaveToIniFile(const QString& Path) override;
  void LoadFromStream(QIODevice* Stream) override;
  void SaveToStream(QIODevice* Stream) override;
  void GetName(QString& Name) override { Name = FName; }
  void GetFileName(QString& FileName) override { FileName = FFileName; }

 private:
  QString FName;
  QString FFileName;
  std::function<QByteArray()> FText;
  std::function<void(const QByteArray&)> FApply;
};

using TLayoutControlList = std::vector<std::unique_ptr<TBaseLayoutControl>>;

// One layout: its name, its folder and its parts.
class TBaseLayoutRecord {
 public:
  // Folder is a Windows or host path.
  TBaseLayoutRecord(TBaseLayoutManager* Manager, const QString& Name, const QString& Folder);
  virtual ~TBaseLayoutRecord() = default;

  // Asks the class for its parts; the manager calls it once after making a
  // record.
  void InitControls();

  virtual void CreateControls(TLayoutControlList& /*List*/) {}
  virtual void BeginApply() {}
  virtual void EndApply() {}
  // Settings.ini after [Main]; raise on bad values.
  virtual void ReadCustomSettings(const TLayoutIni& /*Ini*/) {}
  virtual void WriteCustomSettings(TLayoutIni& /*Ini*/) {}
  virtual void AfterLoad() {}
  virtual void AfterInitialLoad() {}

  // Writes the new name into Settings.ini, then keeps it; False (logged)
  // when the file cannot be written.
  bool Rename(const QString& NewName);
  // Deletes the folder's files and the folder itself.
  void DeleteStorage();
  bool Load();
  bool Save();
  // LayoutFormatVersion of Settings.ini; -1 when the folder, the file or
  // the key is missing or not a number.
  int ReadFormatVersion();
  bool IsFormatVersionValid() { return ReadFormatVersion() == LayoutFormatVersion; }
  // Copies the source's folder over this one (same-named files are
  // overwritten, others kept), then writes this record's name.
  bool CopyFrom(const TBaseLayoutRecord& Source);

  const QString& Name() const { return FName; }
  const QString& Folder() const { return FFolder; }
  TBaseLayoutManager* Manager() const { return FManager; }
  const TLayoutControlList& Controls() const { return FControls; }

 private:
  TBaseLayoutManager* FManager;
  QString FName;
  QString FFolder;
  TLayoutControlList FControls;
};

// Makes a record of the manager's class.
using TLayoutRecordClass =
    std::function<std::unique_ptr<TBaseLayoutRecord>(TBaseLayoutManager* Manager, const QString& Name,
                                                     const QString& Folder)>;
template <typename T>
TLayoutRecordClass LayoutRecordClass() {
  return [](TBaseLayoutManager* Manager, const QString& Name, const QString& Folder) -> std::unique_ptr<TBaseLayoutRecord> {
    return std::make_unique<T>(Manager, Name, Folder);
  };
}

// The pane settings a layout's Settings.ini holds after [Main], in this
// order: [CustomGrouping] Height, [MachineQueue] Widtht, [TaskDetailsPane]
// Visible, [ApplicationLog] WrapMessages and ShowDetailsPane,
// [ExecutionResults] WrapMessages and ShowDetailsPane.
struct TLayoutPaneSettings {
  int GroupingHeight = 0;
  int QueueWidth = 0;
  bool TaskDetailsVisible = true;
  bool LogWrapMessages = true;
  bool LogShowDetailsPane = true;
  bool ResultsWrapMessages = true;
  bool ResultsShowDetailsPane = true;

  void Write(TLayoutIni& Ini) const;
  // A missing size keeps the current one, a missing flag reads as 1; raises
  // ELayoutError on a value that is not a number or not 0 or 1.
  void Read(const TLayoutIni& Ini);
};

class TBaseLayoutManager : public QObject {
  Q_OBJECT

 public:
  // Root: the layouts' folder ("<user data>\Layouts").
  TBaseLayoutManager(TLayoutRecordClass RecordClass, const QString& Root);
  ~TBaseLayoutManager();

  // At start-up, once the main window exists: the default layout is saved
  // from the window as built, the stored layouts are scanned and the active
  // one loaded, or "My Layout" is made when there is none.
  void Initialize(QWidget* MainForm);

  int ScanLayouts();
  int GetLayoutCount() const { return static_cast<int>(FRecords.size()); }
  TBaseLayoutRecord* GetLayout(int Index) const;
  // The first layout of that name without regard to case.
  TBaseLayoutRecord* FindLayout(const QString& Name) const;
  bool LayoutExists(const QString& Name) const { return FindLayout(Name) != nullptr; }
  QStringList LayoutNames() const;

  bool CopyLayout(const QString& NewName, const QString& SourceName);
  bool DeleteLayout(const QString& Name);
  bool RenameLayout(const QString& OldName, const QString& NewName);
  bool ResetLayout(const QString& Name);
  bool ResetLayoutRecord(TBaseLayoutRecord* Record);
  bool ResetActiveLayout() { return ResetLayout(FActiveLayout); }
  bool SaveActiveLayout();
  bool CreateLayout(const QString& Name);
  bool ActivateLayout(const QString& Name);

  // What the window's layout combo does with a chosen or typed text
  // (trimmed into Name): an empty text shows the active name again, the
  // active name does nothing; otherwise the active layout is saved first,
  // then a listed name is switched to (ActivateLayout, deferred by the
  // window) and a new name is created from the current arrangement.
  enum class TComboChoice { ShowActive, Nothing, Switch, Created };
  TComboChoice ChooseFromCombo(const QString& Text, QString& Name);

  const QString& ActiveLayoutName() const { return FActiveLayout; }
  TBaseLayoutRecord* DefaultLayout() const { return FDefault.get(); }
  QWidget* MainForm() const { return FMainForm; }
  const QString& Root() const { return FRoot; }

 signals:
  // After the page's operations ran, so that the window's layout list shows
  // them.
  void LayoutsChanged();

 private:
  std::unique_ptr<TBaseLayoutRecord> MakeRecord(const QString& Name, const QString& Folder);
  // A record in a new folder, copied from Source; none when the copy failed.
  std::unique_ptr<TBaseLayoutRecord> CopyToNewRecord(const QString& Name, const TBaseLayoutRecord& Source);
  void StoreActiveLayout(const QString& Name);

  TLayoutRecordClass FRecordClass;
  QString FRoot;
  QWidget* FMainForm = nullptr;
  std::unique_ptr<TBaseLayoutRecord> FDefault;
  std::vector<std::unique_ptr<TBaseLayoutRecord>> FRecords;
  QString FActiveLayout;
};
