// The machine selection tree of the wizards: a checked tree over the network
// browser or the custom grouping with a caption, a toolbar and menus for
// checking, and the live list of the entry ids of the checked machines.
#pragma once

#include <QList>

#include <unordered_map>
#include <vector>

#include "TCheckedTreeModelVisualizator_Frame.h"
#include "TValidationManager_Unit.h"

class QAction;
class QBoxLayout;
class QLabel;
class QMenu;
class QToolBar;

// A list that keeps the order values were appended in and takes out the
// first occurrence of a value without a scan: each value knows its
// positions, and taken-out places are skipped until the list is compacted.
template <typename T>
class TOrderedMultiList {
 public:
  void Append(const T& Value) {
    FPositions[Value].Places.push_back(FSlots.size());
    FSlots.push_back({Value, true});
    ++FCount;
  }
  // False when the value is not in the list.
  bool RemoveFirst(const T& Value) {
    auto found = FPositions.find(Value);
    if (found == FPositions.end()) return false;
    TPositions& positions = found->second;
    FSlots[positions.Places[positions.Head++]].Live = false;
    if (positions.Head == positions.Places.size()) FPositions.erase(found);
    --FCount;
    if (FSlots.size() > 64 && FCount < FSlots.size() / 2) Compact();
    return true;
  }
  void Clear() {
    FSlots.clear();
    FPositions.clear();
    FCount = 0;
  }
  int Count() const { return static_cast<int>(FCount); }
  QList<T> Items() const {
    QList<T> items;
    items.reserve(static_cast<qsizetype>(FCount));
    for (const TSlot& slot : FSlots)
      if (slot.Live) items.append(slot.Value);
    return items;
  }

 private:
  struct TSlot {
    T Value;
    bool Live;
  };
  void Compact() {
    std::vector<TSlot> kept;
    kept.reserve(FCount);
    FPositions.clear();
    for (const TSlot& slot : FSlots) {
      if (!slot.Live) continue;
      FPositions[slot.Value].Places.push_back(kept.size());
      kept.push_back(slot);
    }
    FSlots = std::move(kept);
  }

  // A value's places in FSlots, ascending; those before Head are gone.
  struct TPositions {
    std::vector<size_t> Places;
    size_t Head = 0;
  };

  std::vector<TSlot> FSlots;
  std::unordered_map<T, TPositions> FPositions;
  size_t FCount = 0;
};

class TBaseSelectModelNetEntriesVisualizator : public TCheckedTreeModelVisualizator {
  Q_OBJECT

 public:
  explicit TBaseSelectModelNetEntriesVisualizator(QWidget* Owner = nullptr);
  ~TBaseSelectModelNetEntriesVisualizator() override;

  // Binds Sink with every node unchecked, then checks PreselectedEntries
  // (may be null) with everything below them and counts their machines.
  void Setup(const QString& Caption, TAbstractServerNetworkModelSink* Sink,
             const QList<TBaseServerModelNode*>* PreselectedEntries);
  void SetCaption(const QString& Caption);
  QString Caption() const;

  // The entry ids of the checked machine nodes in the order they were
  // checked; a machine linked twice counts once per checked node.
  QList<int> GetCheckedMachineIDs() const { return FCheckedMachineIDs.Items(); }
  int GetCheckedMachineCount() const { return FCheckedMachineIDs.Count(); }
  QList<TBaseServerModelNode*> GetCheckedMachineNodes() const { return FCheckedMachineNodes.Items(); }

  // The selected tree nodes without those below another selected one.
  QModelIndexList TopSelectedNodes() const;
  // The menu a context click at Position (the tree's viewport) opens.
  QMenu* PopupMenuAt(const QPoint& Position) const;

  // Whenever the checked machines change, and once after Setup.
  std::function<void(QObject* Sender)> OnSelectionChanged;

  QToolBar* CheckedTreeDescToolbar;
  QToolBar* CheckedTreeControlToolbar;
  QAction* aiCheckAll;
  QAction* aiUncheckAll;
  QAction* aiFullExpand;
  QAction* aiFullCollapse;
  QAction* aiInvertSelected;
  QAction* aiCheckSelected;
  QAction* aiUncheckSelected;
  QMenu* pmTreeList;
  QMenu* pmEmptySpace;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void MachineCheckChanged(TBaseServerModelNode* Node);
  void SelectionChanged();
  // The caption beside the buttons where both fit, else on a row above them.
  void ArrangeCaption();

  QLabel* FCaption;
  QBoxLayout* FCaptionRow;
  TOrderedMultiList<int> FCheckedMachineIDs;
  TOrderedMultiList<TBaseServerModelNode*> FCheckedMachineNodes;
};

// A selection tree as the object of a validation rule: its number of
// checked machines.
class TModelVisualizatorValidationObject : public TAbstractValidationObject, public ISelectionCountValidator {
 public:
  TModelVisualizatorValidationObject(TBaseSelectModelNetEntriesVisualizator* Visualizator, const QString& DisplayName);
  bool IsEnabled() override;
  int GetSelectionCount() override;

 private:
  TBaseSelectModelNetEntriesVisualizator* FVisualizator;
};

// Two selection trees side by side: a machine checked in either will do.
class TEmptyMachinesSelectionValidatorEx : public TGroupObjectValidator {
 public:
  TEmptyMachinesSelectionValidatorEx(std::unique_ptr<TObjectValidator> FirstValidator,
                                     std::unique_ptr<TObjectValidator> SecondValidator);

 protected:
  TValidationResult ValidateGroup(QString& Message) override;

 private:
  ISelectionCountValidator* FFirst;
  ISelectionCountValidator* FSecond;
};
