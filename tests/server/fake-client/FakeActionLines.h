// The fake client's run-now line: the action payload of
// CMD_ExecuteRemoteAction built with the framework's record writers, kept
// by name for later call lines as $NAME.
//   action NAME TYPE [FIELD=VALUE]...   action type, its record, an e-mail record
// TYPE is a number or an action's name ("Send Message"). Fields of a Send
// Message record: Sender, Message, AutoClose, AutoCloseTimeout; the other
// types' records keep their defaults. The e-mail record overrides nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Handles an action line; false when Words is none. Print gets each output line.
bool RunActionLine(const QStringList& Words, const std::function<void(const QString&)>& Print);
// The payload kept under $NAME by an action line; false for any other text.
bool ActionPayloadArg(const QString& Text, QVariant& Value);
