// Checks of what a caller hands to a COM method, made where the method
// begins. Each refuses what the method cannot take with E_INVALIDARG
// (EOleSysError), before anything is done with it.
#pragma once

#include <QString>
#include <QVariant>

// A serialization stream travels as a byte array; Null (Empty travels as
// Null) stands for an empty one. A variant of any other kind is refused.
void CheckStreamArgument(const QVariant& Value);
// A text of at most MaxLength characters; a longer one is refused.
void CheckTextArgument(const QString& Text, int MaxLength);
