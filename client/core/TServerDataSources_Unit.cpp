/*
 * Implements the server data sources' refresh and their column reading. ModelChanged runs when a
 * listened-to sink reports a change, and it chooses between a repaint and a full reload of the
 * bound view. Each GetValue casts the record handle back to the node type its view shows, then
 * maps the item id to one of that node's fields. An unknown item id gives a null QVariant. Kinds
 * and entry types are wrapped as quint8 or qint8 so the view receives byte-sized values.
 */
#include "TServerDataSources_Unit.h"

#include <QDateTime>

#include "Exception_Unit.h"
#include "TClientLogManager_Unit.h"
#include "widgets/Grid.h"
#include "widgets/VirtualTreeList.h"

namespace {

// The cast truncates: Byte(300) gives 44, and SignedByte(200) gives -56.
QVariant Byte(int Value) { return QVariant::fromValue(static_cast<quint8>(Value)); }
QVariant SignedByte(int Value) { return QVariant::fromValue(static_cast<qint8>(Value)); }

}  // namespace

QString IPv4ToString(int Address) {
  // Taken as unsigned so the shifts are logical and the top byte prints as 0 to 255. The lowest
  // byte comes first, so 0x0100007F prints as 127.0.0.1.
  const auto value = static_cast<quint32>(Address);
  return QStringLiteral("%1.%2.%3.%4")
      .arg(value & 0xFF)
      .arg((value >> 8) & 0xFF)
      .arg((value >> 16) & 0xFF)
      .arg(value >> 24);
}

void RefuseEdit(const char* Method, bool UseManager) {
  // For example, RefuseEdit("SetRecordCount", false) raises "SetRecordCount method call is not
  // allowed." with no hint added.
  throw Exception(QLatin1String(Method) + QStringLiteral(" method call is not allowed.") +
                  (UseManager ? QStringLiteral(" Use NetworkManager functions instead.") : QString()));
}

void TServerTreeListDataSource::ModelChanged(bool StructureChanged) {
  if (!IsBound()) return;
  auto* tree = qobject_cast<TcxVirtualTreeList*>(BoundView());
  // For a value-only change, an empty BeginUpdate/EndUpdate pair makes the tree list repaint
  // without reloading its records.
  if (!StructureChanged && tree) {
    tree->BeginUpdate();
    tree->EndUpdate();
    return;
  }
  // A bound view that is not a tree list is always reloaded, whatever changed.
  if (!tree) {
    DataChanged();
    return;
  }
  // The handler is moved out so the reload fires no selection event per record. It is put back on
  // both the normal and the exception exit, then called once with the tree's parent so listeners
  // see the final selection.
  const auto handler = std::move(tree->OnSelectionChanged);
  tree->OnSelectionChanged = nullptr;
  try {
    DataChanged();
  } catch (...) {
    tree->OnSelectionChanged = handler;
    throw;
  }
  tree->OnSelectionChanged = handler;
  if (handler) handler(tree->parent());
}

void TServerGridDataSource::ModelChanged(bool StructureChanged) {
  if (!IsBound()) return;
  auto* grid = qobject_cast<TcxGridTableView*>(BoundView());
  // A view that is not a grid, or a structural change, gets a full reload instead.
  if (!StructureChanged && grid)
    grid->RefreshValues();
  else
    DataChanged();
}

QVariant TServerTreeLinksDataSource::GetValue(TcxDataRecordHandle Record, int ItemID) {
  const auto* node = static_cast<TServerLinkModelNode*>(NodeOf(Record));
  switch (ItemID) {
    case 0:
      return node->Name;
    case 1:
      return Byte(node->Kind);
    case 2:
      // Every link row shows the same constant -1 in this column.
      return SignedByte(-1);
    case 3:
      return node->ID;
    case 4:
      return node->GetParentID();
    default:
      return QVariant();
  }
}

QVariant TServerCheckedTreeLinksDataSource::GetValue(TcxDataRecordHandle Record, int ItemID) {
  const auto* node = static_cast<TServerLinkModelNode*>(NodeOf(Record));
  switch (ItemID) {
    case 0:
      return node->Name;
    case 1:
      return Byte(node->Kind);
    case 2:
      return node->CheckState;
    default:
      return QVariant();
  }
}

void TServerCheckedTreeLinksDataSource::SetValue(TcxDataRecordHandle Record, int ItemID, const QVariant& Value) {
  // Only column 2 is written; other columns are ignored. A value that is not a number stores 0.
  if (ItemID == 2) NodeOf(Record)->CheckState = Value.toInt();
}

QVariant TServerAltCredTreeDataSource::GetValue(TcxDataRecordHandle Record, int ItemID) {
  const auto* node = static_cast<TServerAbstractNetEntry*>(NodeOf(Record));
  switch (ItemID) {
    case 0:
      return node->Name;
    case 1:
      // An empty user name becomes a null variant, so the cell shows nothing instead of an empty
      // string.
      return node->UserName.isEmpty() ? QVariant() : QVariant(node->UserName);
    case 2:
      return SignedByte(node->GetEntryType());
    case 3:
      return node->LinksCount != 0;
    case 4:
      return node->ID;
    case 5:
      return node->GetParentID();
    default:
      return QVariant();
  }
}

QVariant TServerLogTreeDataSource::GetValue(TcxDataRecordHandle Record, int ItemID) {
  const auto* node = static_cast<TServerLogModelNode*>(NodeOf(Record));
  switch (ItemID) {
    case 0:
      return node->Operation;
    case 1:
      return node->Message;
    case 2:
      // The node keeps an OLE date; the view gets it converted to a QDateTime.
      return DateTimeOfOleDate(node->Date);
    case 3:
      return node->MessageType;
    case 4:
      return node->ID;
    case 5:
      return node->GetParentID();
    default:
      return QVariant();
  }
}

QVariant TServerMachineQueueDataSource::GetValue(TcxDataRecordHandle Record, int ItemID) {
  const auto* node = static_cast<TServerMachineQueueModelNode*>(NodeOf(Record));
  switch (ItemID) {
    case 0:
      return node->GroupName;
    case 1:
      return node->Name;
    default:
      return QVariant();
  }
}

QVariant TServerMACAddrDataSource::GetValue(TcxDataRecordHandle Record, int ItemID) {
  const auto* node = static_cast<TServerAbstractNetEntry*>(NodeOf(Record));
  // machine is null for anything but netMachine, so columns 2, 3 and 5 come out empty or false for
  // groups and other entries.
  const auto* machine = node->GetEntryType() == netMachine ? static_cast<const TServerMachineNetEntry*>(node) : nullptr;
  switch (ItemID) {
    case 0:
      return node->Name;
    case 1: {
      // The nearest ancestor of kind netGroup; with none, the column shows an empty string.
      const auto* group = static_cast<TServerAbstractNetEntry*>(node->FindParentOfKind(netGroup));
      return group ? group->Name : QString();
    }
    case 2:
      // -1 marks an unknown address and shows as an empty cell.
      return machine && machine->IPAddress != -1 ? IPv4ToString(machine->IPAddress) : QString();
    case 3:
      return machine ? machine->MACAddress : QString();
    case 4:
      return SignedByte(node->GetEntryType());
    case 5:
      return machine && !machine->MACAddress.isEmpty();
    default:
      return QVariant();
  }
}
