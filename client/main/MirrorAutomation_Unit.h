// What a driving test reads of the client's mirrors: the verb
// "mirror entries|browser|grouping|queue|serverlog FILE", which writes the
// mirror into the automation folder one node a line, sorted by id, and the
// node count of each mirror for the "client" state.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

class TAbstractServerNetworkModelSink;

// The mirror of that name, none when its manager does not exist.
TAbstractServerNetworkModelSink* FindMirror(const QString& Name);
// The server log's mirror, as its owner (the client log manager) gives it.
void SetServerLogMirrorProvider(std::function<TAbstractServerNetworkModelSink*()> Provider);

// One line a node, sorted by id; top-level nodes have the parent -1:
//   entries:  node ID PARENT TYPE "NAME" "USER" LINKS [IP "MAC"]
//   links:    node ID PARENT KIND "NAME" ENTRYID
//   queue:    node ID PARENT KIND "NAME" ENTRYID "GROUP"
//   log:      node ID PARENT TYPE "OPERATION" "MESSAGE"
QStringList MirrorLines(TAbstractServerNetworkModelSink* Sink);

QString MirrorVerb(const QStringList& Arguments, std::function<void()>* Effect);
// {"entries": n, "browser": n, "grouping": n, "queue": n, "serverlog": n}
QJsonObject MirrorCounts();
