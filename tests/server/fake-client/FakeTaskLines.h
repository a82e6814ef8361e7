// The fake client's task lines: payloads of the schedule methods built from
// field values (with the framework's task record writer, as the client
// writes them), kept by name for later call lines as $NAME, and decoded
// printing of the task lists and results that come back.
//   task NAME [parent=ID|null] [FIELD=VALUE]...   parent reference + record
//   edit NAME ID [FIELD=VALUE]...                 "ServerID" + record
//   ids NAME ID...                                repeated Integer
//   starts NAME ID:START...                       repeated {Integer; Double}
//   occurrences NAME ID:INDEX[:START]...          repeated {Integer; Integer[; Double]}
//   cut NAME FROM COUNT                           the first COUNT bytes of $FROM
// Record fields: caption message location start type index recurrence
// reminderdate reminder, and the task fields by name. A START is an OLE date
// or +SECONDS from now; SessionID=new is a new braced GUID.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Handles a task line; false when Words is none. Print gets each output line.
bool RunTaskLine(const QStringList& Words, const std::function<void(const QString&)>& Print);
// The payload kept under $NAME; false for any other text.
bool TaskPayloadArg(const QString& Text, QVariant& Value);
// The decoded lines of a reply (GetServerEvents, SynchronizeResults) or of
// an OnNewResults callback, from their printed values (hex byte streams).
void PrintDecodedReply(const QString& Method, const QStringList& Outs, const std::function<void(const QString&)>& Print);
void PrintDecodedCallback(const QString& Name, const QStringList& Args, const std::function<void(const QString&)>& Print);
