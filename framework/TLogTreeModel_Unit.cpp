/*
 * Supplies the tree model base with the SQL, parameters and nodes for the table application_log,
 * and keeps one process-wide last log id under a mutex. A load reads MAX(id) into that counter,
 * each AddEntry takes the next value, and unloading puts it back to -1. Column positions are
 * looked up on the first row of each load. Rows whose date does not convert are collected in
 * FUnreadableEntries and are not turned into nodes.
 */
#include "TLogTreeModel_Unit.h"

#include <QDateTime>

#include <iterator>
#include <mutex>
#include <utility>

#include "db/DBEngine.h"

namespace {

// Shared by every instance of the model, not kept per model.
std::mutex LastLogIDLock;
int LastLogIDValue = -1;

// Pre-increment under the lock: after a load that read 41, the next entry gets 42.
int NextLogID() {
  std::lock_guard Guard(LastLogIDLock);
  return ++LastLogIDValue;
}

void SetLastLogID(int Value) {
  std::lock_guard Guard(LastLogIDLock);
  LastLogIDValue = Value;
}

// The current local time is formatted as text and converted by the same function that reads the
// table's dates.
double NowOleDate() {
  return db::TimestampToOleDate(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

}  // namespace

TLogTreeModel::~TLogTreeModel() {
  // Unloaded here, where this model's own notifications still run.
  if (IsLoaded()) Unload();
}

int TLogTreeModel::LastLogID() {
  std::lock_guard Guard(LastLogIDLock);
  return LastLogIDValue;
}

// The parameter names here are the keys that SetChangeParams fills in; an unknown kind gives a
// null string.
QString TLogTreeModel::GetChangeSQL(int Kind) {
  switch (Kind) {
    case mckInsert:
      return QStringLiteral(
          "INSERT INTO application_log (id, parent_id, message_type, operation, message, date) VALUES (:id, "
          ":parent_id, :message_type, :operation, :message, :date)");
    case mckUpdate:
      return QStringLiteral(
          "UPDATE application_log SET parent_id=:parent_id, message_type=:message_type, operation=:operation, "
          "message=:message, date=:date WHERE id=:id");
    case mckDelete:
      return QStringLiteral("DELETE FROM application_log WHERE id=:id");
    default:
      return QString();
  }
}

namespace {

// A null QString is replaced by a non-null empty one.
QString NotNullText(const QString& Text) { return Text.isNull() ? QStringLiteral("") : Text; }

}  // namespace

// A delete binds only id.
void TLogTreeModel::SetChangeParams(int Kind, QVariantMap& Params, TBaseModelTreeNode* Node) {
  auto* Entry = static_cast<TLogModelNode*>(Node);
  if (Kind == mckDelete) {
    Params[QStringLiteral("id")] = Entry->GetID();
  } else if (Kind == mckInsert || Kind == mckUpdate) {
    // Both columns are NOT NULL, and a null text would bind as NULL: an entry
    // without a message stores an empty one.
    QVariant Values[] = {db::OleDateToTimestamp(Entry->GetDate()), Entry->GetID(), NotNullText(Entry->GetMessage()),
                         Entry->GetMessageType(), NotNullText(Entry->GetName()), Entry->GetParentID()};
    // The keys in the map's own order. Once they are in, they stay (every
    // change of this kind sets them all), and each value is set in its
    // place without a look-up.
    static const QString Keys[] = {QStringLiteral("date"),         QStringLiteral("id"),
                                   QStringLiteral("message"),      QStringLiteral("message_type"),
                                   QStringLiteral("operation"),    QStringLiteral("parent_id")};
    // The Keys array is in ascending order, which is the order QVariantMap (a QMap) iterates in,
    // so the i-th map position is the i-th key.
    constexpr qsizetype Count = std::size(Keys);
    // On the first call, or after a delete left only id in the map (size 1, not 6), the map is
    // rebuilt.
    if (Params.size() != Count) {
      Params.clear();
      for (qsizetype i = 0; i < Count; ++i) Params.insert(Keys[i], Values[i]);
      return;
    }
    auto It = Params.begin();
    for (qsizetype i = 0; i < Count; ++i, ++It) It.value() = std::move(Values[i]);
  }
}

QString TLogTreeModel::GetSelectSQL() { return QStringLiteral("SELECT * FROM application_log "); }

// ID and ParentID are handed back to the caller through the reference arguments as well as being
// set on the node.
TBaseModelTreeNode* TLogTreeModel::CreateNodeFromRecord(const QSqlRecord& Row, int& ID, int& ParentID) {
  // The columns are found by name once per load, not in every row.
  if (LoadColumns.ID < 0) {
    LoadColumns.ID = Row.indexOf(QStringLiteral("id"));
    LoadColumns.ParentID = Row.indexOf(QStringLiteral("parent_id"));
    LoadColumns.Operation = Row.indexOf(QStringLiteral("operation"));
    LoadColumns.MessageType = Row.indexOf(QStringLiteral("message_type"));
    LoadColumns.Message = Row.indexOf(QStringLiteral("message"));
    LoadColumns.Date = Row.indexOf(QStringLiteral("date"));
  }
  const TLogColumns& C = LoadColumns;
  ID = Row.value(C.ID).toInt();
  ParentID = Row.value(C.ParentID).toInt();
  // A date that fails to convert raises db::EDBEngineError; the row's id and the message are
  // recorded, and no node is created.
  double Date = 0;
  try {
    Date = db::TimestampToOleDate(Row.value(C.Date).toString());
  } catch (const db::EDBEngineError& Error) {
    FUnreadableEntries.append({ID, Error.Message()});
    return nullptr;
  }
  return new TLogModelNode(this, nullptr, ID, Row.value(C.Operation).toString(), Row.value(C.MessageType).toInt(),
                           Row.value(C.Message).toString(), Date);
}

// The root has id -1, which is the id AddEntry treats as "no parent", and its date is the time of
// creation.
TBaseModelTreeNode* TLogTreeModel::CreateRootNode() {
  return new TLogModelNode(this, nullptr, -1, QString(), 0, QString(), NowOleDate());
}

// The column positions and the unreadable rows of the previous load are reset before the base
// notification; the last log id is read after it.
void TLogTreeModel::NotifyBeforeLoad(const QString& DatabaseName, const QString& SessionName) {
  LoadColumns = TLogColumns();
  FUnreadableEntries.clear();
  TAbstractTreeModel::NotifyBeforeLoad(DatabaseName, SessionName);
  LoadLastLogID(DatabaseName, SessionName);
}

// Until the next load, LastLogID reports -1.
void TLogTreeModel::NotifyAfterUnload() {
  TAbstractTreeModel::NotifyAfterUnload();
  SetLastLogID(-1);
}

// When the query returns no row, the counter keeps its value.
void TLogTreeModel::LoadLastLogID(const QString& DatabaseName, const QString& SessionName) {
  db::TDBDatabase Database(SessionName, DatabaseName);
  const auto Rows = Database.Select(QStringLiteral("SELECT MAX(id) as MaxId FROM application_log"));
  // MAX of an empty table reads 0, so that the first entry gets id 1.
  if (!Rows.empty()) SetLastLogID(Rows.front().value(QStringLiteral("MaxId")).toInt());
}

// Node itself is not compared. The first match in depth-first order is returned, or nullptr when
// none matches.
TLogModelNode* TLogTreeModel::FindEntry(TBaseModelTreeNode* Node, int ID) {
  for (TBaseTreeNode* Child : Node->GetChildren()) {
    auto* Entry = static_cast<TLogModelNode*>(Child);
    if (Entry->GetID() == ID) return Entry;
    if (TLogModelNode* Found = FindEntry(Entry, ID)) return Found;
  }
  return nullptr;
}

// The model lock is held for the whole lookup and insert.
TLogModelNode* TLogTreeModel::AddEntry(int ParentID, const QString& Operation, double Date, const QString& Message,
                                       int Kind) {
  TTreeModelLock Guard(*this);
  TBaseModelTreeNode* Parent = GetRoot();
  // Every entry of the tree is listed: the list's index finds the parent.
  if (ParentID != -1)
    if (TBaseModelTreeNode* Found = FindNodeByID(ParentID)) Parent = Found;
  // Only the low byte of Kind is kept as the message type; e.g. 0x105 is stored as 5. The id is
  // taken from the counter before AddNode runs.
  auto* Entry = new TLogModelNode(this, static_cast<TLogModelNode*>(Parent), NextLogID(), Operation, Kind & 0xFF,
                                  Message, Date);
  AddNode(Entry);
  return Entry;
}

// Only the root's direct children are compared with Date; their descendants are not tested
// themselves.
bool TLogTreeModel::DeleteEntriesOlderThan(double Date) {
  TTreeModelLock Guard(*this);
  TModelNodes Old;
  for (TBaseTreeNode* Child : GetRoot()->GetChildren())
    if (static_cast<TLogModelNode*>(Child)->GetDate() < Date) Old.append(static_cast<TBaseModelTreeNode*>(Child));
  // Returns false when nothing is old enough, before DeleteNodes is called.
  if (Old.isEmpty()) return false;
  DeleteNodes(Old);
  return true;
}
