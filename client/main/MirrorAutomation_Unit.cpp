/*
 * Serves the automation verb "mirror" and the mirror counts. FindMirror maps one of five names to
 * a model sink: four come from the client network manager's instance, and "serverlog" comes from a
 * provider set with SetServerLogMirrorProvider. MirrorLines writes every node of a sink's
 * container as one text line, sorted by id. MirrorVerb checks its arguments and writes those lines
 * to a file in the automation folder. MirrorCounts reports each mirror's node count.
 */
#include "MirrorAutomation_Unit.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <vector>

#include "TClientNetworkManager_Unit.h"
#include "widgets/UiAutomation.h"

namespace {

// The mirror names the verb accepts and the keys of MirrorCounts. FindMirror answers for each of
// them.
const char* const kMirrorNames[] = {"entries", "browser", "grouping", "queue", "serverlog"};

std::function<TAbstractServerNetworkModelSink*()>& LogMirrorProvider() {
  // The provider is a function-local static, built on first use. It lasts for the process, and a
  // later call of SetServerLogMirrorProvider replaces it.
  static std::function<TAbstractServerNetworkModelSink*()> provider;
  return provider;
}

QString Quoted(const QString& Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); }

QString NodeLine(const TBaseServerModelNode* Node) {
  QStringList line{QStringLiteral("node"), QString::number(Node->ID), QString::number(Node->GetParentID())};
  // The casts are tried in order: a network entry first, then a link, then a log node. A node of
  // none of these kinds gets only its id and parent.
  if (const auto* entry = dynamic_cast<const TServerAbstractNetEntry*>(Node)) {
    line << QString::number(entry->GetEntryType()) << Quoted(entry->Name) << Quoted(entry->UserName)
         << QString::number(entry->LinksCount);
    // A machine entry also adds its IP address as a number and its quoted MAC address.
    if (const auto* machine = dynamic_cast<const TServerMachineNetEntry*>(Node))
      line << QString::number(machine->IPAddress) << Quoted(machine->MACAddress);
  } else if (const auto* link = dynamic_cast<const TServerLinkModelNode*>(Node)) {
    line << QString::number(link->Kind) << Quoted(link->Name) << QString::number(link->EntryID);
    // A queued machine adds its group name after the link fields.
    if (const auto* queued = dynamic_cast<const TServerMachineQueueModelNode*>(Node)) line << Quoted(queued->GroupName);
  } else if (const auto* log = dynamic_cast<const TServerLogModelNode*>(Node)) {
    line << QString::number(log->MessageType) << Quoted(log->Operation) << Quoted(log->Message);
  }
  return line.join(QLatin1Char(' '));
}

}  // namespace

void SetServerLogMirrorProvider(std::function<TAbstractServerNetworkModelSink*()> Provider) {
  LogMirrorProvider() = std::move(Provider);
}

TAbstractServerNetworkModelSink* FindMirror(const QString& Name) {
  // "serverlog" is looked up before the manager, so it resolves even when the manager does not
  // exist.
  if (Name == QLatin1String("serverlog")) return LogMirrorProvider() ? LogMirrorProvider()() : nullptr;
  TClientNetworkManager* manager = TClientNetworkManager::Instance();
  if (!manager) return nullptr;
  if (Name == QLatin1String("entries")) return manager->EntriesSink();
  if (Name == QLatin1String("browser")) return manager->NetworkBrowserSink();
  if (Name == QLatin1String("grouping")) return manager->CustomGroupingSink();
  if (Name == QLatin1String("queue")) return manager->MachineQueueSink();
  return nullptr;
}

QStringList MirrorLines(TAbstractServerNetworkModelSink* Sink) {
  // Every node of the mirror, a filtered log's too.
  const TServerModelContainer* container = Sink->GetContainer();
  std::vector<const TBaseServerModelNode*> nodes;
  nodes.reserve(static_cast<std::size_t>(container->GetCount()));
  for (int i = 0; i < container->GetCount(); ++i) nodes.push_back(container->GetNode(i));
  // A stable sort keeps nodes with equal ids in their container order.
  std::stable_sort(nodes.begin(), nodes.end(), [](auto* a, auto* b) { return a->ID < b->ID; });
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(nodes.size()));
  for (const TBaseServerModelNode* node : nodes) lines << NodeLine(node);
  return lines;
}

QString MirrorVerb(const QStringList& Arguments, std::function<void()>* Effect) {
  // Arguments[0] is the mirror name and Arguments[1] is the file name.
  if (Arguments.size() != 2) return QStringLiteral("error bad command");
  const QString& file = Arguments[1];
  // A plain file name inside this process's folder.
  if (file.isEmpty() || file.contains(QLatin1Char('/')) || file == QLatin1String(".") || file == QLatin1String(".."))
    return QStringLiteral("error bad command");
  if (std::none_of(std::begin(kMirrorNames), std::end(kMirrorNames),
                   [&](const char* name) { return Arguments[0] == QLatin1String(name); }))
    return QStringLiteral("error bad command");
  // The name was checked against kMirrorNames above, so a null here means only that the mirror
  // does not exist yet.
  TAbstractServerNetworkModelSink* sink = FindMirror(Arguments[0]);
  if (!sink) return QStringLiteral("error no mirror");
  const QString path = QDir(UiAutomationFolder()).filePath(file);
  QFile out(path);
  // Truncate replaces any earlier contents of the file.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QStringLiteral("error cannot write");
  const QStringList lines = MirrorLines(sink);
  // A newline ends each line only when there are lines, so an empty mirror gives an empty file.
  out.write((lines.join(QLatin1Char('\n')) + (lines.isEmpty() ? QString() : QStringLiteral("\n"))).toUtf8());
  (void)Effect;
  // The write's failure is read from the file's error state, not from the return value of write.
  return out.error() == QFileDevice::NoError ? QStringLiteral("ok") : QStringLiteral("error cannot write");
}

QJsonObject MirrorCounts() {
  QJsonObject counts;
  for (const char* name : kMirrorNames) {
    TAbstractServerNetworkModelSink* sink = FindMirror(QLatin1String(name));
    // A missing mirror counts as 0, so the object always has all five keys.
    counts[QLatin1String(name)] = sink ? sink->GetContainer()->GetCount() : 0;
  }
  return counts;
}
